#pragma once
// What the marketplace view shows, fixed: texts, colours, fonts and layout sizes. The Qt
// view lays these out; nothing here needs the window toolkit.
namespace tarvsd {

inline constexpr const char* MARKET_TITLE = "Marketplace";
inline constexpr const char* MARKET_SUBTITLE_PREFIX = "live prices \u00b7 ";
inline constexpr const char* MARKET_BACK = "\u2039  Back";
inline constexpr const char* MARKET_LOADING = "Loading marketplace\u2026";
inline constexpr const char* MARKET_FAILED = "Couldn't reach the marketplace (are you online?).";
inline constexpr const char* MARKET_OTHER_CATEGORY = "Other";
inline constexpr const char* MARKET_USER_AGENT = "TarvsLauncher";

inline constexpr const char* MARKET_FONT = "Georgia";
inline constexpr const char* MARKET_BG = "#1b1208";
inline constexpr const char* MARKET_TILE_BG = "#241a10";
inline constexpr const char* MARKET_TEXT = "#efe2c1";
inline constexpr const char* MARKET_MUTED = "#9a8a68";
inline constexpr const char* MARKET_GOLD = "#a08038";
inline constexpr const char* MARKET_HOVER = "#ffe9a8";
inline constexpr const char* MARKET_TAB_TEXT = "#cbb88a";
inline constexpr const char* MARKET_TAB_BG = "#241a10";
inline constexpr const char* MARKET_TAB_SELECTED_TEXT = "#ffe9a8";
inline constexpr const char* MARKET_TAB_SELECTED_BG = "#3a2c16";
inline constexpr const char* MARKET_TILE_BORDER = "#3a2c16";

// The panel covers the whole window.
inline constexpr int MARKET_PANEL_WIDTH = 1200;
inline constexpr int MARKET_PANEL_HEIGHT = 600;

// Header row: title (22 pt bold, gold), subtitle 14 px to its right (10 pt italic, muted),
// Back at the right (14 pt bold, gold, hover colour under the pointer).
inline constexpr int MARKET_HEADER_SIDE = 20;
inline constexpr int MARKET_HEADER_ABOVE = 16;
inline constexpr int MARKET_HEADER_BELOW = 6;
inline constexpr int MARKET_SUBTITLE_GAP = 14;
inline constexpr int MARKET_TITLE_PT = 22;
inline constexpr int MARKET_SUBTITLE_PT = 10;
inline constexpr int MARKET_BACK_PT = 14;

// Tab row and tabs (10 pt bold, 8 px inner padding at the sides, 3 px above and below,
// 2 px apart on each side, lined up from the left).
inline constexpr int MARKET_TABS_SIDE = 20;
inline constexpr int MARKET_TABS_BELOW = 8;
inline constexpr int MARKET_TAB_PT = 10;
inline constexpr int MARKET_TAB_PAD_X = 8;
inline constexpr int MARKET_TAB_PAD_Y = 3;
inline constexpr int MARKET_TAB_GAP = 2;

// Body: the scrolling list area with its margins; the status text with 50 px above and below.
inline constexpr int MARKET_BODY_MARGIN = 12;
// Its scroll bar in the view's colours: a tile-coloured track, a muted handle that turns
// gold under the pointer, no arrow buttons.
inline constexpr const char* MARKET_SCROLL_TRACK = MARKET_TILE_BG;
inline constexpr const char* MARKET_SCROLL_HANDLE = MARKET_MUTED;
inline constexpr const char* MARKET_SCROLL_HANDLE_HOVER = MARKET_GOLD;
inline constexpr int MARKET_SCROLL_WIDTH = 12;
inline constexpr int MARKET_SCROLL_HANDLE_MIN = 30;
inline constexpr int MARKET_STATUS_PT = 14;
inline constexpr int MARKET_STATUS_PAD = 50;

// Grid of tiles: 5 columns sharing the width, 4 px around the grid, 5 px around each tile,
// a 1 px border, 6 px inner padding at the sides and 8 px above and below.
inline constexpr int MARKET_COLUMNS = 5;
inline constexpr int MARKET_GRID_PAD = 4;
inline constexpr int MARKET_TILE_PAD = 5;
inline constexpr int MARKET_TILE_BORDER_WIDTH = 1;
inline constexpr int MARKET_TILE_INNER_X = 6;
inline constexpr int MARKET_TILE_INNER_Y = 8;
// A picture box of exactly 60 x 60 holding a picture of at most 58 x 58, centred.
inline constexpr int MARKET_PICTURE_BOX = 60;
inline constexpr int MARKET_THUMBNAIL = 58;
// Item name: 10 pt, wrapped at 190 px, 4 px above it. Price: 11 pt bold, gold.
inline constexpr int MARKET_NAME_PT = 10;
inline constexpr int MARKET_NAME_WRAP = 190;
inline constexpr int MARKET_NAME_ABOVE = 4;
inline constexpr int MARKET_PRICE_PT = 11;

// Picture downloads running at once.
inline constexpr int MARKET_MAX_DOWNLOADS = 8;

}  // namespace tarvsd
