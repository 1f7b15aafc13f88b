#include "common/guard.h"

#include <exception>

#include "common/url_split.h"

namespace audit {

std::string current_error_text() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (const std::exception& e) {
    return mask_password(e.what());
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace audit
