#pragma once
// Everything the server status view and the main menu's online indicator show, computed
// from the last server list received: texts, the order of the rows and their colours. The
// view only lays these out.
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace tarvsd {

// Colours of the view.
inline constexpr const char* SERVERS_BACKGROUND = "#12100a";
inline constexpr const char* SERVERS_TEXT = "#efe2c1";
inline constexpr const char* SERVERS_MUTED = "#9a8a68";
inline constexpr const char* SERVERS_GOLD = "#a08038";
inline constexpr const char* SERVERS_HOVER = "#ffe9a8";
inline constexpr const char* SERVERS_FONT_FAMILY = "Georgia";
// Widths, in characters, of the display-name and raw-name fields of a row.
inline constexpr int SERVER_NAME_FIELD_CHARS = 12;
inline constexpr int SERVER_RAW_NAME_FIELD_CHARS = 20;

inline constexpr const char* SERVERS_TITLE = "Server Status";
inline constexpr const char* SERVERS_BACK = "\u2039  Back";
inline constexpr const char* SERVERS_REFRESH = "Refresh";

struct OnlineIndicator {
  std::string text;  // empty: nothing shown
  std::string colour;
};

struct ServerRowTexts {
  std::string dot_colour;
  std::string display_name;  // "Siege" for "Tarvesh_Siege"
  std::string raw_name;
  std::string map;
  std::string count_text;  // "4 / 60", "empty" or "maintenance"
  std::string count_colour;
};

struct ServerStatusTexts {
  std::string subtitle;
  std::string total_line;
  std::vector<ServerRowTexts> rows;  // in display order
};

// Players on all servers, those under maintenance included; 0 without a list, and 0 when
// a row cannot be summed.
long long total_online(const std::optional<Json>& servers);

OnlineIndicator online_indicator(const std::optional<Json>& servers);

// `website_host` follows "live · " in the subtitle.
ServerStatusTexts server_status_view(const std::optional<Json>& servers, const std::string& website_host);

// "Tarvesh_Ranked_1" -> "Ranked 1": every "Tarvesh_" removed, "_" shown as a blank.
std::string server_row_label(const std::string& raw_name);

// Host name of the deployment's website.
std::string website_host();

// The window's last list: absent until a poll succeeds; a failed poll keeps what was there.
struct ServerListState {
  std::optional<Json> data;
  void take(std::optional<Json> result) {
    if (result) data = std::move(result);
  }
  OnlineIndicator indicator() const { return online_indicator(data); }
  ServerStatusTexts view() const { return server_status_view(data, website_host()); }
};

}  // namespace tarvsd
