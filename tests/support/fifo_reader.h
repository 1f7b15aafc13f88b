// A FIFO with a reader waiting on it, so a program that opens its name for
// writing goes on at once; what reached it is read once every writer closed
// it. Its pipe holds 1 MiB, so a writer of a report never waits for the
// reading. Header-only.
//
//   testing::FifoReader fifo(dir + "/report.html");
//   run the program with --report dir/report.html
//   EXPECT_EQ(fifo.received(), report);
#ifndef AUDIT_TESTS_SUPPORT_FIFO_READER_H_
#define AUDIT_TESTS_SUPPORT_FIFO_READER_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace audit::testing {

class FifoReader {
 public:
  // Makes the FIFO at `path`.
  explicit FifoReader(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
  }
  ~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // What the writers wrote so far; "(no FIFO)" when it could not be made.
  std::string received() const {
    if (fd_ < 0) return "(no FIFO)";
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }

 private:
  int fd_ = -1;
};

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_FIFO_READER_H_
