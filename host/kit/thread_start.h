// Starting a thread that the system may refuse (a task limit: `ulimit -u`,
// a container's pids limit): a refusal is told with the system's reason,
// never left as a worker whose end the host waits for in vain.
// Thread rule: the thread that owns the QThread (the main thread).
#pragma once

#include <QThread>
#include <optional>
#include <string>
#include <system_error>

namespace audit::host {

// Starts `thread`. None once it runs (or ran and ended already); else why
// the system refused it ("Resource temporarily unavailable"), and neither
// started() nor finished() comes.
std::optional<std::string> start_thread(QThread& thread);

// What a refused std::thread throws, as a command's error: status 71 and
// "WHAT could not start: REASON".
[[noreturn]] void throw_thread_refused(const std::string& what, const std::system_error& refusal);

}  // namespace audit::host
