/*
 * Lists no certificate files, as Schannel trusts Windows' own certificate store.
 */
#include "platform/ca_store.h"

namespace tarvsd::platform {

std::vector<std::filesystem::path> system_ca_files() { return {}; }

}  // namespace tarvsd::platform
