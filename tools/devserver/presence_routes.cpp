/*
 * Serves a server list and a lookup by GUID from two JSON files, and can write samples of both.
 * Each handler keeps its own copy of the folder path and opens its file anew for every request, so
 * no state is shared between requests and an edited file shows at the next one.
 */
#include "presence_routes.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace tarvsd::devserver {
namespace fs = std::filesystem;
namespace {

// False means the file could not be opened. An empty file succeeds with empty text.
bool read_text(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("not found", "text/plain");
}

}  // namespace

void register_presence_routes(httplib::Server& server, const fs::path& data) {
  server.Get("/api/servers/public/", [data](const httplib::Request&, httplib::Response& res) {
    std::string body;
    if (!read_text(data / "servers.json", body)) return not_found(res);
    res.set_content(body, "application/json");
  });
  server.Get("/api/presence/where/", [data](const httplib::Request& req, httplib::Response& res) {
    std::string text;
    if (!read_text(data / "presence_where.json", text)) return not_found(res);
    // Parsing without exceptions: malformed text gives a discarded value, which is no object, so
    // the answer falls back to the null server instead of failing the request.
    const auto table = nlohmann::json::parse(text, nullptr, false);
    // A request without the parameter yields an empty string, which is looked up like any other
    // key.
    const std::string guid = req.get_param_value("guid");
    nlohmann::json record = {{"server", nullptr}};
    // The record replaces the default as a whole, so further fields in the file reach the client
    // too.
    if (table.is_object() && table.contains(guid)) record = table[guid];
    res.set_content(record.dump(), "application/json");
  });
}

// Overwrites both files, so manual edits are lost when the sample is written again.
void write_presence_sample(const fs::path& data) {
  fs::create_directories(data);
  const nlohmann::json servers = nlohmann::json::array({
      {{"name", "Tarvesh_Battle"}, {"map", "Snowy Village"}, {"online_count", 14}, {"max_agents", 60}},
      {{"name", "Tarvesh_Siege"}, {"map", "Castle Siege"}, {"online_count", 22}, {"max_agents", 64}},
      {{"name", "Tarvesh_Invasion"}, {"map", "Ruined Fort"}, {"online_count", 5}, {"max_agents", 32}},
      {{"name", "Tarvesh_Deathmatch"}, {"map", "Arena"}, {"online_count", 0}, {"max_agents", 40}},
      {{"name", "Tarvesh_Captain"}, {"map", "Field by the River"}, {"online_count", 0}, {"max_agents", 40}},
      {{"name", "Tarvesh_Duels"}, {"map", "Training Grounds"}, {"online_count", 2}, {"max_agents", 20}},
      {{"name", "Tarvesh_Citadel"}, {"map", "Citadel"}, {"online_count", 0}, {"max_agents", 60}, {"maintenance", true}},
  });
  std::ofstream(data / "servers.json", std::ios::binary | std::ios::trunc) << servers.dump(2) << "\n";
  // The key equals SAMPLE_GUID of the character routes, which lets the sample account be found on
  // a server; the server name also occurs in the list above.
  const nlohmann::json where = {{"1234567", {{"server", "Tarvesh_Siege"}}}};
  std::ofstream(data / "presence_where.json", std::ios::binary | std::ios::trunc) << where.dump(2) << "\n";
}

}  // namespace tarvsd::devserver
