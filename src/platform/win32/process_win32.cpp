#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <stdexcept>

#include "platform/process.h"
#include "platform/utf8_path.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {

struct Process::Impl {
  HANDLE process = nullptr;
};

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_;
};

std::wstring upper(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return s;
}

// Name of an environment entry; entries such as "=C:=C:\x" keep their leading '='.
std::wstring entry_name(const std::wstring& entry) {
  const size_t eq = entry.find(L'=', 1);
  return eq == std::wstring::npos ? entry : entry.substr(0, eq);
}

// The launcher's environment with `extra` added or replacing variables of the same name
// (names compare without regard to case, as Windows does), sorted as CreateProcessW wants.
std::wstring environment_block(const std::map<std::string, std::string>& extra) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> replaced;
  for (const auto& [k, v] : extra) replaced.push_back(upper(win32::widen(k)));
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      if (std::find(replaced.begin(), replaced.end(), upper(entry_name(entry))) == replaced.end())
        entries.push_back(std::move(entry));
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [k, v] : extra) entries.push_back(win32::widen(k) + L"=" + win32::widen(v));
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(entry_name(a)) < upper(entry_name(b));
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// A bare name ("tasklist", "cmd") is searched for as the system does; a path is taken as is.
std::wstring application_name(const std::filesystem::path& program) {
  return program.has_parent_path() ? std::filesystem::path(program).make_preferred().wstring() : std::wstring();
}

std::string start_error(const std::filesystem::path& program) {
  return win32::last_error_message() + ": '" + u8str(program) + "'";
}

}  // namespace

namespace {

// One job for every process that ends with the launcher: the system closes its handle when
// the launcher ends, however it ends, and the job's processes go with it.
HANDLE kill_on_close_job() {
  static const HANDLE job = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (!h) return HANDLE{};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(h);
      return HANDLE{};
    }
    return h;
  }();
  return job;
}

}  // namespace

std::shared_ptr<Process> Process::start(const ProcessOptions& options) {
  const std::wstring app = application_name(options.program);
  const std::wstring program = std::filesystem::path(options.program).make_preferred().wstring();
  std::wstring cmd =
      win32::command_line(options.arg0 && !app.empty() ? win32::widen(*options.arg0) : program, options.args);
  const std::wstring env = environment_block(options.extra_env);
  const std::wstring cwd = options.working_dir.empty()
                               ? std::wstring()
                               : std::filesystem::path(options.working_dir).make_preferred().wstring();
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.no_window) flags |= CREATE_NO_WINDOW;
  if (options.detached) flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  // Put in the job before it runs a single instruction of its own.
  const HANDLE job = options.dies_with_parent ? kill_on_close_job() : HANDLE{};
  if (job) flags |= CREATE_SUSPENDED;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags,
                      const_cast<wchar_t*>(env.c_str()), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    throw std::runtime_error(start_error(options.program));
  if (job) {
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
      const std::string error = start_error(options.program);
      TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      throw std::runtime_error(error);
    }
    ResumeThread(pi.hThread);
  }
  CloseHandle(pi.hThread);
  std::shared_ptr<Process> p(new Process());
  p->pid_ = static_cast<long>(pi.dwProcessId);
  p->impl_ = std::make_unique<Impl>();
  p->impl_->process = pi.hProcess;
  return p;
}

Process::~Process() {
  if (impl_ && impl_->process) CloseHandle(impl_->process);
}

