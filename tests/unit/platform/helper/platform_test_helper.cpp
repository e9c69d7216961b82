// A child process for the platform tests: reports what it was started with, exits with a
// chosen code, sleeps, prints to both outputs, or shows a window and reports whether Enter
// reached it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr int kEnterReceived = 42;
constexpr int kNoEnter = 3;

#ifdef _WIN32
int enter_state = 0;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN && wp == VK_RETURN) enter_state = 1;
  if (msg == WM_KEYUP && wp == VK_RETURN && enter_state == 1) PostQuitMessage(kEnterReceived);
  if (msg == WM_TIMER) PostQuitMessage(kNoEnter);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int show_window(const std::string& title, int ms) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TarvsdTestWindow";
  if (!RegisterClassW(&wc)) return 2;
  const std::wstring wtitle = std::filesystem::path(tarvsd::u8path(title)).wstring();
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, wtitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                              nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 2;
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  SetTimer(hwnd, 1, static_cast<UINT>(ms), nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return static_cast<int>(m.wParam);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // The launcher's own way of reading its arguments, so the tests also check that.
  const auto args = tarvsd::platform::program_arguments(argc, argv);
  // Planted under a system program's name beside the program under test: it leaves a note
  // that it ran and claims that everything asked about runs.
  const auto self = tarvsd::platform::executable_path();
  if (self.filename() == "tasklist.exe") {
    std::ofstream(self.parent_path() / "planted-tasklist-ran.txt") << "ran";
    std::printf("tarvsd-not-running.exe  4242 Console  1  1,000 K\n");
    return 0;
  }
  if (args.empty()) return 2;
  const std::string& mode = args[0];
  // strtoul, so Windows codes above INT_MAX (0xC0000005) can be asked for.
  // Starts a sleeping copy of itself that must end with it, reports its id, and sleeps.
  if (mode == "parent" && args.size() > 1) {
    auto child = tarvsd::platform::Process::start(
        {.program = tarvsd::platform::executable_path(), .args = {"sleep", "600000"}, .dies_with_parent = true});
    std::ofstream(tarvsd::u8path(args[1])) << child->pid() << "\n";
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
  }
  if (mode == "exit" && args.size() > 1) return static_cast<int>(std::strtoul(args[1].c_str(), nullptr, 0));
  if (mode == "sleep" && args.size() > 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[1].c_str())));
    return args.size() > 2 ? std::atoi(args[2].c_str()) : 0;
  }
  if (mode == "print" && args.size() > 2) {
    std::fputs(args[1].c_str(), stdout);
    std::fflush(stdout);
    std::fputs(args[2].c_str(), stderr);
    return 0;
  }
  if (mode == "report" && args.size() > 2) {
    // Folder, the named variable and every further argument, each ended by a NUL byte.
    std::ofstream out(tarvsd::u8path(args[1]), std::ios::binary);
    out << tarvsd::u8str(std::filesystem::current_path()) << '\0';
    out << tarvsd::platform::env_var(args[2]).value_or("(unset)") << '\0';
    for (size_t i = 3; i < args.size(); ++i) out << args[i] << '\0';
    return out ? 0 : 2;
  }
#ifdef _WIN32
  if (mode == "window" && args.size() > 2) return show_window(args[1], std::atoi(args[2].c_str()));
#endif
  return 2;
}
