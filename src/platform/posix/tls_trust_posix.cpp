/*
 * Constant answer for POSIX: libcurl is not told to use a native store.
 */
#include "platform/tls_trust.h"

namespace tarvsd::platform {

bool tls_uses_native_store() { return false; }

}  // namespace tarvsd::platform
