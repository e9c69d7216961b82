#pragma once
// What the TLS library under libcurl trusts. Off Windows that is OpenSSL with the system's
// certificates (or, where the system has none, the launcher's own bundle). Windows' libcurl
// uses Schannel, which trusts Windows' certificate store.
#include <string>

namespace tarvsd::platform {

// True where libcurl is to be told to trust the system's store (CURLSSLOPT_NATIVE_CA).
bool tls_uses_native_store();

}  // namespace tarvsd::platform
