/*
 * Starts child processes, follows them to their exit and captures the output of bounded runs.
 * Process::start goes through posix_spawn, or on Linux through fork and exec when the child must
 * end with its parent; a failed start throws with the system's reason. wait, wait_for and
 * terminate all go through poll, which reaps the child under the mutex and remembers its code. A
 * detached child is reaped by a background thread instead. run_capture stands apart: it spawns,
 * reads and reaps within one call.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace tarvsd::platform {

struct Process::Impl {
  // Set when the background thread reaps the child, so that poll does not compete with it for the
  // exit status.
  bool detached = false;
};

namespace {

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // The extra value wins: the inherited entry is left out here and the new one is added below.
    if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
    env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// The pointers lead into the given strings, which must outlive the result unchanged. exec finds
// the end of the array by the closing null.
std::vector<char*> c_array(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// An exit code stays as it is and a death by signal turns negative: exit(3) gives 3, SIGKILL gives
// -9.
ExitCode decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// The program, its argument list and its environment as exec takes them. Built in place and
// never moved: the arrays point into the strings.
struct ExecArguments {
  explicit ExecArguments(const ProcessOptions& o)
      : program(o.program.string()), search(program.find('/') == std::string::npos) {
    // arg0 counts only for a program given with a slash; one looked up in PATH gets its own name
    // as first argument.
    argv_s.push_back(o.arg0 && !search ? *o.arg0 : program);
    for (const auto& a : o.args) argv_s.push_back(a);
    env_s = merged_environment(o.extra_env);
    argv = c_array(argv_s);
    envp = c_array(env_s);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  std::string program;
  bool search;  // a bare name: looked for in PATH
  std::vector<std::string> argv_s, env_s;
  std::vector<char*> argv, envp;
};

pid_t spawn(const ProcessOptions& o, posix_spawn_file_actions_t* fa, posix_spawnattr_t* attr) {
  ExecArguments e(o);
  const std::string& program = e.program;
  const bool search = e.search;
  auto& argv = e.argv;
  auto& envp = e.envp;
  pid_t pid = 0;
  int rc = search ? posix_spawnp(&pid, program.c_str(), fa, attr, argv.data(), envp.data())
                  : posix_spawn(&pid, program.c_str(), fa, attr, argv.data(), envp.data());
  if (rc != 0) throw std::runtime_error(std::string(std::strerror(rc)) + ": '" + o.program.string() + "'");
  return pid;
}

#ifdef __linux__
// A child that gets SIGTERM when the launcher ends: the parent-death signal is set between
// fork and exec, where posix_spawn has no hook. Only async-signal-safe calls follow the
// fork. An exec that fails sends its errno back through a pipe closed by a good exec.
pid_t spawn_dying_with_parent(const ProcessOptions& o) {
  // Built before the fork, because allocating in the child could hang on a lock another thread
  // held at that moment.
  ExecArguments e(o);
  const std::string& program = e.program;
  const bool search = e.search;
  auto& argv = e.argv;
  auto& envp = e.envp;
  const std::string dir = o.working_dir.string();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error(std::strerror(err));
  }
  if (pid == 0) {
    ::close(report[0]);
    int err = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) err = errno;
    // The launcher may have ended before the signal was set: then nobody would send it.
    if (err == 0 && ::getppid() != parent) ::_exit(0);
    if (err == 0 && !dir.empty() && ::chdir(dir.c_str()) != 0) err = errno;
    if (err == 0) {
      if (search) ::execvpe(program.c_str(), argv.data(), envp.data());
      else ::execve(program.c_str(), argv.data(), envp.data());
      // Reached only when exec failed, since a good exec does not return.
      err = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  // Ends with 0 bytes once exec closes the child's write end, or with an error number. The
  // parent's own write end had to be closed first, or end of file would never come.
  do n = ::read(report[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    // The child failed before running the program and is exiting with 127. It is reaped here
    // because no Process will exist to do it.
    int st;
    ::waitpid(pid, &st, 0);
    throw std::runtime_error(std::string(std::strerror(err)) + ": '" + program + "'");
  }
  return pid;
}
#endif

}  // namespace

std::shared_ptr<Process> Process::start(const ProcessOptions& options) {
  // Checked up front so that the message names the missing folder; a failure in spawn names the
  // program.
  if (!options.working_dir.empty() && !std::filesystem::is_directory(options.working_dir))
    throw std::runtime_error(std::string(std::strerror(ENOENT)) + ": '" + options.working_dir.string() + "'");
#ifdef __linux__
  // With both options set, detached wins and the child takes the posix_spawn way below.
  if (options.dies_with_parent && !options.detached) {
    std::shared_ptr<Process> p(new Process());
    p->pid_ = spawn_dying_with_parent(options);
    p->impl_ = std::make_unique<Impl>();
    return p;
  }
#endif
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (options.detached) {
    // A new session, so the launcher's end or its terminal does not take it along.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  }
  pid_t pid = 0;
  try {
    pid = spawn(options, &fa, &attr);
  } catch (...) {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    throw;
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  std::shared_ptr<Process> p(new Process());
  p->pid_ = pid;
  p->impl_ = std::make_unique<Impl>();
  p->impl_->detached = options.detached;
  if (options.detached) {
    // Reap it in the background so it never lingers as a zombie.
    std::thread([pid] {
      // Only the pid is captured, so this thread may outlive the Process object.
      int st;
      waitpid(pid, &st, 0);
    }).detach();
  }
  return p;
}

// Neither stops nor reaps the child. It stands here because Impl must be complete where it is
// destroyed.
Process::~Process() = default;

std::optional<ExitCode> Process::poll() {
  std::lock_guard lock(mutex_);
  // Once the child is reaped its pid may be given to another process, so a known code is returned
  // without asking the kernel again.
  if (exit_code_) return exit_code_;
  // A detached child has no code to give: wait_for runs to its time-out, and wait is not meant for
  // one.
  if (impl_->detached) return std::nullopt;
  int status = 0;
  pid_t r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  if (r == static_cast<pid_t>(pid_)) exit_code_ = decode_status(status);
  else if (r < 0 && errno == ECHILD) exit_code_ = -1;
  return exit_code_;
}

std::optional<ExitCode> Process::wait_for(std::chrono::milliseconds timeout) {
  // Polling keeps several waiting threads safe: only one of them reaps the child.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto code = poll()) return code;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ExitCode Process::wait() {
  for (;;) {
    if (auto code = poll()) return *code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Process::terminate() {
  // Nothing is sent to a child already reaped here, whose pid may belong to another process by
  // now.
  if (poll()) return;
  ::kill(static_cast<pid_t>(pid_), SIGTERM);
}

// Runs a program with empty input and with output and errors merged into one text. If it cannot
// start, started is left unset and error holds the reason. On a time-out the child is killed, and
// the output read so far is kept.
CapturedRun run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout) {
  CapturedRun result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copies made by dup2 lose close-on-exec, so the child keeps 1 and 2 while the original pipe
  // ends close at exec.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  ProcessOptions o;
  o.program = program;
  o.args = args;
  pid_t pid = 0;
  try {
    pid = spawn(o, &fa, nullptr);
  } catch (const std::exception& e) {
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    close(fds[1]);
    result.error = e.what();
    return result;
  }
  posix_spawn_file_actions_destroy(&fa);
  // Left open, this write end would keep the read below from ever seeing end of file.
  close(fds[1]);
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    int pr = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (pr < 0 && errno == EINTR) continue;
    // 0 is poll's own time-out; the next pass finds no time left and sets timed_out.
    if (pr <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) result.output.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  // A child may close its output and still run: the time-out covers its exit too.
  while (!result.timed_out) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      // -1 when waitpid itself failed and the real status cannot be had.
      result.exit_code = r == pid ? decode_status(status) : -1;
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) result.timed_out = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  result.error = "timed out";
  // Waits without a limit, since SIGKILL cannot be caught, and leaves no zombie. The code is then
  // -9, unless the child ended by itself just before.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = decode_status(status);
  return result;
}

bool process_running(long pid) {
  // kill takes 0 for the caller's own process group and negative numbers for other groups, so
  // neither may reach it.
  if (pid <= 0) return false;
  // Signal 0 only checks: EPERM means it exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void terminate_process(long pid) {
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

}  // namespace tarvsd::platform
