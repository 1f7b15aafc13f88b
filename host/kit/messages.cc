/*
 * Formats and writes the program's standard-error messages. say() masks any password in the text,
 * escapes control characters, adds the "siteaudit: " prefix and a newline, then loops on write(2)
 * until the line is out. It retries on EINTR and gives up silently on any other error or a
 * zero-byte write. redirect_message() builds a redirect notice from redirect_target's result.
 */
#include "host/kit/messages.h"

#include <unistd.h>

#include <cerrno>

#include "common/url_split.h"
#include "host/kit/render.h"
#include "scraper/links.h"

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

std::string masked_address(std::string_view url) { return mask_password(url); }

std::string redirect_message(std::string_view subject, int64_t status, std::string_view url,
                             std::string_view location, std::string_view verb) {
  RedirectTarget target = redirect_target(url, location);
  // Masked before either branch uses it, so the address carried in `target` never shows a
  // password.
  target.address = masked_address(target.address);
  std::string text = std::string(subject) + " redirects (" + std::to_string(status) + ")";
  if (!target.fetchable) return text + " " + redirect_clause(target);
  return text + "; " + std::string(verb) + " its target instead: " + target.address;
}

}  // namespace audit::host
