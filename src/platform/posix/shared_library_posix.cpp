#include <dlfcn.h>

#include <stdexcept>

#include "platform/shared_library.h"

namespace tarvsd::platform {

SharedLibrary SharedLibrary::open(const std::vector<std::string>& names) {
  std::string reasons;
  for (const auto& name : names) {
    // Bound at once: a missing function shows here, not in the middle of a request.
    if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle);
    const char* why = dlerror();
    reasons += (reasons.empty() ? "" : "; ") + std::string(why ? why : name + ": cannot be loaded");
  }
  throw std::runtime_error(reasons.empty() ? "no library named" : reasons);
}

void* SharedLibrary::find(const char* symbol) const { return handle_ ? dlsym(handle_, symbol) : nullptr; }

}  // namespace tarvsd::platform
