// Desktop facilities that exist only on Windows: off Windows they answer "not here".
#include <stdexcept>

#include "platform/elevation.h"
#include "platform/private_fonts.h"
#include "platform/process_list.h"
#include "platform/shell.h"
#include "platform/window_automation.h"

namespace tarvsd::platform {

bool post_enter_to_window(long, const std::string&) { return false; }
bool tasklist_has_image(const std::string&) { return false; }
// A definite "no", which a caller can tell from an empty optional.
std::optional<bool> tasklist_image_answer(const std::string&) { return false; }
ImageListing list_image_csv(const std::string&, std::chrono::milliseconds) { return {}; }
bool is_user_admin() { return false; }
bool relaunch_elevated(const std::filesystem::path&, const std::vector<std::string>&) { return false; }
// Unlike its neighbours this reports success though nothing is registered, so a caller that checks
// the result carries on; the removal below matches it.
bool register_private_font(const std::filesystem::path&) { return true; }
bool unregister_private_font(const std::filesystem::path&) { return true; }
// False tells the caller that nothing was opened.
bool open_url(const std::string&) { return false; }
bool show_in_file_manager(const std::filesystem::path&) { return false; }

}  // namespace tarvsd::platform
