#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/tls_trust.h"

namespace tarvsd::platform {

bool tls_uses_native_store() { return false; }

void tls_add_ca_file(void* tls_context, const std::string& pem_file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(tls_context));
  // An unreadable bundle leaves the system's certificates alone in charge.
  (void)X509_STORE_load_locations(store, pem_file.c_str(), nullptr);
}

}  // namespace tarvsd::platform
