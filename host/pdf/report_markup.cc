#include "host/pdf/report_markup.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace audit::pdf {

namespace {

constexpr std::string_view kZeroWidthSpace = "\xe2\x80\x8b";
constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
// The paragraph of a line of a list item.
constexpr std::string_view kLineTag = "<div>";
// Past this many characters a text is cut even inside a word.
constexpr size_t kWordSlack = 256;

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_void(std::string_view name) {
  return one_of(name, {"br", "hr", "img", "meta", "link", "input", "wbr", "col", "area", "base",
                       "source", "param", "embed", "track"});
}

// Elements whose text Qt sets as paragraphs of their own.
bool is_block(std::string_view name) {
  return one_of(name, {"p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote",
                       "dd", "dt", "td", "th"});
}

// Elements that start or end a paragraph (and so a count of its text).
bool breaks_block(std::string_view name) {
  return is_block(name) || one_of(name, {"ul", "ol", "hr", "table", "tr", "body", "html"});
}

// Elements whose content is no text to lay out; copied as it is.
bool is_raw(std::string_view name) {
  return one_of(name, {"style", "script", "title", "textarea"});
}

struct Tag {
  std::string_view raw;  // "<...>" as written
  std::string name;      // lower case
  bool end = false;
};

// The tag at the start of `html` ("<" first); its raw text runs to the first
// ">" outside quotes, or to the end.
Tag read_tag(std::string_view html) {
  Tag tag;
  size_t i = 1;
  if (i < html.size() && html[i] == '/') {
    tag.end = true;
    ++i;
  }
  while (i < html.size() && std::isalnum(static_cast<unsigned char>(html[i]))) {
    tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
    ++i;
  }
  char quote = 0;
  for (; i < html.size(); ++i) {
    if (quote != 0) {
      if (html[i] == quote) quote = 0;
    } else if (html[i] == '"' || html[i] == '\'') {
      quote = html[i];
    } else if (html[i] == '>') {
      ++i;
      break;
    }
  }
  tag.raw = html.substr(0, i);
  return tag;
}

// The length of the unit of text at the start of `text`: a character
// reference ("&amp;") or one UTF-8 character.
size_t unit_length(std::string_view text) {
  if (text[0] == '&') {
    size_t i = 1;
    while (i < text.size() && i <= 32 &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '#')) {
      ++i;
    }
    return i > 1 && i < text.size() && text[i] == ';' ? i + 1 : 1;
  }
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(n, text.size());
}

// Bytes of text on each side of a place asked about that tell whether a
// character ends there.
constexpr size_t kGraphemeWindow = 128;

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// One of the regional indicators, whose pairs make flags (U+1F1E6..U+1F1FF).
bool is_regional_indicator(std::string_view text, size_t at) {
  return text.substr(at, 3) == "\xf0\x9f\x87" && at + 3 < text.size() &&
         static_cast<unsigned char>(text[at + 3]) >= 0xA6;
}

// The first end of a character as a reader sees it (a grapheme cluster: a
// letter and its accents, a flag's two halves) at or after byte `at` of the
// UTF-8 `text`, `at` itself when one ends there. Qt's own rules, as the
// layout that sets the PDF has them, on a window of text around `at`.
size_t grapheme_end_from(std::string_view text, size_t at) {
  if (at == 0 || at >= text.size()) return at;
  size_t from = at > kGraphemeWindow ? at - kGraphemeWindow : 0;
  while (from > 0 && continues_character(text[from])) --from;
  // Flags pair from the start of their run (a run of a thousand flags may
  // be read from its middle).
  for (size_t walked = 0;
       walked < 32 * kGraphemeWindow && from >= 4 && is_regional_indicator(text, from - 4);
       walked += 4) {
    from -= 4;
  }
  size_t to = std::min(text.size(), at + kGraphemeWindow);
  while (to < text.size() && continues_character(text[to])) ++to;
  const QString head = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(at - from));
  const QString window =
      head + QString::fromUtf8(text.data() + at, static_cast<qsizetype>(to - at));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(head.size());
  if (finder.isAtBoundary()) return at;
  const qsizetype next = finder.toNextBoundary();
  if (next < 0) return to;
  const size_t end =
      at + static_cast<size_t>(window.mid(head.size(), next - head.size()).toUtf8().size());
  return std::min(end, to);  // bytes that are no UTF-8 come back longer
}

// One list (<ul>) as lists of at most kItemsPerList items; the plain lines
// that continue a long item form lists of their own, without bullets.
class ListChunks {
 public:
  explicit ListChunks(std::string_view open_tag) : open_tag_(open_tag) {}

