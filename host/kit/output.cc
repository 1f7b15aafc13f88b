#include "host/kit/output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/kit/messages.h"
#include "host/kit/process.h"

namespace audit::host {

namespace {

[[noreturn]] void output_failed(const std::string& name, int error_number) {
  throw CommandError(kExitOutput, name + ": " + std::strerror(error_number));
}

// Read, not set and reset: umask() would change it for every thread.
mode_t current_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(mask);
}

// A new empty file of a short, unused name in `folder` ("" or ending in
// "/"), open for writing; -1 with errno set when it cannot be made.
int make_temporary(const std::string& folder, std::string& name) {
  // Not the target's name with more around it: a name near the folder's
  // limit would leave no room.
  std::string templ = folder + ".siteaudit-XXXXXX";
  std::vector<char> made(templ.begin(), templ.end());
  made.push_back('\0');
  const int fd = ::mkostemp(made.data(), O_CLOEXEC);
  if (fd >= 0) name = made.data();
  return fd;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// As the system counts links in one name before it says ELOOP.
constexpr int kMostLinks = 40;

bool on_proc(const std::string& folder) {
  struct statfs fs;
  return ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// What a name leads to once the symbolic links it ends in are followed, as
// the system follows them when it opens the name.
struct LinkEnd {
  std::string path;  // the last name of the chain
  bool exists = false;
  mode_t mode = 0;
  // A link under /proc, an open descriptor's name (/dev/fd/N,
  // /dev/stdout): not followed, its "pipe:[N]" names no file.
  bool descriptor = false;
  int error = 0;  // why the chain cannot be followed
};

LinkEnd follow_links(const std::string& path) {
  LinkEnd end{path};
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(end.path.c_str(), &st) != 0) {
      // No file there: the rename makes it (a missing folder fails then).
      if (errno != ENOENT) end.error = errno;
      return end;
    }
    if (!S_ISLNK(st.st_mode)) {
      end.exists = true;
      end.mode = st.st_mode;
      return end;
    }
    if (on_proc(folder_of(end.path))) {
      end.descriptor = true;
      return end;
    }
    char to[PATH_MAX];
    const ssize_t n = ::readlink(end.path.c_str(), to, sizeof to);
    if (links == kMostLinks || n < 0 || n == sizeof to) {
      end.error = links == kMostLinks ? ELOOP : n < 0 ? errno : ENAMETOOLONG;
      return end;
    }
    const std::string link(to, static_cast<size_t>(n));
    end.path = link[0] == '/' ? link : folder_of(end.path) + link;
  }
}

// Opens `path` to be written through: made, or emptied. An open
// descriptor's name is appended to instead, as its owner opened it: with
// standard output redirected into a file, /dev/stdout adds to what the
// program printed there. -1 with errno set when it cannot be opened.
int open_through(const std::string& path, bool descriptor) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (descriptor ? O_APPEND : O_TRUNC);
  return ::open(path.c_str(), flags, 0666);
}

int swap_names(const char* a, const char* b) {
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

}  // namespace

const Renames& system_renames() {
  static const Renames renames = {swap_names, ::rename};
  return renames;
}

Output Output::standard(bool was_open) {
  Output out(stdout, "standard output", false);
  if (!was_open) out.note_stream_failure(EBADF);
  return out;
}

Output Output::file(const std::string& path) {
  const int fd = open_through(path, follow_links(path).descriptor);
  if (fd < 0) output_failed(path, errno);
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) {
    const int error_number = errno;
    ::close(fd);
    output_failed(path, error_number);
  }
  return Output(stream, path, true);
}

Output::Output(std::FILE* stream, std::string name, bool owned)
    : stream_(stream), name_(std::move(name)), owned_(owned) {}

