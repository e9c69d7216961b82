#pragma once
// The two backend requests for the player's characters. Both carry the backend token,
// which never reaches a log line, a trace or an error text. Failures become an empty
// answer and a console trace line; nothing is thrown.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvsd {

// The fields of one character's player line ("/user/agent/load/", query token, name and,
// when not empty, guid); nothing when the answer is empty or the request failed.
std::optional<std::vector<std::string>> fetch_backend_character(const std::string& name, const std::string& guid = "");

// The names of the account's characters in the backend's order ("/user/agent/characters/",
// query token and guid). Empty without a request when `guid` is empty; empty on failure.
std::vector<std::string> fetch_character_names(const std::string& guid);

// The names of a characters answer (bytes as received): a JSON object whose "names" is an
// array; an empty body counts as "{}". Elements whose text is blank are dropped. Throws
// std::invalid_argument for a body that is not such an object.
std::vector<std::string> parse_character_names(std::string_view body);

}  // namespace tarvsd