  std::string& text() {
    if (chunks_.empty()) chunks_.push_back({true, "", 0});
    return chunks_.back().body;
  }
  void item(std::string_view li_tag) { chunk(true).append(li_tag); }
  // A line of the program's own below the items, without a bullet.
  void plain_line(std::string_view text) {
    chunk(false).append("<li>").append(text).append("</li>");
  }
  // The item in hand goes on as a plain line below it.
  void continue_item() {
    text() += "</li>";
    chunk(false) += "<li>";
  }
  void finish(std::string& out, std::string_view close_tag) {
    if (chunks_.size() <= 1) {
      out.append(open_tag_).append(chunks_.empty() ? "" : chunks_[0].body).append(close_tag);
      return;
    }
    // The open tag without its ">" (or "/>") takes the style of its piece.
    std::string_view head = open_tag_;
    if (head.ends_with('>')) head.remove_suffix(1);
    if (head.ends_with('/')) head.remove_suffix(1);
    for (size_t i = 0; i < chunks_.size(); ++i) {
      std::string style;
      if (i > 0) style += "margin-top:0;";
      if (i + 1 < chunks_.size()) style += "margin-bottom:0;";
      if (!chunks_[i].bullets) style += "list-style-type:none;";
      out.append(head).append(" style=\"").append(style).append("\">");
      out.append(chunks_[i].body).append(close_tag);
    }
  }

 private:
  struct Chunk {
    bool bullets;
    std::string body;
    size_t items;
  };
  std::string& chunk(bool bullets) {
    if (chunks_.empty() || chunks_.back().bullets != bullets ||
        chunks_.back().items == kItemsPerList) {
      chunks_.push_back({bullets, "", 0});
    }
    ++chunks_.back().items;
    return chunks_.back().body;
  }

  std::string_view open_tag_;
  std::vector<Chunk> chunks_;
};

class Rewriter {
 public:
  explicit Rewriter(std::string_view html) : html_(html) { out_.reserve(html.size() + 64); }

  std::string run() {
    size_t i = 0;
    while (i < html_.size()) {
      if (html_[i] != '<') {
        const size_t end = std::min(html_.find('<', i), html_.size());
        text(html_.substr(i, end - i));
        i = end;
      } else if (html_.substr(i, 4) == "<!--") {
        const size_t end = html_.find("-->", i + 4);
        const size_t stop = end == std::string_view::npos ? html_.size() : end + 3;
        if (!dropping_) sink().append(html_.substr(i, stop - i));
        i = stop;
      } else {
        const Tag tag = read_tag(html_.substr(i));
        i += tag.raw.size();
        if (!tag.end && is_raw(tag.name)) {
          i = copy_raw(tag, i);
        } else {
          this->tag(tag);
        }
      }
    }
    end_value();
    if (list_) finish_list("</ul>");
    return std::move(out_);
  }

 private:
  struct Open {
    std::string name;
    std::string_view tag;
    bool line = false;  // the paragraph of a line of a list item
  };

  std::string& sink() { return list_ ? list_->text() : out_; }

  // The tag and the content of a raw element, through its end tag.
  size_t copy_raw(const Tag& tag, size_t from) {
    size_t end = from;
    for (;; ++end) {
      end = html_.find("</", end);
      if (end == std::string_view::npos) {
        end = html_.size();
        break;
      }
      const Tag close = read_tag(html_.substr(end));
      if (close.name == tag.name) {
        end += close.raw.size();
        break;
      }
    }
    if (!dropping_) sink().append(tag.raw).append(html_.substr(from, end - from));
    return end;
  }

  bool in_list_item() const {
    return list_ && stack_.size() > list_at_ + 1 && stack_[list_at_ + 1].name == "li";
  }

  void tag(const Tag& tag) {
    if (dropping_) {
      drop(tag);
      return;
    }
    if (breaks_block(tag.name)) {
      end_value();
      chars_ = lines_ = word_ = 0;
    }
    if (tag.end) {
      end_tag(tag);
      return;
    }
    if (tag.name == "br") {
      if (value_.full()) {
        ++value_.left_out;
        return;
      }
      count_line();
      if (value_.open) {
        new_line();
        return;
      }
      if (++lines_ >= kBlockLines) {
        split();
        return;
      }
    }
    if (tag.name == "ul" && !list_) {
      list_.emplace(tag.raw);
      list_at_ = stack_.size();
      list_items_ = dropped_ = 0;
      stack_.push_back({tag.name, tag.raw});
      return;
    }
    if (tag.name == "li" && list_ &&
        (stack_.size() == list_at_ + 1 || (stack_.size() == list_at_ + 2 && in_list_item()))) {
      stack_.resize(list_at_ + 1);  // an open item ends where the next starts
      if (list_items_ >= kListItems || (list_items_ >= kListHead && report_spent())) {
        dropping_ = true;
        ++dropped_;
        return;
      }
      ++list_items_;
      list_->item(tag.raw);
      stack_.push_back({tag.name, tag.raw});
      begin_value();
      return;
    }
    sink().append(tag.raw);
    if (!tag.name.empty() && !is_void(tag.name) && !tag.raw.ends_with("/>")) {
      stack_.push_back({tag.name, tag.raw});
    }
    if (tag.name == "li") begin_value();
  }

