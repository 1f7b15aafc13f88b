#include "host/kit/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/text.h"
#include "common/url_split.h"
#include "host/kit/render.h"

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

namespace {

struct Userinfo {
  size_t start = 0;  // of the user name
  size_t colon = 0;  // before the password
  size_t at = 0;     // after it
};

// Where an address keeps a password: the host part ends at the first "/",
// "?" or "#" after "//", the user information at its last "@", so a
// password may hold blanks or "@".
std::optional<Userinfo> find_userinfo(std::string_view url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return std::nullopt;
  const size_t start = slashes + 2;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const size_t colon = url.substr(start, at).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Userinfo{start, start + colon, start + at};
}

}  // namespace

std::string masked_address(std::string_view url) {
  const auto info = find_userinfo(url);
  if (!info) return std::string(url);
  return std::string(url.substr(0, info->colon + 1)) + "***" + std::string(url.substr(info->at));
}

std::string password_userinfo(std::string_view url) {
  const auto info = find_userinfo(url);
  if (!info) return "";
  return std::string(url.substr(info->start, info->at + 1 - info->start));
}

std::string hide_userinfo(std::string_view text, std::string_view userinfo) {
  if (userinfo.empty() || text.find(userinfo) == std::string_view::npos) return std::string(text);
  const std::string_view user = userinfo.substr(0, userinfo.find(':'));
  return replace_all(text, userinfo, std::string(user) + ":***@");
}

}  // namespace audit::host
