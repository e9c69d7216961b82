#include "core/settings.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/app_environment.h"

namespace tarvsd {
namespace {

std::recursive_mutex g_settings_mutex;

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::optional<Json> parse_object(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

std::string settings_text(const Json& settings) { return settings.dump(2, ' ', true); }

Json load_config_file(const std::filesystem::path& file) {
  try {
    auto text = read_file(file);
    if (!text) return Json::object();
    if (auto j = parse_object(*text)) return *j;
  } catch (...) {
  }
  return Json::object();
}

void save_config_file(const std::filesystem::path& file, const Json& settings) {
  try {
    std::lock_guard lock(g_settings_mutex);
    std::error_code ec;
    if (auto old = read_file(file); old && !parse_object(*old)) {
      auto aside = file;
      aside += ".bad";
      std::filesystem::copy_file(file, aside, std::filesystem::copy_options::overwrite_existing, ec);
    }
    auto tmp = file;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) return;
      const std::string text = settings_text(settings);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.close();
      if (!out) {
        std::filesystem::remove(tmp, ec);
        return;
      }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) std::filesystem::remove(tmp, ec);
  } catch (...) {
  }
}

void update_config_file(const std::filesystem::path& file, const std::function<void(Json&)>& change) {
  std::lock_guard lock(g_settings_mutex);
  Json settings = load_config_file(file);
  change(settings);
  save_config_file(file, settings);
}

Json load_config() { return load_config_file(app_environment().settings_path()); }
void save_config(const Json& settings) { save_config_file(app_environment().settings_path(), settings); }
void update_config(const std::function<void(Json&)>& change) {
  update_config_file(app_environment().settings_path(), change);
}

}  // namespace tarvsd
