#include "host/pdf/report_pdf.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QVariant>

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

}  // namespace

void use_offscreen_platform() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (previous_handler == nullptr)
    previous_handler = qInstallMessageHandler(without_runtime_folder_note);
}

std::string render_pdf(const std::string& html, const std::string& title) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) throw PdfError("no QGuiApplication for the PDF layout");
  if (QThread::currentThread() != app->thread()) {
    throw PdfError("the PDF layout runs on the application's thread only");
  }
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
    doc.setHtml(QString::fromStdString(html));
    doc.print(&writer);
  }
  if (bytes.isEmpty()) throw PdfError("Qt printed no PDF");
  return bytes.toStdString();
}

}  // namespace audit::pdf