std::optional<ExitCode> Process::poll() {
  std::lock_guard lock(mutex_);
  if (exit_code_) return exit_code_;
  if (WaitForSingleObject(impl_->process, 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    exit_code_ = GetExitCodeProcess(impl_->process, &code) ? static_cast<ExitCode>(code) : -1;
  }
  return exit_code_;
}

std::optional<ExitCode> Process::wait_for(std::chrono::milliseconds timeout) {
  // The handle lives as long as this object, so any number of threads may wait on it.
  const auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
  WaitForSingleObject(impl_->process, static_cast<DWORD>(ms));
  return poll();
}

ExitCode Process::wait() {
  WaitForSingleObject(impl_->process, INFINITE);
  return poll().value_or(-1);
}

void Process::terminate() {
  if (poll()) return;
  TerminateProcess(impl_->process, 1);
}

namespace {

// Reads the child's output through an overlapped pipe so that the time-out also covers a
// child (or a grandchild holding the pipe) that never closes it.
struct CapturePipe {
  Handle read;
  Handle write;  // inheritable, for the child
};

bool make_capture_pipe(CapturePipe& pipe) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\tarvsd-capture-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64());
  pipe.read.reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr));
  if (!pipe.read) return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  pipe.write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(pipe.write);
}

// Reads until the child closes the pipe or the deadline passes; false on time-out.
bool read_until_closed(HANDLE pipe, std::string& out, ULONGLONG deadline) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  char buf[4096];
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ResetEvent(event.get());
    DWORD got = 0;
    if (ReadFile(pipe, buf, sizeof buf, &got, &ov)) {
      out.append(buf, got);
      continue;
    }
    if (GetLastError() != ERROR_IO_PENDING) return true;  // ERROR_BROKEN_PIPE: all written
    if (WaitForSingleObject(event.get(), static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &ov);
      if (GetOverlappedResult(pipe, &ov, &got, TRUE)) out.append(buf, got);
      return false;
    }
    if (!GetOverlappedResult(pipe, &ov, &got, FALSE)) return true;
    out.append(buf, got);
  }
}

}  // namespace

CapturedRun run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout) {
  CapturedRun result;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(timeout.count(), 0));
  CapturePipe pipe;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  if (!make_capture_pipe(pipe) || !null_in) {
    result.error = win32::last_error_message();
    return result;
  }

  // Only these two handles reach the child, so a capture running on another thread at
  // the same time never holds our pipe open.
  HANDLE inherit[] = {pipe.write.get(), null_in.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_mem(list_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_mem.data());
  const bool have_list =
      list_size && InitializeProcThreadAttributeList(attrs, 1, 0, &list_size) &&
      UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = have_list ? sizeof si : sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.get();
  si.StartupInfo.hStdOutput = pipe.write.get();
  si.StartupInfo.hStdError = pipe.write.get();
  si.lpAttributeList = have_list ? attrs : nullptr;

  const std::wstring app = application_name(program);
  std::wstring cmd = win32::command_line(std::filesystem::path(program).make_preferred().wstring(), args);
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (have_list) flags |= EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                                 nullptr, nullptr, &si.StartupInfo, &pi);
  if (!ok) result.error = start_error(program);
  if (have_list) DeleteProcThreadAttributeList(attrs);
  pipe.write.reset();  // the child holds the only write end now: its exit ends our reads
  null_in.reset();
  if (!ok) return result;
  CloseHandle(pi.hThread);
  Handle child(pi.hProcess);
  result.started = true;

  bool finished = read_until_closed(pipe.read.get(), result.output, deadline);
  if (finished) {
    const ULONGLONG now = GetTickCount64();
    finished =
        WaitForSingleObject(child.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) == WAIT_OBJECT_0;
  }
  if (!finished) {
    result.timed_out = true;
    result.error = "timed out";
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), 5000);
  }
  DWORD code = 0;
  if (GetExitCodeProcess(child.get(), &code) && code != STILL_ACTIVE) result.exit_code = static_cast<ExitCode>(code);
  return result;
}

bool process_running(long pid) {
  if (pid <= 0) return false;
  Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // Access denied: it exists, but runs as another user or elevated.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process stays openable while someone holds a handle to it.
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

void terminate_process(long pid) {
  if (pid <= 0) return;
  Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  if (process) TerminateProcess(process.get(), 1);
}

}  // namespace tarvsd::platform
