#pragma once
#include <filesystem>

namespace tarvsd::platform {

// Registers a font file for this process alone (AddFontResourceExW with FR_PRIVATE).
// Off Windows nothing is needed beyond the toolkit's own registration: returns true.
bool register_private_font(const std::filesystem::path& font_file);

}  // namespace tarvsd::platform
