/*
 * Turns the last server list into finished texts and colours for the status view and the menu
 * indicator. Both take their total from total_online, so they agree on whether anyone is playing.
 * The view then sorts pointers to the rows and converts each one with row_view, which replaces
 * missing or unreadable members with defaults. No state is kept here, and the same list gives the
 * same texts.
 */
#include "servers/server_status_view.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "net/deployment.h"
#include "net/url.h"
#include "servers/server_rows.h"

namespace tarvsd {
namespace {

constexpr const char* INDICATOR_GREEN = "#7fd18a";
constexpr const char* INDICATOR_IDLE = "#c8b790";

constexpr const char* MAINTENANCE_COLOUR = "#d79a3a";
constexpr const char* ONLINE_DOT = "#5fd06a";
constexpr const char* ONLINE_COUNT = "#8fe39a";
constexpr const char* EMPTY_DOT = "#6a6250";

// `from` must not be empty, or the search would never end. The position moves past the inserted
// text, so a replacement is not searched again.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

ServerRowTexts row_view(const Json& row) {
  ServerRowTexts v;
  v.raw_name = row_text(row, "name").value_or("?");
  v.display_name = server_row_label(v.raw_name);
  v.map = row_text(row, "map").value_or("");
  const long long online = row_integer(row, "online_count").value_or(0);
  // Maintenance comes before the count: a row with 5 players under maintenance shows
  // "maintenance", though total_online still adds the 5.
  if (row_flag(row, "maintenance")) {
    v.dot_colour = MAINTENANCE_COLOUR;
    v.count_text = "maintenance";
    v.count_colour = MAINTENANCE_COLOUR;
  } else if (online > 0) {
    v.dot_colour = ONLINE_DOT;
    // fmt formats by the argument's own type, so "%d" is right for a long long here and for size()
    // below.
    v.count_text = fmt::sprintf("%d / %d", online, row_integer(row, "max_agents").value_or(0));
    v.count_colour = ONLINE_COUNT;
  } else {
    v.dot_colour = EMPTY_DOT;
    v.count_text = "empty";
    v.count_colour = SERVERS_MUTED;
  }
  return v;
}

}  // namespace

long long total_online(const std::optional<Json>& servers) {
  if (!servers || !servers->is_array()) return 0;
  long long total = 0;
  for (const auto& row : *servers) {
    auto n = row_integer(row, "online_count");
    // One unreadable count voids the whole sum: 4, "x" and 10 give 0, not 14. A missing count is
    // read as 0 and does no harm.
    if (!n) return 0;
    // The counts come from the backend: a sum past the integer range cannot be shown either.
    if (__builtin_add_overflow(total, *n, &total)) return 0;
  }
  return total;
}

OnlineIndicator online_indicator(const std::optional<Json>& servers) {
  // Without a list the text is empty and the indicator stays hidden; a list with nobody online
  // still shows the invitation.
  if (!servers) return {"", INDICATOR_GREEN};
  const long long total = total_online(servers);
  if (total > 0) return {fmt::sprintf("\u25cf %d playing now  \u203a", total), INDICATOR_GREEN};
  return {"\u25cf find our servers  \u203a", INDICATOR_IDLE};
}

std::string server_row_label(const std::string& raw_name) {
  std::string label = raw_name;
  // The prefix has to go before underscores become blanks, or it would no longer be found.
  replace_all(label, "Tarvesh_", "");
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

ServerStatusTexts server_status_view(const std::optional<Json>& servers, const std::string& host) {
  ServerStatusTexts view;
  if (!servers || !servers->is_array()) {
    view.subtitle = "couldn't reach backend \u2014 retrying\u2026";
    view.total_line = "Waiting for a connection\u2026";
    return view;
  }
  view.subtitle = "live \u00b7 " + host;
  // A row that is not an object makes the total 0, so whenever the total is positive size() equals
  // the number of rows shown.
  const long long total = total_online(servers);
  if (total > 0)
    view.total_line =
        fmt::sprintf("%d player%s online right now across %d servers", total, total == 1 ? "" : "s", servers->size());
  else view.total_line = "No one's online this moment \u2014 hop in and start a match!";

  // Rows that are not objects have nothing to show; the others keep the backend's order
  // within one position.
  std::vector<const Json*> rows;
  // The pointers lead into `servers`, which must stay unchanged until the rows are built.
  for (const auto& row : *servers)
    if (row.is_object()) rows.push_back(&row);
  // Unlisted names share position 99, so only a stable sort keeps them in the order received.
  // Siege, "Foo", Battle, "Bar" becomes Battle, Siege, "Foo", "Bar".
  std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
    return server_order_position(row_text(*a, "name").value_or("")) <
           server_order_position(row_text(*b, "name").value_or(""));
  });
  for (const Json* row : rows) view.rows.push_back(row_view(*row));
  return view;
}

std::string website_host() {
  // A website URL that cannot be split gives an empty host, and the subtitle then ends after its
  // dot.
  auto parts = split_url(deployment().WEBSITE_URL);
  return parts ? parts->host : std::string();
}

}  // namespace tarvsd
