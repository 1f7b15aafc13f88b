/*
 * Turns JSON text into a Value by listening to nlohmann's SAX events rather than building its
 * document first. Each scalar event becomes a Value that add() places in the innermost open frame:
 * at a list's end, or in a map under the key just read. When no frame is open, the Value becomes
 * the root. Opening an object or array pushes a frame, and the matching end pops it and adds the
 * finished container to the frame below. Bad text and over-deep nesting both end in
 * std::runtime_error.
 */
#include "scraper/json_value.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace audit {

namespace {

// nlohmann's SAX events build the Value directly: no intermediate document,
// and no recursion (the parser keeps its own stack, this builder its frames).
class ValueBuilder {
 public:
  using Json = nlohmann::json;

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(Json::number_integer_t i) { return add(Value(static_cast<int64_t>(i))); }
  // Values up to INT64_MAX stay integers; one past it, 9223372036854775808, becomes a real, since
  // int64 cannot hold it.
  bool number_unsigned(Json::number_unsigned_t u) {
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return add(Value(static_cast<double>(u)));
    }
    return add(Value(static_cast<int64_t>(u)));
  }
  bool number_float(Json::number_float_t d, const Json::string_t&) { return add(Value(d)); }
  bool string(Json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(Json::binary_t&) { return add(Value()); }
  bool start_object(std::size_t) { return open(false); }
  // The key waits in the open object's frame until the next add() stores its value under it.
  bool key(Json::string_t& k) {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  // Throwing here means sax_parse never returns false, so the caller sees nlohmann's message as a
  // std::runtime_error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    throw std::runtime_error(e.what());
  }

  Value take() { return std::move(root_); }

 private:
  struct Frame {
    bool is_list;
    List list;
    Map map;
    std::string key;  // the member whose value comes next
  };

  bool open(bool is_list) {
    // With 256 frames already open, a 257th container is refused before it is pushed.
    if (frames_.size() >= kMaxJsonDepth) throw std::runtime_error("JSON nested too deep");
    frames_.emplace_back().is_list = is_list;
    return true;
  }
  bool close() {
    Frame& top = frames_.back();
    // The container is moved out before pop_back destroys its frame, and then added to its parent.
    Value done = top.is_list ? Value(std::move(top.list)) : Value(std::move(top.map));
    frames_.pop_back();
    return add(std::move(done));
  }
  bool add(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().is_list) {
      frames_.back().list.push_back(std::move(v));
    } else {
      frames_.back().map.set(frames_.back().key, std::move(v));
    }
    return true;
  }

  std::vector<Frame> frames_;
  Value root_;
};

}  // namespace

Value parse_json(std::string_view text) {
  ValueBuilder builder;
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

}  // namespace audit
