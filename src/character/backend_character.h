#pragma once
// The two backend requests for the player's characters. Both carry the backend token,
// which never reaches a log line, a trace or an error text. Failures become an empty
// answer and a console trace line; nothing is thrown.
#include <chrono>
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

// The two requests apart from what is made of their answers, for answers asked ahead
// (character/character_requests.h): the body, or the failure's text.
struct BackendAnswer {
  std::optional<std::string> body;
  std::string error;
  bool unreached = false;  // no answer came back at all (refused, timed out)
};
// `deadline`: the request has ended by then (the network wait of a Play click).
using BackendDeadline = std::optional<std::chrono::steady_clock::time_point>;
BackendAnswer request_backend_character(const std::string& name, const std::string& guid,
                                        BackendDeadline deadline = {});
BackendAnswer request_character_names(const std::string& guid, BackendDeadline deadline = {});
// What fetch_backend_character and fetch_character_names make of an answer, console
// trace of a failure included.
std::optional<std::vector<std::string>> backend_character_from(const BackendAnswer& answer);
std::vector<std::string> character_names_from(const BackendAnswer& answer);

// The names of a characters answer (bytes as received): a JSON object whose "names" is an
// array; an empty body counts as "{}". Elements whose text is blank are dropped. Throws
// std::invalid_argument for a body that is not such an object.
std::vector<std::string> parse_character_names(std::string_view body);

}  // namespace tarvsd