  // A tag inside the items of a list that are left out: only the next item
  // and the list's end count.
  void drop(const Tag& tag) {
    if (tag.name == "ul") {
      if (!tag.end) {
        ++drop_depth_;
      } else if (drop_depth_ > 0) {
        --drop_depth_;
      } else {
        dropping_ = false;
        end_tag(tag);
      }
    } else if (tag.name == "li" && !tag.end && drop_depth_ == 0) {
      ++dropped_;
    }
  }

  bool report_spent() const {
    return report_chars_ >= kReportChars || report_lines_ >= kReportLines;
  }

  void count_line() {
    if (value_.open) ++value_.lines;
    ++report_lines_;
  }

  // A list item starts: what of it the PDF sets.
  void begin_value() {
    const auto share = [](size_t most, size_t head, size_t set, size_t budget) {
      return std::min(most, std::max(head, budget > set ? budget - set : 0));
    };
    value_ = {};
    value_.open = true;
    value_.item = stack_.size() - 1;
    value_.content_at = sink().size();
    value_.max_chars = share(kValueChars, kValueHeadChars, report_chars_, kReportChars);
    value_.max_lines = share(kValueLines, kValueHeadLines, report_lines_, kReportLines);
    ++report_lines_;
  }

  void end_value() {
    if (value_.left_out > 0) {
      sink().append(" ").append(kEllipsis).append(
          " (" + std::to_string(value_.left_out) +
          " more characters left out here; the HTML report holds this value whole)");
    }
    if (value_.in_line) end_line();
    value_ = {};
  }

  void finish_list(std::string_view close_tag) {
    if (dropped_ > 0) {
      list_->plain_line(std::string(kEllipsis) + " (" + std::to_string(dropped_) +
                        " more items left out here; the HTML report holds the whole list)");
    }
    list_->finish(out_, close_tag);
    list_.reset();
  }

  void end_tag(const Tag& tag) {
    auto open = std::find_if(stack_.rbegin(), stack_.rend(),
                             [&](const Open& o) { return o.name == tag.name; });
    if (open == stack_.rend()) {
      sink().append(tag.raw);
      return;
    }
    const size_t at = stack_.size() - 1 - static_cast<size_t>(open - stack_.rbegin());
    stack_.resize(at);
    if (list_ && at == list_at_) {
      finish_list(tag.raw);
      return;
    }
    sink().append(tag.raw);
  }

  // Ends the paragraph in hand and goes on in the next: the elements open
  // inside it are closed and opened again.
  void split() {
    chars_ = lines_ = word_ = 0;
    size_t block = stack_.size();
    while (block > 0 && !is_block(stack_[block - 1].name)) --block;
    if (block == 0) return;  // text outside any paragraph stays as it is
    --block;
    const bool item = list_ && block == list_at_ + 1;
    close_from(block + (item ? 1 : 0), sink());
    if (item) {
      list_->continue_item();
    }
    if (value_.open && block == value_.item) {  // the item goes on in another
      value_.content_at = sink().size() + (item ? 0 : stack_[block].tag.size());
    }
    open_again_from(block + (item ? 1 : 0), sink());
  }

  // Closes the elements open from stack_[at] on, the innermost first.
  void close_from(size_t at, std::string& out) const {
    for (size_t i = stack_.size(); i > at; --i)
      out.append("</").append(stack_[i - 1].name).append(">");
  }

  void open_again_from(size_t at, std::string& out) const {
    for (size_t i = at; i < stack_.size(); ++i) out.append(stack_[i].tag);
  }

