#include "host/kit/thread_start.h"

#include <QtGlobal>
#include <mutex>

#include "host/kit/exit_status.h"
#include "host/kit/messages.h"

namespace audit::host {

namespace {

// QThread::start tells a refusal only by a critical message that ends in
// the system's reason in parentheses: the thread that starts one takes it
// here instead of its landing on standard error without our prefix.
constexpr QLatin1StringView kRefusal("QThread::start: Thread creation error");

QtMessageHandler g_next_handler = nullptr;
thread_local std::string* t_reason = nullptr;  // where the starting thread takes it

void take_refusal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (t_reason != nullptr && message.startsWith(kRefusal)) {
    const qsizetype open = message.lastIndexOf(QLatin1StringView(" ("));
    if (open >= 0 && message.endsWith(u')')) {
      *t_reason = message.sliced(open + 2, message.size() - open - 3).toStdString();
    }
    return;
  }
  g_next_handler(type, context, message);
}

}  // namespace

std::optional<std::string> start_thread(QThread& thread) {
  static std::once_flag once;
  std::call_once(once, [] { g_next_handler = qInstallMessageHandler(take_refusal); });
  std::string reason;
  t_reason = &reason;
  thread.start();
  t_reason = nullptr;
  // A refused start leaves the thread neither running nor finished.
  if (thread.isRunning() || thread.isFinished()) return std::nullopt;
  return reason.empty() ? "the system refused a new thread" : reason;
}

void throw_thread_refused(const std::string& what, const std::system_error& refusal) {
  throw CommandError(kExitSystem, what + " could not start: " + refusal.code().message());
}

}  // namespace audit::host
