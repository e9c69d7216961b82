#pragma once
// The stand-in backend's character routes, under <api_prefix>/user/agent/:
//   load/?token=&name=[&guid=]    one character's player line ("|2|..."), a guest line
//                                 ("|7|0|<guid>") for an unknown name or a GUID that is not
//                                 the character's
//   characters/?token=&guid=      {"names": [...]} of an account ([] for an unknown one)
// A request without the expected token is answered 403. The data is read at every request
// from <data>/agent/characters.json:
//   {"token": "<64 hex>", "accounts": {"<guid>": ["name", ...]},
//    "characters": {"<name>": {"guid": "<guid>", "line": "|2|..."}}}
#include <httplib.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvsd::devserver {

// `token`, when not empty, is expected instead of the data file's.
void add_character_routes(httplib::Server& server, const std::filesystem::path& data_dir, const std::string& token = "",
                          const std::string& api_prefix = "/api");

// A player line of 40 fields with the given attributes and items (-1: none).
std::string player_line(const std::string& guid, int strength, int agility, const std::vector<int>& weapons, int head,
                        int body, int foot, int gloves, int horse);

// Sample data: one account, GUID SAMPLE_GUID, with two characters (SAMPLE_CHARACTER first).
inline constexpr const char* SAMPLE_GUID = "1234567";
inline constexpr const char* SAMPLE_CHARACTER = "Sir_Aldric";
nlohmann::json sample_character_data(const std::string& token);
// Writes <data>/agent/characters.json with a new random token; returns the token.
std::string write_sample_characters(const std::filesystem::path& data_dir);

// A troops.txt for the sample module (LF lines) with both profile troops and the eleven
// character troops, so the launcher has records to dress.
std::string sample_module_troops();

}  // namespace tarvsd::devserver
