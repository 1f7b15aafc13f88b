#include "host/messages.h"

#include <unistd.h>

#include <cerrno>

#include "common/url_split.h"
#include "host/render.h"

namespace audit::host {

void say(std::string_view message) {
  const std::string line = "siteaudit: " + escape_controls(mask_password(message)) + "\n";
  // One write per message, so lines from several threads never interleave.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    done += static_cast<size_t>(n);
  }
}

std::string masked_address(std::string_view url) {
  // The host part ends at the first "/", "?" or "#" after "//"; the user
  // information at its last "@", so a password may hold blanks or "@".
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return mask_password(url);
  const size_t start = slashes + 2;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view netloc = url.substr(start, end - start);
  const size_t at = netloc.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const size_t colon = netloc.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(start + at);
  return out;
}

}  // namespace audit::host
