#include "platform/tls_trust.h"

namespace tarvsd::platform {

// libcurl's compiled-in CA file means nothing on a player's PC: Schannel checks against
// Windows' own store, which Windows keeps current.
bool tls_uses_native_store() { return true; }

}  // namespace tarvsd::platform
