#pragma once
// Child processes: start with an argument list, working folder, environment and flags;
// poll, wait, exit code, terminate; run a program and capture its text output.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd::platform {

// A process's exit code. Windows codes are unsigned 32-bit values (an access violation ends
// a program with 0xC0000005, 3221225477), which an int would show as a negative number;
// elsewhere a program ended by a signal reads as minus the signal's number.
using ExitCode = std::int64_t;

struct ProcessOptions {
  std::filesystem::path program;  // executable to start
  std::vector<std::string> args;  // arguments after the program name
  // The name the program is told it was started as (argv[0], the command line's first
  // token); the program's path when unset. Used only with a program given by its path.
  std::optional<std::string> arg0;
  std::filesystem::path working_dir;  // empty: the caller's
  // Variables added to (or replacing those of) the launcher's own environment.
  std::map<std::string, std::string> extra_env;
  bool no_window = false;  // Windows CREATE_NO_WINDOW: no console opens
  bool detached = false;   // not a child of ours: never waited for
  // Ends when the launcher ends, however it ends (a kill included): a parent-death signal
  // on Linux, a job object that kills its processes when the launcher's handle goes on
  // Windows. On Linux the signal follows the thread that starts it: start it from the
  // window's thread, which lives as long as the process.
  bool dies_with_parent = false;
};

// A started process. Safe to share between threads (the font waiter and the watchers
// look at the same game process).
class Process {
 public:
  // Throws std::runtime_error whose message is the operating system's.
  static std::shared_ptr<Process> start(const ProcessOptions& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  long pid() const { return pid_; }
  // Exit code once the process has ended, nothing while it runs.
  std::optional<ExitCode> poll();
  // Blocks until it ends; returns the exit code.
  ExitCode wait();
  // Waits at most `timeout`; nothing when it still runs.
  std::optional<ExitCode> wait_for(std::chrono::milliseconds timeout);
  // Ends the process; an ended process is left alone.
  void terminate();

 private:
  Process() = default;
  struct Impl;
  long pid_ = 0;
  std::unique_ptr<Impl> impl_;
  std::mutex mutex_;
  std::optional<ExitCode> exit_code_;
};

struct CapturedRun {
  bool started = false;    // false: the program could not be run (see error)
  bool timed_out = false;  // it was ended after the time-out
  ExitCode exit_code = -1;
  std::string output;  // standard output and error, as text
  std::string error;
};

// Runs a program without a window and collects its output; never hangs past `timeout`.
CapturedRun run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout);

// Whether a process with this id runs now (a process of another user counts too).
bool process_running(long pid);

// Asks a process that is not the launcher's child (a game Steam started) to end.
void terminate_process(long pid);

}  // namespace tarvsd::platform
