/*
 * Registers the launcher's typeface for this process and finds fonts for drawing text into
 * pictures. Registration records what succeeded, so that its undoing reverses just that. Picture
 * fonts go another way: a family name gives candidate file names, these are searched for in the
 * font folders, and the first that loads gives the QFont. Both ways guard their shared state with
 * a mutex of their own.
 */
#include "window/typeface.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include <QFontDatabase>
#include <QRawFont>

#include "core/asset_file.h"
#include "platform/private_fonts.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// What register_private_fonts registered, for its undoing.
struct RegisteredTypeface {
  std::mutex mutex;
  // Set once registration was tried, even if both steps failed; empty means there is nothing to
  // undo.
  std::optional<fs::path> file;
  bool with_system = false;
  // Qt's id for the font; -1, which is also what Qt returns on failure, means not registered with
  // it.
  int qt_id = -1;
};

RegisteredTypeface& registered_typeface() {
  static RegisteredTypeface r;
  return r;
}

}  // namespace

void register_private_fonts() {
  auto file = asset_file(TYPEFACE_FILE);
  if (!file) return;
  auto& r = registered_typeface();
  std::lock_guard lock(r.mutex);
  r.file = *file;
  r.with_system = platform::register_private_font(*file);
  r.qt_id = QFontDatabase::addApplicationFont(QString::fromStdString(u8str(*file)));
}

void unregister_private_fonts() {
  auto& r = registered_typeface();
  std::lock_guard lock(r.mutex);
  // Makes a second call, or one without a registration before it, do nothing.
  if (!r.file) return;
  if (r.qt_id >= 0) QFontDatabase::removeApplicationFont(r.qt_id);
  if (r.with_system) platform::unregister_private_font(*r.file);
  // Back to the initial state, so that a later registration starts afresh.
  r.file.reset();
  r.with_system = false;
  r.qt_id = -1;
}

std::vector<std::string> image_font_files(const std::string& family) {
  // In order of preference, the bold file first for Cambria and Georgia. Some names are listed in
  // both cases because the search compares them exactly, which matters on case-sensitive file
  // systems.
  static const std::map<std::string, std::vector<std::string>> FONT_FILE_CANDIDATES = {
      {"Engravers MT", {"ENGR.TTF", "engr.ttf", "Engravers MT.ttf"}},
      {"Algerian", {"ALGER.TTF", "alger.ttf"}},
      {"Copperplate Gothic Bold", {"COPRGTB.TTF", "coprgtb.ttf"}},
      {"Cambria", {"cambriab.ttf", "cambria.ttc"}},
      {"Georgia", {"georgiab.ttf", "georgia.ttf"}},
  };
  std::vector<std::string> files;
  // An unknown family adds nothing here and gets "arial.ttf" alone; "Georgia" gives georgiab.ttf,
  // georgia.ttf, arial.ttf.
  if (auto it = FONT_FILE_CANDIDATES.find(family); it != FONT_FILE_CANDIDATES.end()) files = it->second;
  files.push_back("arial.ttf");
  return files;
}

std::vector<fs::path> system_font_dirs() {
#ifdef _WIN32
  const char* windir = std::getenv("WINDIR");
  // An unset or empty WINDIR falls back to the usual folder.
  return {fs::path(windir && *windir ? windir : "C:\\Windows") / "Fonts"};
#else
  std::vector<fs::path> dirs;
  // The user's own folders go first, so a font there wins over a system-wide file of the same
  // name; without HOME they are left out.
  if (const char* home = std::getenv("HOME"); home && *home) {
    dirs.push_back(fs::path(home) / ".local/share/fonts");
    dirs.push_back(fs::path(home) / ".fonts");
  }
  dirs.push_back("/usr/local/share/fonts");
  dirs.push_back("/usr/share/fonts");
  return dirs;
#endif
}

namespace {

// Exact file name, in the folder or below it.
std::optional<fs::path> find_font_file(const fs::path& dir, const std::string& name) {
  // The error_code overloads keep a missing or unreadable folder from throwing: the walk ends and
  // the result is nullopt.
  std::error_code ec;
  const fs::path direct = dir / u8path(name);
  // Tried first, as it spares walking the whole tree.
  if (fs::is_regular_file(direct, ec)) return direct;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (u8str(it->path().filename()) == name && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

// Loading a file registers it once per process; the family name is remembered.
std::optional<QString> family_of_file(const fs::path& file) {
  static std::mutex mutex;
  static std::map<fs::path, QString> loaded;
  // Held across the registration too, so two threads asking for the same file cannot both register
  // it.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(file); it != loaded.end()) return it->second;
  const int id = QFontDatabase::addApplicationFont(QString::fromStdString(u8str(file)));
  // Failures are not remembered, so a later call tries the file again.
  if (id < 0) return std::nullopt;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return std::nullopt;
  loaded[file] = families.front();
  return families.front();
}

}  // namespace

QFont load_image_font(const std::string& family, int pixel_size, const std::vector<fs::path>& font_dirs) {
  // Names outside, folders inside: a preferred name in the last folder beats a later name in the
  // first. For Cambria, cambriab.ttf in /usr/share/fonts wins over arial.ttf in ~/.fonts.
  for (const auto& name : image_font_files(family)) {
    for (const auto& dir : font_dirs) {
      auto file = find_font_file(dir, name);
      if (!file) continue;
      // A file that is found but does not load is passed over, and the search goes on with the
      // next folder.
      if (auto loaded_family = family_of_file(*file)) {
        QFont font(*loaded_family);
        font.setPixelSize(pixel_size);
        // A family may be registered from several files (regular and bold): ask for this one.
        const QRawFont raw(QString::fromStdString(u8str(*file)), pixel_size);
        if (raw.isValid()) {
          font.setWeight(static_cast<QFont::Weight>(raw.weight()));
          font.setStyle(raw.style());
        }
        return font;
      }
    }
  }
  QFont font;
  font.setPixelSize(pixel_size);
  return font;
}

}  // namespace tarvsd
