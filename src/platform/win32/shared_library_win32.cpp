/*
 * Loads the first library in a list that Windows accepts and looks up symbols in it; if none
 * loads, the exception gives each name with its reason.
 */
#include <windows.h>

#include <stdexcept>

#include "platform/shared_library.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {

SharedLibrary SharedLibrary::open(const std::vector<std::string>& names) {
  std::string reasons;
  for (const auto& name : names) {
    if (HMODULE module = LoadLibraryW(win32::widen(name).c_str())) return SharedLibrary(module);
    reasons += (reasons.empty() ? "" : "; ") + name + ": " + win32::system_message(GetLastError());
  }
  throw std::runtime_error(reasons.empty() ? "no library named" : reasons);
}

// Null means either no library or no such symbol.
void* SharedLibrary::find(const char* symbol) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol)) : nullptr;
}

}  // namespace tarvsd::platform