  // A line end inside a list item: each line of the item is a paragraph
  // of its own inside it, the first with the bullet. In one paragraph the
  // bidirectional algorithm would set a line that starts with a number in
  // the direction of the line before it; a browser orders each line of the
  // report by itself, from the report's left-to-right base. The first line
  // is set apart once a second comes (Qt gives the list's bottom margin to
  // an item's text before a paragraph inside it). An empty line keeps its
  // place with a zero-width space (Qt leaves out an empty paragraph); the
  // empty last line of a value takes none, as in the HTML report.
  void new_line() {
    chars_ = lines_ = word_ = 0;
    size_t block = stack_.size();
    while (block > 0 && !is_block(stack_[block - 1].name)) --block;
    const bool in_line = block > 0 && stack_[block - 1].line;
    if (block == 0 || (!in_line && block - 1 != value_.item)) {
      sink().append("<br>");  // the item was closed by the end tag of an element around it
      return;
    }
    --block;
    std::string& out = sink();
    if (value_.line_empty) out.append(kZeroWidthSpace);
    value_.line_empty = true;
    const size_t line = in_line ? block : block + 1;
    if (!in_line) {
      out.insert(value_.content_at, kLineTag);
      stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(line), {"div", kLineTag, true});
      value_.in_line = true;
    }
    close_from(line, out);
    open_again_from(line, out);
  }

  // The item ends: the paragraph of its last line too, and the elements
  // open inside it go on outside it.
  void end_line() {
    auto line = std::find_if(stack_.rbegin(), stack_.rend(), [](const Open& o) { return o.line; });
    if (line == stack_.rend()) return;
    const size_t at = stack_.size() - 1 - static_cast<size_t>(line - stack_.rbegin());
    close_from(at, sink());
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
    open_again_from(at, sink());
  }

  void text(std::string_view text) {
    if (dropping_) return;
    for (size_t i = 0; i < text.size();) {
      const std::string_view unit = text.substr(i, unit_length(text.substr(i)));
      const size_t at = i;
      i += unit.size();
      if (value_.full()) {
        // The character the cut falls in is set whole, as a reader sees
        // it: a letter with its accents, both halves of a flag.
        if (!value_.cut) {
          value_.cut = true;
          value_.whole_to = grapheme_end_from(text, at);
        }
        if (at < value_.whole_to) {
          sink().append(unit);
          value_.line_empty = false;
        } else {
          ++value_.left_out;
        }
        continue;
      }
      const char c = unit[0];
      if (value_.open) ++value_.chars;
      ++report_chars_;
      if (c == '\n') count_line();
      if (unit.size() == 1 && (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f')) {
        word_ = 0;
        if (c == '\n' && value_.open) {
          new_line();
          continue;
        }
        // A line end is the place to go on: past half the paragraph's
        // characters the next one is taken, so a line is parted at a blank
        // only when it is itself long.
        if ((c == '\n' && (++lines_ >= kBlockLines || chars_ >= kBlockChars / 2)) ||
            chars_ >= kBlockChars) {
          split();  // the paragraph's end stands for the blank
          continue;
        }
        sink().append(unit);
        ++chars_;
        continue;
      }
      // A break never parts a character from its accents or joiners.
      const bool too_long = chars_ >= kBlockChars + kWordSlack;
      if ((too_long || (word_ >= kLongWord && word_ % kWordPiece == 0)) &&
          grapheme_end_from(text, at) == at) {
        if (too_long) {
          split();
        } else {
          sink().append(kZeroWidthSpace);
        }
      }
      sink().append(unit);
      value_.line_empty = false;
      ++chars_;
      ++word_;
    }
    value_.whole_to = 0;  // a place in this text only
  }

  // The list item in hand: what of it is set, what may be, what is not.
  struct Value {
    bool open = false;
    size_t chars = 0, lines = 0;
    size_t max_chars = 0, max_lines = 0;
    size_t left_out = 0;     // characters
    bool cut = false;        // once full
    size_t whole_to = 0;     // in the text in hand: the end of the character the cut fell in
    size_t item = 0;         // the item's place in stack_
    size_t content_at = 0;   // where its text starts in sink()
    bool in_line = false;    // its lines are set as paragraphs
    bool line_empty = true;  // nothing of the line in hand is set yet
    bool full() const { return open && (chars >= max_chars || lines >= max_lines); }
  };

  std::string_view html_;
  std::string out_;
  std::vector<Open> stack_;
  std::optional<ListChunks> list_;
  size_t list_at_ = 0;  // the list's place in stack_
  size_t chars_ = 0, lines_ = 0, word_ = 0;
  Value value_;
  size_t report_chars_ = 0, report_lines_ = 0;
  size_t list_items_ = 0, dropped_ = 0;  // of list_: set, left out
  bool dropping_ = false;                // inside an item left out
  size_t drop_depth_ = 0;                // lists open inside it
};

}  // namespace

std::string bounded_markup(std::string_view html) { return Rewriter(html).run(); }

}  // namespace audit::pdf
