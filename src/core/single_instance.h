#pragma once
// One launcher per player. The first launcher holds a lock file and watches a requests
// folder; a later start leaves a request there, which asks it to bring its window forward,
// and ends once the request is taken. Before the launcher starts a copy of itself (the
// elevated restart, the start after a self-update) it leaves a handover note with its
// process id: a start that finds the lock held by the launcher that wrote the note waits
// for the lock instead, since that launcher is about to end. The copy's command line stays
// as it was.
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd {

// The lock and requests folder of one player: the OS user and the settings folder. Two launchers
// that share a settings folder race on the same settings and game files; copies with
// settings of their own (sandboxes, tests) do not block each other.
std::string instance_key(const std::string& user_id, const std::filesystem::path& settings_dir);

struct InstanceNames {
  std::filesystem::path lock_file;
  std::filesystem::path requests_dir;   // a file appearing here asks for the window
  std::filesystem::path handover_file;  // the process id of a launcher that a copy replaces
  // After a self-update the old build waits for the new one: it notes its process id in
  // `update_pending_file`; the new build renames that note to `update_up_file` once its
  // window is up. Whoever moves the note first decides: the old build taking it back means
  // the new build came too late and ends.
  std::filesystem::path update_pending_file;
  std::filesystem::path update_up_file;
};
// In the user's private run-time folder (platform::user_runtime_dir). All empty, and a log
// line, when there is none to be had: never in a folder others can write.
InstanceNames instance_names(const std::filesystem::path& settings_dir);

// The running launcher is about to start the copy that takes its place: notes its process
// id. Failures are ignored (the copy then asks this launcher for its window and ends).
void announce_handover(const InstanceNames& names);
// The copy did not start: the note goes.
void withdraw_handover(const InstanceNames& names);
// Whether the launcher with process id `holder` left a handover note.
bool handover_announced(const InstanceNames& names, long holder);

// The old build, before it starts the new one: notes its process id (an "up" word left by an
// earlier update goes first). Throws std::filesystem_error when the note cannot be written.
void announce_update_start(const InstanceNames& names);
// The new build: whether the launcher with process id `holder` waits for it to come up.
bool update_start_awaited(const InstanceNames& names, long holder);
// The new build, its window up: says so. False when the old build no longer waits (it took
// its note back): this build must end.
bool confirm_update_start(const InstanceNames& names);
// The old build: whether the new one said it is up (the word is taken away when it did).
bool take_update_confirmation(const InstanceNames& names);
// The old build, done waiting: takes its note back. True when that settled it (the new build
// had not said it is up); false when the new build had said so first.
bool withdraw_update_start(const InstanceNames& names);

}  // namespace tarvsd
