#pragma once
// The launcher's own typeface and the fonts it draws pictures with.
#include <filesystem>
#include <string>
#include <vector>

#include <QFont>
#include <QString>

namespace tarvsd {

inline constexpr const char* TYPEFACE_FILE = "PlayfairDisplaySC-Regular.ttf";

// Makes the launcher's typeface usable by this process alone: Qt's application fonts, plus
// the OS's private registration on Windows. Needs the QApplication; call it before the
// window chooses its fonts. Failures are ignored.
void register_private_fonts();
// Undoes register_private_fonts, so nothing holds the typeface's file open any more (the
// packaged run removes its folder at the end). Call it once no window is left.
void unregister_private_fonts();

// Font file names tried for a family when drawing into pictures; "arial.ttf" comes last.
std::vector<std::string> image_font_files(const std::string& family);
// Folders bare font file names are looked up in: the Windows font folder there, the
// usual font folders elsewhere.
std::vector<std::filesystem::path> system_font_dirs();
// A font for drawing text into pictures at `pixel_size`: the first of the family's files
// that loads from `font_dirs`, else the toolkit's default font. Never fails.
QFont load_image_font(const std::string& family, int pixel_size,
                      const std::vector<std::filesystem::path>& font_dirs = system_font_dirs());

}  // namespace tarvsd
