#pragma once
// The launcher's own file names, fixed values and environment variable names.

namespace tarvsd {

inline constexpr int LAUNCHER_VERSION = 34;

inline constexpr const char* USER_DIR_NAME = "TarveshDrovane";
inline constexpr const char* SETTINGS_FILE = "launcher_config.json";
inline constexpr const char* LOG_FILE = "tarvsd_launcher_log.txt";
inline constexpr const char* DEPLOYMENT_FILE = "deployment.json";
// The darkened menu background kept between runs, in the settings folder.
inline constexpr const char* MENU_BG_CACHE_FILE = "tarvsd_menu_bg_cache.bin";

inline constexpr const char* DEFAULT_USER_AGENT = "TarvsDrovaneLauncher";

inline constexpr const char* TRACE_TAG = "[tarvsd]";
inline constexpr const char* PRESENCE_TRACE_TAG = "[tarvsd-presence]";

// Read only by the presence sidecar.
inline constexpr const char* ENV_BACKEND_URL = "TARVSD_BACKEND_URL";
inline constexpr const char* ENV_CONFIG_PATH = "TARVSD_CONFIG_PATH";

}  // namespace tarvsd
