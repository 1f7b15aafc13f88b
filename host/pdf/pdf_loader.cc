#include "host/pdf/pdf_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <system_error>

#include "common/guard.h"
#include "common/log.h"
#include "common/stop.h"

namespace audit::pdf {

namespace {

// The loader's reason for the last failure; it names the file.
PdfError load_failure() {
  const char* reason = ::dlerror();
  return PdfError(reason != nullptr ? reason : "the module could not be loaded");
}

}  // namespace

std::string PdfModule::beside_program() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw PdfError("cannot find the program's own folder: " + error.message());
  return (program.parent_path() / PDF_MODULE_FILE).string();
}

PdfModule PdfModule::load(const std::string& file) {
  std::unique_ptr<void, int (*)(void*)> handle(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL),
                                               ::dlclose);
  if (handle == nullptr) throw load_failure();
  using Entry = const PdfModuleTable* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle.get(), kPdfModuleEntry));
  if (entry == nullptr) throw load_failure();
  // Nothing of the module runs but this until its build is known to be ours.
  using Build = const char* (*)();
  const auto build = reinterpret_cast<Build>(::dlsym(handle.get(), kPdfModuleBuildEntry));
  if (build == nullptr || std::strcmp(build(), PDF_MODULE_BUILD) != 0) {
    throw PdfError(file + ": a module of another build of siteaudit");
  }
  const PdfModuleTable* table = entry();
  if (table == nullptr) throw PdfError(file + ": the module gave no entry table");
  // Never closed once in use: the application it makes and Qt's plugins
  // run its code until the process ends.
  handle.release();
  return PdfModule(table);
}

std::unique_ptr<QCoreApplication> PdfModule::make_application() const {
  return std::unique_ptr<QCoreApplication>(table_->make_application());
}

std::string PdfModule::render_pdf(const std::string& html, const std::string& title,
                                  std::stop_token stop) const {
  struct Call {
    std::string out;
    const std::function<void(const std::string&)>* on_note;
  } call{"", &on_note_};
  const PdfSink append = [](void* context, const char* bytes, size_t size) {
    static_cast<Call*>(context)->out.append(bytes, size);
  };
  const PdfSink note = [](void* context, const char* bytes, size_t size) {
    const std::string line(bytes, size);
    Logging log;
    log.LOGGING = 1;  // into the log the host set up, if any
    log.log("info", "pdf - " + line);
    const auto& on_note = *static_cast<Call*>(context)->on_note;
    if (on_note) on_note(line);
  };
  if (!table_->render_pdf(html.data(), html.size(), title.data(), title.size(), &stop, append, note,
                          &call)) {
    throw_if_stopped(stop);
    // The module's failed allocation is one here too.
    if (call.out == kOutOfMemory) throw std::bad_alloc();
    throw PdfError(call.out);
  }
  return std::move(call.out);
}

}  // namespace audit::pdf
