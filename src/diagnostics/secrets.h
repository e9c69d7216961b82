#pragma once
// What a diagnostics bundle must never carry: the backend token and every player GUID the
// launcher knows, in every form the launcher writes them (as they are, percent-encoded in a
// URL or a form, escaped in JSON, quoted in a log line); and the user's own name in paths.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvsd {

inline constexpr const char* REMOVED = "<removed>";
inline constexpr const char* USER_PLACEHOLDER = "<user>";

// The GUIDs of a settings object: `tarvsd_guid`, `tarvsd_seen_guid` and every `guid` of
// `profile_map`. Empty ones are left out.
std::vector<std::string> settings_guids(const nlohmann::ordered_json& settings);

// The forms of one secret as the launcher may have written it, longest first.
std::vector<std::string> secret_forms(std::string_view secret);

// `text` with every form of every secret replaced by REMOVED. Secrets are taken longest
// first, so one that holds another is removed whole.
std::string remove_secrets(std::string text, const std::vector<std::string>& secrets);

// `text` with the path component `user` (the last part of the user's home folder) replaced
// by USER_PLACEHOLDER wherever it stands between separators (either kind, and escaped
// backslashes as JSON writes them). Nothing changes for an empty name.
std::string hide_user_name(std::string text, std::string_view user);

}  // namespace tarvsd
