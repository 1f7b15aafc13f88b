#include "pageProbe/metatypes.h"

namespace audit {

void register_signal_types() {
  // Registered under the names the signals are declared with, so that
  // queued delivery and QSignalSpy know them.
  qRegisterMetaType<ResultDict>("audit::ResultDict");
  qRegisterMetaType<TextList>("audit::TextList");
  qRegisterMetaType<Bolds>("audit::Bolds");
  qRegisterMetaType<Images>("audit::Images");
  qRegisterMetaType<HeaderMap>("audit::HeaderMap");
}

}  // namespace audit
