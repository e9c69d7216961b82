#include "core/settings.h"

#include <mutex>
#include <optional>
#include <system_error>

#include "core/app_environment.h"
#include "core/file_io.h"
#include "core/json_parse.h"

namespace tarvsd {
namespace {

std::recursive_mutex g_settings_mutex;

std::optional<Json> parse_object(const std::string& text) {
  auto j = parse_json(text, "settings file");
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

std::string settings_text(const Json& settings) { return settings.dump(2, ' ', true); }

// Throws std::filesystem_error when the file cannot be written.
void write_config_file(const std::filesystem::path& file, const Json& settings) {
  std::lock_guard lock(g_settings_mutex);
  std::error_code ec;
  if (auto old = read_whole_file(file); old && !parse_object(*old)) {
    auto aside = file;
    aside += ".bad";
    std::filesystem::copy_file(file, aside, std::filesystem::copy_options::overwrite_existing, ec);
  }
  write_file_atomically(file, settings_text(settings));
}

void save_config_file(const std::filesystem::path& file, const Json& settings) {
  try {
    write_config_file(file, settings);
  } catch (...) {
  }
}

}  // namespace

Json load_config_file(const std::filesystem::path& file) {
  try {
    auto text = read_whole_file(file);
    if (!text) return Json::object();
    if (auto j = parse_object(*text)) return *j;
  } catch (...) {
  }
  return Json::object();
}

void update_config_file(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
  std::lock_guard lock(g_settings_mutex);
  Json settings = load_config_file(file);
  change(settings);
  save_config_file(file, settings);
}

void update_config_file_or_throw(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
  std::lock_guard lock(g_settings_mutex);
  Json settings = load_config_file(file);
  change(settings);
  write_config_file(file, settings);
}

void change_config_file(const std::filesystem::path& file, const std::function<bool(Json&)>& change) {
  std::lock_guard lock(g_settings_mutex);
  Json settings = Json::object();
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || ec) {
    auto text = read_whole_file(file);
    if (!text)
      throw std::filesystem::filesystem_error("cannot read settings", file,
                                              ec ? ec : std::make_error_code(std::errc::io_error));
    if (auto j = parse_object(*text)) settings = std::move(*j);
  }
  if (!change(settings)) return;
  write_config_file(file, settings);
}

Json load_config() { return load_config_file(app_environment().settings_path()); }
void update_config(const std::function<void(Json&)>& change) {
  update_config_file(app_environment().settings_path(), change);
}

}  // namespace tarvsd
