#pragma once
// What the TLS library under libcurl trusts. Off Windows that is OpenSSL: it starts from the
// system's certificates and can take the launcher's own bundle besides. Windows' libcurl
// uses Schannel, which trusts Windows' certificate store and has no context to add to.
#include <string>

namespace tarvsd::platform {

// True where libcurl is to be told to trust the system's store (CURLSSLOPT_NATIVE_CA).
bool tls_uses_native_store();
// Adds the PEM certificates of `pem_file` to the store of the TLS context that libcurl hands
// its CURLOPT_SSL_CTX_FUNCTION (an OpenSSL SSL_CTX). An unreadable file adds nothing. Never
// called on Windows.
void tls_add_ca_file(void* tls_context, const std::string& pem_file);

}  // namespace tarvsd::platform
