#pragma once
// The one guard for relative paths that come from outside (archive entries, manifest keys,
// the shaders manifest, the patch record): both separators are accepted; an absolute path,
// a drive, a ":" anywhere, an empty or ".." component is refused. "." components are
// skipped; one trailing separator (a folder entry of an archive) is allowed. Names Windows
// cannot hold as files are refused on every system, so what lands in a player's folder does
// not depend on where it was unpacked: a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with or without an extension), and a name that ends in a dot or a blank (Windows drops
// those, and "Modules." would then be "Modules").
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvsd {

// root / relative, or nothing when `relative` is unsafe or would leave `root`.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative);

}  // namespace tarvsd
