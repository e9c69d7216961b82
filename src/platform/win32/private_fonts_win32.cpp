/*
 * Adds a font file for this process alone and removes it again; both calls must pass the same path
 * form and FR_PRIVATE flag, or Windows finds nothing to remove.
 */
#include <windows.h>

#include "platform/private_fonts.h"

namespace tarvsd::platform {

bool register_private_font(const std::filesystem::path& font_file) {
  const std::wstring path = std::filesystem::path(font_file).make_preferred().wstring();
  return AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0;
}

bool unregister_private_font(const std::filesystem::path& font_file) {
  const std::wstring path = std::filesystem::path(font_file).make_preferred().wstring();
  return RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) != FALSE;
}

}  // namespace tarvsd::platform
