#pragma once
// Files carried inside the packaged launcher and written out at start.
#include <filesystem>
#include <span>
#include <string_view>

namespace tarvsd {

struct EmbeddedFile {
  std::string_view path;  // relative, "/"-separated
  std::string_view bytes;
};

// Writes every file below `dir`, creating folders as needed; an existing file is replaced
// whole. Every path goes through safe_join. Throws std::runtime_error naming the first file
// that is refused or cannot be written.
void unpack_embedded_files(std::span<const EmbeddedFile> files, const std::filesystem::path& dir);

// The launcher's own asset files. Defined by the table that the build generates from
// assets/, which only the packaged launcher (and the test of that table) links.
std::span<const EmbeddedFile> embedded_launcher_assets();

}  // namespace tarvsd
