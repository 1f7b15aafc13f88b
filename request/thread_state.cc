/*
 * Releases the calling thread's OpenSSL per-thread state through OPENSSL_thread_stop.
 */
#include "request/thread_state.h"

#include <openssl/crypto.h>

namespace audit {

void release_thread_network_state() { OPENSSL_thread_stop(); }

}  // namespace audit
