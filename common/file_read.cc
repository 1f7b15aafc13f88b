#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace audit {

BoundedFile read_bounded_file(const std::string& path, size_t max_bytes) {
  BoundedFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    file.error = EISDIR;
  } else {
    char buf[65536];
    while (true) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) file.error = errno;
      if (n <= 0) break;
      if (file.text.size() + static_cast<size_t>(n) > max_bytes) {
        file.too_large = true;
        break;
      }
      file.text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!file.ok()) file.text.clear();
  return file;
}

std::string larger_than(size_t max_bytes) {
  std::string text = "larger than " + std::to_string(max_bytes) + " bytes";
  if (max_bytes % (1 << 20) == 0) text += " (" + std::to_string(max_bytes >> 20) + " MiB)";
  return text;
}

}  // namespace audit
