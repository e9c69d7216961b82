#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd::platform {

// An environment variable as UTF-8; nothing when it is unset.
std::optional<std::string> env_var(const std::string& name);
// The user's home folder (USERPROFILE on Windows, HOME elsewhere).
std::filesystem::path home_dir();
// Full path of the running executable.
std::filesystem::path executable_path();
// The arguments the program was started with, after its own name, in UTF-8. On Windows
// they are split from the wide command line: `argv` holds them in the ANSI code page there,
// which loses every letter outside it.
std::vector<std::string> program_arguments(int argc, char** argv);
// Creates a new folder under the system's temporary folder that only the current user can
// open, named `prefix`, this process's id, "-" and a unique ending (so a leftover tells
// whose it was). Throws std::runtime_error when none can be made.
std::filesystem::path make_private_temp_dir(const std::string& prefix);
// Names the calling thread for debuggers (15 characters kept off Windows).
void set_thread_name(const std::string& name);
// Id of the running process (Discord ties an activity to it).
long current_process_id();
// What program file names end with: ".exe" on Windows, nothing elsewhere.
const char* program_suffix();
// Who runs this process, as the system names the account: the user's SID on Windows, the
// numeric user id elsewhere.
std::string current_user_id();
// A folder for this user's run-time files (locks) that no other user can write, checked at
// every call: XDG_RUNTIME_DIR when it is a folder of the user's that others cannot write, else
// "tarvsd-launcher" under the user's cache folder (XDG_CACHE_HOME or ~/.cache; the local
// application data folder on Windows), made for the user alone (0700) when missing. Throws
// std::runtime_error when that folder is a link, belongs to someone else or others may
// write to it.
std::filesystem::path user_runtime_dir();
// A program without a console of its own (the Windows GUI build) writes its standard output
// and error to the console it was started from, if any; elsewhere nothing changes.
void attach_parent_console();
// Whether file names that differ only in letter case name the same file (Windows).
bool file_names_ignore_case();

}  // namespace tarvsd::platform
