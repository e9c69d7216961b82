#include "platform/wine_server.h"

namespace tarvsd::platform {

// Wine prefixes are a matter of the systems Wine runs on.
bool wine_server_answers(const std::filesystem::path&) { return false; }

}  // namespace tarvsd::platform
