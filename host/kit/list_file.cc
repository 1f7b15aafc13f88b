#include "host/kit/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "host/kit/messages.h"

namespace audit::host {

std::vector<std::string> list_lines(std::string_view text, bool trimmed) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ends_with(line, "\r")) line.remove_suffix(1);
    const std::string bare = trim_form(line);
    if (!bare.empty() && !starts_with(bare, "#")) {
      lines.push_back(trimmed ? bare : std::string(line));
    }
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> read_list_file(const std::string& path, bool trimmed, ExitStatus status,
                                        std::string_view what) {
  auto fail = [&](const char* reason) {
    throw CommandError(status, "cannot read " + std::string(what) + " " + path + ": " + reason);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(std::strerror(errno));
  std::string text;
  struct stat st {};
  const bool is_folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  char buf[65536];
  ssize_t n = 0;
  while (!is_folder && (n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  const int read_errno = errno;
  ::close(fd);
  if (is_folder) fail("it is a folder");
  if (n < 0) fail(std::strerror(read_errno));
  return list_lines(text, trimmed);
}

}  // namespace audit::host
