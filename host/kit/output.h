// Where a command's data goes, under one rule for all of it: standard output
// (or the file a command names) written in whole lines, and files written
// whole (reports and their PDFs). The first write that fails stops the run
// (the command says how) and the run ends with 74 and the reason.
// Thread rule: one thread per object.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/kit/exit_status.h"
#include "host/kit/process.h"

namespace audit::host {

class WholeFile;

// A command's output: its stream and the files it commits. After the first
// failure nothing more is committed, and the stream takes nothing more once
// it failed itself (a report that failed leaves the stream's lines going).
class Output {
 public:
  // Standard output. `was_open`: false when it was closed at start (every
  // write then fails with EBADF's reason).
  static Output standard(bool was_open = true);
  // A file made or emptied for writing; CommandError 74 with the system's
  // reason when it cannot be.
  static Output file(const std::string& path);

  Output(Output&& other) noexcept;
  Output& operator=(Output&&) = delete;
  ~Output();

  // How the run stops when a write fails: called once, at the first
  // failure, after the failing write has returned (at once when the output
  // failed already). A command that cannot stop its work part-way ends the
  // process here. An empty one takes back the action given before.
  void stop_with(std::function<void()> stop);

  // Writes whole lines and flushes them, so a reader sees each line as it
  // comes and a second interrupt waits for the line under way. False once
  // the stream failed; a regular file then ends with its last whole line.
  bool write(std::string_view lines);

  // Writes `content` to `file` whole (WholeFile::commit); false when it
  // failed, the target then left as it was.
  bool commit(WholeFile& file, std::string_view content);
  // Makes the file at `path` and commits `content` to it.
  bool commit(const std::string& path, std::string_view content);
  // A report and its PDF, both or neither (commit_both).
  bool commit_both(const std::string& first_path, std::string_view first,
                   const std::string& second_path, std::string_view second);

  // Flushes and closes the stream; true when every write and commit
  // succeeded.
  bool finish();
  // finish(), then `status`; kExitOutput after saying the first failure's
  // reason when anything failed.
  int exit_status(int status);

  bool failed() const { return !error_.empty(); }
  // "<name>: <system's reason>" of the first failure, "" while all is well.
  const std::string& error() const { return error_; }

 private:
  Output(std::FILE* stream, std::string name, bool owned);
  void note_stream_failure(int error_number);
  // After a failed write of which `written` reached the file at `fd`: a
  // regular file is cut back to the end of its last whole line, so a
  // reader of lines never meets a part line.
  static void cut_to_whole_lines(int fd, std::string_view written);
  // Keeps the first failure and stops the run.
  void fail(std::string reason);
  // Runs a commit; its CommandError is a failure.
  bool committed(const std::function<void()>& commit);

  std::FILE* stream_;
  std::string name_;
  bool owned_;
  bool stream_failed_ = false;
  std::string error_;
  std::function<void()> stop_;  // none once called
  bool said_ = false;
};

// The renames that put a file in place, as calls a test can replace to play
// a file system that cannot swap two files, or one that fails half-way.
// Each returns 0, or -1 with errno set.
struct Renames {
  int (*swap)(const char* a, const char* b);         // both names exchanged in one step
  int (*replace)(const char* from, const char* to);  // rename(2)
};
// renameat2 with RENAME_EXCHANGE, and rename.
const Renames& system_renames();

// A file written whole or not at all: made as a temporary file in the
// target's folder when constructed (so a target that cannot be written is
// found before any work), renamed over the target by commit(), removed when
// the object goes without a commit, or by an end that runs no destructors
// (see at_forced_end). The temporary name is short and fixed in length, so
// any name that fits the folder fits it too.
// The target is the file a path's symbolic links lead to (made where a link
// names no file yet), the links kept. A path that leads to no regular file
// (a FIFO, a device, an open descriptor's name under /proc or /dev/fd) is
// opened when constructed and written through by commit(): no temporary
// file, no rename, and no whole-file promise.
class WholeFile {
 public:
  // CommandError 74 "<path>: <system's reason>" when the temporary file
  // cannot be made there, the target is a folder, or a path written through
  // cannot be opened (a FIFO's open waits for its reader).
  explicit WholeFile(std::string path);
  WholeFile(WholeFile&& other) noexcept;
  WholeFile& operator=(WholeFile&&) = delete;
  ~WholeFile();

  // Writes `content`, syncs and renames; CommandError 74 with the reason on
  // failure (the target then stays as it was).
  void commit(std::string_view content);
  // Removes the temporary file now (async-signal-safe parts only: unlink).
  void discard();
  const std::string& path() const { return path_; }
  // Written through: no temporary file.
  bool through() const { return target_.empty(); }

 private:
  friend void commit_both(WholeFile&, std::string_view, WholeFile&, std::string_view,
                          const Renames&);
  // Writes, syncs and closes the temporary file, or writes through.
  void write(std::string_view content);
  // Renames it over the target (nothing when written through).
  void publish(const Renames& renames);
  // Renames it over the target and keeps the target's earlier file under a
  // temporary name until restore_previous() or drop_previous(): swapped in
  // one step, or set aside first where the file system cannot swap. Until
  // then an end that runs no destructors puts the earlier file back, unless
  // `pair` is in place too.
  void publish_keeping_previous(const Renames& renames, const WholeFile& pair);
  // Puts the earlier file back, or removes the new one where there was
  // none. Where that fails, says so on standard error and leaves the
  // earlier file under its temporary name, never deleted.
  void restore_previous(const Renames& renames);
  void drop_previous();
  // `temp_`, made as `made`, holds or is about to hold the target's earlier
  // file: what an end that runs no destructors does with it.
  void put_back_at_forced_end(FileId made, const WholeFile& pair);

  std::string path_;    // as named, for messages
  std::string target_;  // the name renamed over; "" when written through
  std::string temp_;
  int fd_ = -1;
  FileId made_;  // the temporary file, then the target once renamed
  enum class Previous { kNone, kKept, kAbsent } previous_ = Previous::kNone;
  // The temporary name while it holds the new content, or the earlier file.
  RemovedAtForcedEnd removal_;
};

// Commits `first` and then `second`, both or neither (as far as what is
// written through allows: it is written last): when `second` cannot be
// committed, `first`'s target is put back as it was (its earlier file, or no
// file); where even that fails, standard error says where the earlier file
// is kept. CommandError 74 naming the file that failed. An end that runs no
// destructors meanwhile leaves no temporary file and puts `first`'s earlier
// file back, unless `second` is in place already.
void commit_both(WholeFile& first, std::string_view first_content, WholeFile& second,
                 std::string_view second_content, const Renames& renames = system_renames());

}  // namespace audit::host
