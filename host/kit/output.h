// Where a command's data goes: standard output (or a file a command names)
// written with every failure remembered, and files written whole (a
// temporary file beside the target, then a rename) or not at all.
// Thread rule: one thread per object.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace audit::host {

// A data stream. Writes after a failure are dropped; finish() says whether
// everything reached its destination.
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

  // Writes and flushes (so a reader sees whole lines as they come).
  void write(std::string_view text);
  // Flushes; true when every byte was written.
  bool finish();
  bool failed() const { return !error_.empty(); }
  // "<name>: <system's reason>", "" while all is well.
  const std::string& error() const { return error_; }

 private:
  Output(std::FILE* stream, std::string name, bool owned);
  void note_failure(int error_number);

  std::FILE* stream_;
  std::string name_;
  bool owned_;
  std::string error_;
};

// A file written whole or not at all: made as a temporary file in the
// target's folder when constructed (so a target that cannot be written is
// found before any work), renamed over the target by commit(), removed when
// the object goes without a commit. The temporary name is short and fixed in
// length, so any name that fits the folder fits it too.
class WholeFile {
 public:
  // CommandError 74 "<path>: <system's reason>" when the temporary file
  // cannot be made there or the target is a folder.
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

 private:
  friend void commit_both(WholeFile&, std::string_view, WholeFile&, std::string_view);
  // Writes, syncs and closes the temporary file.
  void write(std::string_view content);
  // Renames it over the target. With `keep_previous`, the target's earlier
  // file is kept under the temporary name (swapped in one step) until
  // restore_previous() or drop_previous().
  void publish(bool keep_previous);
  void restore_previous();
  void drop_previous();

  std::string path_, temp_;
  int fd_ = -1;
  enum class Previous { kNone, kKept, kAbsent } previous_ = Previous::kNone;
};

// Commits `first` and then `second`, both or neither: when `second` cannot be
// committed, `first`'s target is put back as it was (its earlier file, or no
// file). CommandError 74 naming the file that failed.
void commit_both(WholeFile& first, std::string_view first_content, WholeFile& second,
                 std::string_view second_content);

}  // namespace audit::host
