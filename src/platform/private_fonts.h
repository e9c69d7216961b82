#pragma once
#include <filesystem>

namespace tarvsd::platform {

// Registers a font file for this process alone (AddFontResourceExW with FR_PRIVATE).
// Off Windows nothing is needed beyond the toolkit's own registration: returns true.
bool register_private_font(const std::filesystem::path& font_file);
// Ends that registration (RemoveFontResourceExW). Windows keeps a registered font's file
// open until then, so its folder cannot be removed before. True elsewhere.
bool unregister_private_font(const std::filesystem::path& font_file);

}  // namespace tarvsd::platform
