/*
 * Takes secrets and the user's name out of text by plain substring search, so it works on any text
 * without parsing it. Each secret is first expanded into the spellings it may have, and each
 * spelling is then replaced in turn. If the launcher starts writing secrets in another encoding,
 * that form has to be added to secret_forms. The user's name is handled apart, since it may be an
 * ordinary word and is matched only as a path component.
 */
#include "diagnostics/secrets.h"

#include <algorithm>
#include <cctype>

#include "net/url.h"

namespace tarvsd {

namespace {

// Empty strings and other types are ignored. The number 12345 becomes "12345", the digits to look
// for in the file's text.
void add_guid(std::vector<std::string>& out, const nlohmann::ordered_json& value) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) out.push_back(value.get<std::string>());
  // A hand-kept file may hold a number.
  else if (value.is_number()) out.push_back(value.dump());
}

// JSON's escaping of a string's inside, with and without non-ASCII as \u escapes.
std::string json_inside(std::string_view text, bool ascii) {
  // The replace handler puts U+FFFD for invalid UTF-8, where the default one would throw.
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
  // Drops the surrounding quotes that dump always writes for a string, so two characters are there
  // to remove.
  return quoted.substr(1, quoted.size() - 2);
}

// Turns "%2F" into "%2f" and leaves other letters alone. The loop bound guarantees two characters
// after each '%' it looks at.
std::string lower_hex_escapes(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == '%')
      for (std::size_t j = i + 1; j <= i + 2; ++j)
        text[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[j])));
  return text;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::vector<std::string> settings_guids(const nlohmann::ordered_json& settings) {
  std::vector<std::string> out;
  if (!settings.is_object()) return out;
  for (const char* key : {"tarvsd_guid", "tarvsd_seen_guid"})
    if (settings.contains(key)) add_guid(out, settings[key]);
  if (settings.contains("profile_map") && settings["profile_map"].is_object())
    for (const auto& [slot, entry] : settings["profile_map"].items())
      if (entry.is_object() && entry.contains("guid")) add_guid(out, entry["guid"]);
  return out;
}

std::vector<std::string> secret_forms(std::string_view secret) {
  const std::string raw(secret);
  std::string form = form_encode({{"", raw}}).substr(1);  // the value of "=value"
  std::string path = quote_path(raw);
  std::vector<std::string> forms{raw,
                                 form,
                                 lower_hex_escapes(form),
                                 path,
                                 lower_hex_escapes(path),
                                 json_inside(raw, true),
                                 json_inside(raw, false)};
  // A log line's quoted form doubles backslashes, also those of a JSON escape.
  for (std::size_t i = 0, n = forms.size(); i < n; ++i) {
    // The count n was fixed before the loop, so forms appended here are not doubled again. A raw
    // a\b gives a\\b, and its JSON form a\\b gives a\\\\b.
    std::string doubled = forms[i];
    replace_all(doubled, "\\", "\\\\");
    forms.push_back(doubled);
  }
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // A secret of plain letters and digits has fourteen equal forms, which shrink to one here.
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

std::string remove_secrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<std::string> forms;
  for (const auto& secret : secrets)
    if (!secret.empty())
      for (auto& f : secret_forms(secret)) forms.push_back(std::move(f));
  // Each secret's forms are sorted among themselves only, so the joined list is sorted again. With
  // "abc" and "abcdef", taking "abc" first would leave "<removed>def".
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& f : forms) replace_all(text, f, REMOVED);
  return text;
}

std::string hide_user_name(std::string text, std::string_view user) {
  if (user.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool after_separator = i > 0 && is_separator(text[i - 1]);
    // For the user "ann", "/home/ann/x" becomes "/home/<user>/x", while "/home/anna" and a bare
    // "ann" in a sentence stay as they are.
    if (after_separator && text.compare(i, user.size(), user) == 0) {
      const std::size_t end = i + user.size();
      // The name ends the component: a separator, the end, or what ends a path in text.
      if (end == text.size() || is_separator(text[end]) ||
          std::string_view("\"' \n\r\t,;)]}").find(text[end]) != std::string_view::npos) {
        out += USER_PLACEHOLDER;
        i = end;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace tarvsd
