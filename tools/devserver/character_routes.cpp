/*
 * Answers two GET routes about characters from a JSON file and produces sample content for that
 * file and for a troops file. Each request reads the JSON again, so an edit takes effect without a
 * restart, and then checks the token before anything else is looked up. The sample writer stores
 * its fresh token in the same file, which is where the routes find it when they were registered
 * without one.
 */
#include "character_routes.h"

#include <fstream>
#include <random>

#include "core/file_io.h"

namespace tarvsd::devserver {
namespace fs = std::filesystem;
namespace {

fs::path data_file(const fs::path& data_dir) { return data_dir / "agent" / "characters.json"; }

// A missing file, broken JSON and a top level that is not an object all end as an empty object.
// With the last argument false, parse returns a discarded value instead of throwing, and
// is_object() is false for that.
nlohmann::json load_data(const fs::path& data_dir) {
  auto text = read_whole_file(data_file(data_dir));
  if (!text) return nlohmann::json::object();
  auto j = nlohmann::json::parse(*text, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

// A token given at registration wins over the one in the file. If both are empty every request is
// refused, including one that sends no token and would otherwise match the empty text.
bool token_ok(const httplib::Request& req, const nlohmann::json& data, const std::string& token) {
  const std::string expected = !token.empty() ? token : data.value("token", std::string());
  return !expected.empty() && req.get_param_value("token") == expected;
}

// The inventory is 64 pairs, of which the first three hold consecutive numbers from items_seed and
// the rest -1: a seed of 10 gives "10 0 11 0 12 0 -1 0" and so on. The name is written twice.
std::string troop_record(const std::string& id, const std::string& name, int items_seed) {
  std::string inventory = " ";
  for (int i = 0; i < 64; ++i) inventory += " " + std::to_string(i < 3 ? items_seed + i : -1) + " 0";
  return id + " " + name + " " + name + " 0 0 0 1 0 0\n" + inventory + " \n  9 9 9 9 1\n 60 60 60 60 60 0 0\n" +
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
         "  0x0000000000000000000000000000000000000000000000000000000000000000 0\n";
}

}  // namespace

void add_character_routes(httplib::Server& server, const fs::path& data_dir, const std::string& token,
                          const std::string& api_prefix) {
  // The handler runs long after this function has returned, so it keeps its own copies of the
  // folder and the token instead of references to the parameters.
  server.Get(api_prefix + "/user/agent/load/", [data_dir, token](const httplib::Request& req, httplib::Response& res) {
    const nlohmann::json data = load_data(data_dir);
    if (!token_ok(req, data, token)) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return;
    }
    const std::string name = req.get_param_value("name");
    const std::string guid = req.get_param_value("guid");
    const nlohmann::json characters = data.value("characters", nlohmann::json::object());
    auto it = characters.find(name);
    const bool known = it != characters.end() && it->is_object();
    // An unknown name and a guid that does not own the character get the same reply: a request
    // with guid 5 receives "|7|0|5" with a normal status. Leaving the guid out skips the ownership
    // test.
    if (!known || (!guid.empty() && it->value("guid", std::string()) != guid)) {
      res.set_content("|7|0|" + guid, "text/plain");
      return;
    }
    res.set_content(it->value("line", std::string()), "text/plain");
  });
  server.Get(api_prefix + "/user/agent/characters/",
             [data_dir, token](const httplib::Request& req, httplib::Response& res) {
               const nlohmann::json data = load_data(data_dir);
               if (!token_ok(req, data, token)) {
                 res.status = 403;
                 res.set_content("forbidden", "text/plain");
                 return;
               }
               const nlohmann::json accounts = data.value("accounts", nlohmann::json::object());
               auto it = accounts.find(req.get_param_value("guid"));
               // An account that is not listed, or whose entry is not an array, gets an empty list
               // and not an error.
               nlohmann::json names = it != accounts.end() && it->is_array() ? *it : nlohmann::json::array();
               res.set_content(nlohmann::json{{"names", names}}.dump(), "application/json");
             });
}

// Builds 40 fields, each with a leading "|", so splitting the line yields an empty piece first. By
// position, 8 and 9 are strength and agility, 28 to 31 the weapons, 32 to 36 head, body, foot,
// gloves and horse. Inserting a field shifts all those after it.
std::string player_line(const std::string& guid, int strength, int agility, const std::vector<int>& weapons, int head,
                        int body, int foot, int gloves, int horse) {
  std::vector<std::string> f = {
      "2", "101", guid, "5000", "0", "0", "12", "7", std::to_string(strength), std::to_string(agility)};
  for (int i = 10; i < 28; ++i) f.push_back(i < 20 ? "3" : "120");
  // There are four weapon fields whatever the size of the vector: a shorter one is filled up with
  // -1, and entries past the fourth are ignored.
  for (int i = 0; i < 4; ++i) f.push_back(std::to_string(i < static_cast<int>(weapons.size()) ? weapons[i] : -1));
  for (int v : {head, body, foot, gloves, horse}) f.push_back(std::to_string(v));
  f.insert(f.end(), {"0", "0", "0"});  // further fields the launcher does not read
  std::string line;
  for (const auto& field : f) line += "|" + field;
  return line;
}

nlohmann::json sample_character_data(const std::string& token) {
  nlohmann::json characters = nlohmann::json::object();
  characters[SAMPLE_CHARACTER] = {{"guid", SAMPLE_GUID},
                                  {"line", player_line(SAMPLE_GUID, 21, 18, {12, 45, -1, -1}, 150, 212, 95, 33, 270)}};
  characters["Lady_Mirela"] = {{"guid", SAMPLE_GUID},
                               {"line", player_line(SAMPLE_GUID, 14, 24, {31, 60, 61, -1}, 140, 190, 88, 30, -1)}};
  // The names listed under the account must equal the keys in characters, as the load route looks
  // them up by name. The inner list of two strings becomes a JSON array, because its elements are
  // not key and value pairs.
  return {
      {"token", token}, {"accounts", {{SAMPLE_GUID, {SAMPLE_CHARACTER, "Lady_Mirela"}}}}, {"characters", characters}};
}

std::string write_sample_characters(const fs::path& data_dir) {
  std::random_device rd;
  std::string token;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < 64; ++i) token += hex[rd() % 16];
  // An output stream does not create missing folders, so they have to exist before the file is
  // opened. Truncating then replaces earlier sample data, and its token with it.
  fs::create_directories(data_file(data_dir).parent_path());
  std::ofstream(data_file(data_dir), std::ios::binary | std::ios::trunc)
      << sample_character_data(token).dump(2) << "\n";
  return token;
}

std::string sample_module_troops() {
  // The 14 on the second line is the number of records that follow, 3 fixed ones and 11 from the
  // loop, and has to change along with them.
  std::string text = "troopsfile version 2\n14\n";
  text += troop_record("trp_player", "Player", 1);
  text += troop_record("trp_multiplayer_profile_troop_male", "multiplayer_profile_troop_male", 1);
  text += troop_record("trp_multiplayer_profile_troop_female", "multiplayer_profile_troop_female", 1);
  for (int i = 1; i <= 11; ++i) {
    const std::string name = "quick_battle_troop_" + std::to_string(i);
    // Steps of ten keep the item numbers apart: troop 1 gets 10 to 12, troop 2 gets 20 to 22, and
    // troop 11 gets 110 to 112.
    text += troop_record("trp_" + name, name, 10 * i);
  }
  return text;
}

}  // namespace tarvsd::devserver
