#pragma once
// The marketplace's computed texts: tab labels, prices, the subtitle, and the wheel step.
#include <string>
#include <string_view>

#include "core/settings.h"

namespace tarvsd {

// Every letter that follows a letter lower-cased, every other letter upper-cased
// ("one-handed" -> "One-Handed", "2h swords" -> "2H Swords"). Case is known for Latin
// (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic letters; other characters are
// kept and count as non-letters.
std::string title_case(std::string_view text);

// "%s (%d)": the category in title case and its number of items.
std::string tab_label(std::string_view category, std::size_t count);

// "," between groups of three digits of a decimal number text ("-1234567.5" ->
// "-1,234,567.5"); text that is not such a number comes back unchanged.
std::string group_thousands(std::string_view number);

// "%s g" for an item's "price" (nullptr when the key is absent: "0 g"). Whole numbers and
// fractions are grouped; a text holding a decimal number is shown as that number; any
// other value (null, true, a word, a list) is shown as "? g", so its tile is still drawn.
std::string price_text(const Json* price);

// "live prices · " followed by the host of the website URL (nothing after it when the
// URL has no host).
std::string market_subtitle(const std::string& website_url);

// Scroll units for a wheel event's delta: delta / 120, negated, truncated toward zero.
int wheel_scroll_units(int wheel_delta);

}  // namespace tarvsd