Output::Output(Output&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      name_(std::move(other.name_)),
      owned_(other.owned_),
      stream_failed_(other.stream_failed_),
      error_(std::move(other.error_)),
      stop_(std::move(other.stop_)),
      said_(other.said_) {}

Output::~Output() {
  if (owned_ && stream_) std::fclose(stream_);
}

void Output::stop_with(std::function<void()> stop) {
  stop_ = std::move(stop);
  if (failed() && stop_) std::exchange(stop_, nullptr)();
}

void Output::fail(std::string reason) {
  if (failed()) return;
  error_ = std::move(reason);
  if (stop_) std::exchange(stop_, nullptr)();
}

void Output::note_stream_failure(int error_number) {
  stream_failed_ = true;
  fail(name_ + ": " + std::strerror(error_number ? error_number : EIO));
}

bool Output::write(std::string_view lines) {
  if (stream_failed_ || !stream_) return false;
  int error_number = 0;
  {
    const WholeLineWrite whole;
    // Written past the stream's buffer, so a failure knows how much of the
    // lines reached the file.
    errno = 0;
    size_t done = 0;
    if (std::fflush(stream_) != 0) error_number = errno ? errno : EIO;
    const int fd = ::fileno(stream_);
    while (error_number == 0 && done < lines.size()) {
      const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_number = n < 0 ? errno : EIO;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    if (error_number != 0) cut_to_whole_lines(fd, lines.substr(0, done));
  }
  // Out of the whole-line write: stopping may end the process.
  if (error_number != 0) note_stream_failure(error_number);
  return !stream_failed_;
}

void Output::cut_to_whole_lines(int fd, std::string_view written) {
  const size_t whole = written.rfind('\n') + 1;  // 0 when none
  if (whole == written.size()) return;
  struct stat target;
  if (::fstat(fd, &target) != 0 || !S_ISREG(target.st_mode)) return;
  // The write left the offset after its last byte, also in append mode.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  const auto part = static_cast<off_t>(written.size() - whole);
  if (end >= part) (void)!::ftruncate(fd, end - part);
}

bool Output::committed(const std::function<void()>& commit) {
  // The run stops at the first failure: nothing new is published after it.
  if (failed()) return false;
  try {
    commit();
    return true;
  } catch (const CommandError& e) {
    fail(e.what());
    return false;
  }
}

bool Output::commit(WholeFile& file, std::string_view content) {
  return committed([&] { file.commit(content); });
}

bool Output::commit(const std::string& path, std::string_view content) {
  return committed([&] { WholeFile(path).commit(content); });
}

bool Output::commit_both(const std::string& first_path, std::string_view first,
                         const std::string& second_path, std::string_view second) {
  return committed([&] {
    WholeFile first_file(first_path), second_file(second_path);
    host::commit_both(first_file, first, second_file, second);
  });
}

bool Output::finish() {
  if (!stream_failed_ && stream_) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
      note_stream_failure(errno);
    } else if (owned_ && std::fclose(std::exchange(stream_, nullptr)) != 0) {
      // A file's last bytes may fail only when it is closed (a full disk on
      // some file systems).
      note_stream_failure(errno);
    }
  }
  return !failed();
}

int Output::exit_status(int status) {
  if (finish()) return status;
  if (!said_) say(error_);
  said_ = true;
  return kExitOutput;
}

WholeFile::WholeFile(std::string path) : path_(std::move(path)) {
  const LinkEnd end = follow_links(path_);
  if (end.error != 0) output_failed(path_, end.error);
  if (end.exists && S_ISDIR(end.mode)) output_failed(path_, EISDIR);
  if (end.descriptor || (end.exists && !S_ISREG(end.mode))) {
    // A FIFO, a device, a descriptor: a reader waits on that very node, so
    // it is written through, never replaced.
    fd_ = open_through(path_, end.descriptor);
    if (fd_ < 0) output_failed(path_, errno);
    return;
  }
  // The file a link names is replaced, the link kept.
  target_ = end.path;
  fd_ = make_temporary(folder_of(target_), temp_);
  if (fd_ < 0) output_failed(path_, errno);
  made_ = file_id(fd_);
  // Until it is renamed, an end that runs no destructors removes it too.
  removal_.set(temp_);
  // mkstemp makes the file for its owner only; the target gets the mode any
  // new file would.
  ::fchmod(fd_, 0666 & ~current_umask());
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      made_(other.made_),
      previous_(std::exchange(other.previous_, Previous::kNone)),
      removal_(std::move(other.removal_)) {}

WholeFile::~WholeFile() { discard(); }

void WholeFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  removal_.set("");
}

