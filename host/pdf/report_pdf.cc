#include "host/pdf/report_pdf.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QThread>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "common/stop.h"
#include "host/pdf/report_markup.h"

namespace audit::pdf {

namespace {

// A report holds page text: an <img> or <link> in it must not make the
// host fetch an address or read a file. An image is answered with one
// transparent pixel: given no image, Qt's image handler would read the file
// the address names by itself.
class OfflineDocument : public QTextDocument {
 protected:
  QVariant loadResource(int type, const QUrl& /*name*/) override {
    if (type != QTextDocument::ImageResource) return {};
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    return pixel;
  }
};

// Qt's platform layer looks for the user's runtime folder as the
// application starts; without XDG_RUNTIME_DIR it makes "runtime-USER" in the
// temporary folder and leaves it there. A private folder of this process
// stands in for it and is removed when the process ends. Its name is kept
// where an end that runs no destructors can read it without allocating,
// written once and then shown by the flag, so a signal that comes at any
// moment finds either no folder or its whole name.
char g_runtime_folder[PATH_MAX] = "";
std::atomic<bool> g_runtime_folder_made{false};

class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return;  // Qt then makes its own, as before
    std::string folder = (temp / "siteaudit-runtime-XXXXXX").string();
    if (folder.size() >= sizeof g_runtime_folder || ::mkdtemp(folder.data()) == nullptr) return;
    folder.copy(g_runtime_folder, folder.size());
    g_runtime_folder_made.store(true);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder));
  }
  ~PrivateRuntimeFolder() { remove_runtime_folder(); }
};

QtMessageHandler previous_handler = nullptr;

// Qt's platform layer asks for the user's runtime folder, which a batch run
// from cron or in a container lacks; Qt then takes a private one and says
// so on standard error. That note is none of the program's messages.
void without_runtime_folder_note(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  if (previous_handler != nullptr) previous_handler(type, context, message);
}

// Characters that take no room of their own or stand for an object: no
// font needs to show them.
bool needs_no_glyph(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return c == QChar::ObjectReplacementCharacter;
  }
}

// The characters of `doc` that neither its fonts nor any font they fall
// back on can show, each once, in the order first met.
std::vector<char32_t> unshown_characters(const QTextDocument& doc) {
  std::vector<char32_t> unshown;
  std::unordered_map<char32_t, bool> shown;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      std::optional<QFontMetricsF> metrics;
      for (const char32_t c : fragment.text().toUcs4()) {
        if (needs_no_glyph(c)) continue;
        auto [known, is_new] = shown.try_emplace(c, true);
        if (!is_new) continue;
        if (!metrics) metrics.emplace(fragment.charFormat().font());
        known->second = metrics->inFontUcs4(c);
        if (!known->second) unshown.push_back(c);
      }
    }
  }
  return unshown;
}

// QTextDocument::print, on `doc` itself, with `stop` seen while the
// document is laid out and between pages. print() lays out the whole
// document to clone it, and the clone again, each at once: seconds for a
// long report that nothing could end. The pages are those print() makes of
// a document without a page size: 2 cm margins in the printer's pixels, the
// page's number at the foot on the right.
void print(QTextDocument& doc, QPdfWriter& writer, const std::stop_token& stop) {
  QPainter painter(&writer);
  if (!painter.isActive()) throw PdfError("Qt could not paint the PDF");
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  layout->setPaintDevice(&writer);
  const int dpi = writer.logicalDpiY();
  const int margin = static_cast<int>((2 / 2.54) * dpi);
  QTextFrameFormat frame = doc.rootFrame()->frameFormat();
  frame.setMargin(margin);
  doc.rootFrame()->setFrameFormat(frame);
  const QRectF body(0, 0, writer.width(), writer.height());
  const QPointF number_at(
      body.width() - margin,
      body.height() - margin + QFontMetrics(doc.defaultFont(), &writer).ascent() + 5 * dpi / 72.0);
  doc.setPageSize(body.size());
  // Qt lays a document out lazily, up to the block asked about.
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.blockNumber() % kLayoutStretch != 0) continue;
    throw_if_stopped(stop);
    (void)layout->blockBoundingRect(block);
  }
  const int pages = doc.pageCount();
  for (int page = 1; page <= pages; ++page) {
    throw_if_stopped(stop);
    if (page > 1 && !writer.newPage()) throw PdfError("Qt could not start a page of the PDF");
    painter.save();
    const QRectF view(0, (page - 1) * body.height(), body.width(), body.height());
    painter.translate(body.left(), body.top() - view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    // Black text whatever the platform's palette.
    context.palette.setColor(QPalette::Text, Qt::black);
    layout->draw(&painter, context);
    painter.setClipping(false);
    painter.setFont(doc.defaultFont());
    const QString number = QString::number(page);
    painter.drawText(qRound(number_at.x() - painter.fontMetrics().horizontalAdvance(number)),
                     qRound(number_at.y() + view.top()), number);
    painter.restore();
  }
}

}  // namespace

std::string unshown_note(const std::string& title, const std::vector<char32_t>& unshown) {
  if (unshown.empty()) return "";
  constexpr size_t kNamed = 8;
  std::string note = "no installed font shows these characters of the PDF of " + title +
                     " (empty boxes there, missing from its text):";
  for (size_t i = 0; i < unshown.size() && i < kNamed; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(unshown[i]));
    note += code;
  }
  if (unshown.size() > kNamed) note += " and " + std::to_string(unshown.size() - kNamed) + " more";
  return note;
}

void remove_runtime_folder() {
  if (!g_runtime_folder_made.load()) return;
  // What Qt put there: files, none in folders of their own.
  const int folder = ::open(g_runtime_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    alignas(dirent64) char entries[4096];
    ssize_t n;
    while ((n = ::getdents64(folder, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        (void)::unlinkat(folder, name, entry->d_type == DT_DIR ? AT_REMOVEDIR : 0);
      }
    }
    ::close(folder);
  }
  ::rmdir(g_runtime_folder);
  g_runtime_folder_made.store(false);
}

void use_offscreen_platform() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static PrivateRuntimeFolder runtime_folder;
  if (previous_handler == nullptr)
    previous_handler = qInstallMessageHandler(without_runtime_folder_note);
}

RenderedPdf render_pdf(const std::string& html, const std::string& title,
                       const std::stop_token& stop) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) throw PdfError("no QGuiApplication for the PDF layout");
  if (QThread::currentThread() != app->thread()) {
    throw PdfError("the PDF layout runs on the application's thread only");
  }
  throw_if_stopped(stop);
  const std::string markup = bounded_markup(html);
  throw_if_stopped(stop);
  RenderedPdf rendered;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(QString::fromStdString(title));
    writer.setCreator(QStringLiteral("siteaudit"));
    // CSS pixels as a browser prints them (96 per inch): at the writer's
    // default 1200 dpi a style's "16px" would be a tenth of that.
    writer.setResolution(96);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    OfflineDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    // Every paragraph takes the report's left-to-right base, as in the HTML
    // report, whatever script it starts with.
    QTextOption base = doc.defaultTextOption();
    base.setTextDirection(Qt::LeftToRight);
    doc.setDefaultTextOption(base);
    doc.setHtml(QString::fromStdString(markup));
    throw_if_stopped(stop);
    rendered.unshown = unshown_characters(doc);
    print(doc, writer, stop);
  }
  if (bytes.isEmpty()) throw PdfError("Qt printed no PDF");
  rendered.pdf = bytes.toStdString();
  return rendered;
}

}  // namespace audit::pdf