void WholeFile::write(std::string_view content) {
  if (fd_ < 0) output_failed(path_, EBADF);
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) output_failed(path_, n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  // What is written through goes to a reader, not to a disk: no sync.
  if ((!through() && ::fsync(fd_) != 0) || ::close(std::exchange(fd_, -1)) != 0) {
    output_failed(path_, errno);
  }
}

void WholeFile::publish(const Renames& renames) {
  if (through()) return;
  if (renames.replace(temp_.c_str(), target_.c_str()) != 0) output_failed(path_, errno);
  temp_.clear();
  removal_.set("");
}

void WholeFile::publish_keeping_previous(const Renames& renames, const WholeFile& pair) {
  // Set before the swap: until the swap the file there is still ours.
  put_back_at_forced_end(made_, pair);
  if (renames.swap(temp_.c_str(), target_.c_str()) == 0) {
    previous_ = Previous::kKept;
    return;
  }
  if (errno == ENOENT) {
    publish(renames);
    previous_ = Previous::kAbsent;
    return;
  }
  // The file system cannot swap: the earlier file goes aside under a name
  // of its own, then the new one takes the target's name. From its making
  // until the target holds the new file, a forced end removes that name
  // while it is still the empty file made there, and puts the earlier file
  // back from it once it is not.
  std::string aside;
  const int fd = make_temporary(folder_of(target_), aside);
  if (fd < 0) output_failed(path_, errno);
  const FileId aside_made = file_id(fd);
  ::close(fd);
  RemovedAtForcedEnd aside_removal;
  aside_removal.set(aside, {target_, aside_made, pair.target_, pair.made_});
  if (renames.replace(target_.c_str(), aside.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(aside.c_str());
    if (error_number != ENOENT) output_failed(path_, error_number);
    publish(renames);
    previous_ = Previous::kAbsent;
    return;
  }
  if (renames.replace(temp_.c_str(), target_.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp_.c_str());
    temp_ = aside;
    put_back_at_forced_end(aside_made, pair);
    previous_ = Previous::kKept;
    restore_previous(renames);
    output_failed(path_, error_number);
  }
  temp_ = aside;
  put_back_at_forced_end(aside_made, pair);
  previous_ = Previous::kKept;
}

void WholeFile::put_back_at_forced_end(FileId made, const WholeFile& pair) {
  removal_.set(temp_, {target_, made, pair.target_, pair.made_});
}

void WholeFile::restore_previous(const Renames& renames) {
  const Previous previous = std::exchange(previous_, Previous::kNone);
  if (previous == Previous::kKept) {
    // The earlier file over the new one: the new one goes with the rename.
    if (renames.replace(temp_.c_str(), target_.c_str()) == 0) {
      temp_.clear();
      removal_.set("");
      return;
    }
    say(path_ + ": the earlier file could not be put back (" + std::strerror(errno) +
        "); it is kept as " + temp_);
    temp_.clear();  // never removed
    removal_.set("");
  } else if (previous == Previous::kAbsent && ::unlink(target_.c_str()) != 0 && errno != ENOENT) {
    say(path_ + ": the new file could not be removed (" + std::strerror(errno) + ")");
  }
}

void WholeFile::drop_previous() {
  // The earlier file under the temporary name goes with it.
  discard();
  previous_ = Previous::kNone;
}

void WholeFile::commit(std::string_view content) {
  write(content);
  publish(system_renames());
}

void commit_both(WholeFile& first, std::string_view first_content, WholeFile& second,
                 std::string_view second_content, const Renames& renames) {
  // The temporary files written before any target is touched: a full disk
  // leaves both targets as they were. What is written through cannot be
  // taken back, so it comes after them.
  if (!first.through()) first.write(first_content);
  if (!second.through()) second.write(second_content);
  const auto put_second = [&] {
    if (second.through()) second.write(second_content);
    second.publish(renames);
  };
  if (first.through()) {
    first.write(first_content);
    put_second();
    return;
  }
  first.publish_keeping_previous(renames, second);
  try {
    put_second();
  } catch (...) {
    first.restore_previous(renames);
    throw;
  }
  first.drop_previous();
}

}  // namespace audit::host
