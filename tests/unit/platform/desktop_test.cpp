#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/elevation.h"
#include "platform/private_fonts.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/window_automation.h"
#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

using namespace std::chrono_literals;

TEST(ShellTest, WebAddressesAreHttpOrHttpsWithAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://tarvesh.example/download?v=35", true},
      {"HTTP://127.0.0.1:8765/download.txt", true},
      {"https://user@tarvesh.example/", true},
      {"file:///C:/Windows/System32/cmd.exe", false},
      {"\\\\server\\share\\x.exe", false},
      {"//server/share/x.exe", false},
      {"http:\\\\server\\share", false},
      {"https://server\\share", false},
      {"smb://server/share", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://:443/", false},
      {"https://exa mple.org/", false},
      {"https://example.org/\n", false},
      {"httpx://example.com", false},
      // A quote would close the address's argument and let the rest pass as others.
      {"https://example.org/\" --ProfileDirectory=\"x", false},
      {"https://example.org/a\"b", false},
      {"", false},
  };
  for (const auto& [url, web] : cases) EXPECT_EQ(is_web_address(url), web) << url;
}

#ifdef _WIN32
constexpr const char* kStartWindowTitle = "Mount&Blade Warband";

TEST(ShellTest, OnlyWebAddressesAreOpened) {
  // Anything else handed to the shell's "open" could start a program or open a file.
  for (const char* url : {"C:\\Windows\\System32\\cmd.exe", "cmd.exe", "file:///C:/Windows/System32/cmd.exe",
                          "javascript:alert(1)", "\\\\server\\share\\x.exe", "", "httpx://example.com"})
    EXPECT_FALSE(open_url(url)) << url;
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(DesktopTest, PrivateFontAndAdministratorTest) {
  test::ScratchDir dir;
  const auto font = dir.path() / "unpacked" / "test_font.ttf";
  std::filesystem::create_directories(font.parent_path());
  std::filesystem::copy_file(executable_path().parent_path() / "test_font.ttf", font);
  EXPECT_TRUE(register_private_font(font));
  EXPECT_FALSE(register_private_font(font.parent_path() / "missing.ttf"));
  // Unregistered, the font lets go of its file: the run's folder can go. (Wine neither
  // holds the file nor undoes a registration: its RemoveFontResourceExW always fails.)
  const bool unregistered = unregister_private_font(font);
  if (!under_wine()) {
    EXPECT_TRUE(unregistered);
    EXPECT_FALSE(unregister_private_font(font)) << "it was registered once";
  }
  std::error_code ec;
  std::filesystem::remove_all(font.parent_path(), ec);
  EXPECT_FALSE(ec) << ec.message();
  // Wine runs every program as an administrator.
  if (under_wine()) EXPECT_TRUE(is_user_admin());
}

TEST(DesktopTest, ElevatedRestartPassesEachArgumentWhole) {
  if (!under_wine()) GTEST_SKIP() << "would show the elevation prompt";
  test::ScratchDir dir;
  const auto report = dir.path() / "elevated.bin";
  // Letters outside the ANSI code page survive: the copy reads its wide command line.
  const std::vector<std::string> args = {"Tarvesh Drovane", "say \"hi\"", "C:\\Games\\", "Drovanë ☃"};
  std::vector<std::string> full = {"report", u8str(report), "TARVSD_NONE"};
  full.insert(full.end(), args.begin(), args.end());
  ASSERT_TRUE(relaunch_elevated(test::helper_exe(), full));
  std::string bytes;
  for (int i = 0; i < 300 && (bytes = test::read_file(report)).empty(); ++i) std::this_thread::sleep_for(100ms);
  std::vector<std::string> fields;
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  ASSERT_EQ(fields.size(), args.size() + 2) << bytes;
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()), args);
}

// A window of this very process, pumped on its own thread, that counts the Enter presses.
class OwnWindow {
 public:
  OwnWindow(const std::string& title, bool visible) {
    std::promise<HWND> made;
    auto ready = made.get_future();
    thread_ = std::thread([this, title, visible, &made] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &OwnWindow::proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"TarvsdOwnTestWindow";
      RegisterClassW(&wc);  // a second window finds the class already there
      HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u8path(title).wstring().c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 320,
                                  200, nullptr, nullptr, wc.hInstance, nullptr);
      if (!hwnd) {
        made.set_value(nullptr);
        return;
      }
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&enters_));
      if (visible) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
      made.set_value(hwnd);
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    });
    hwnd_ = ready.get();
  }
  ~OwnWindow() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  bool created() const { return hwnd_ != nullptr; }
  // Posts a marker behind whatever was posted before and waits until the window reaches it.
  int enters() {
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (PostMessageW(hwnd_, WM_APP, 0, reinterpret_cast<LPARAM>(reached))) WaitForSingleObject(reached, 10000);
    CloseHandle(reached);
    return enters_.load();
  }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* count = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_KEYUP && wp == VK_RETURN && count) ++*count;
    if (msg == WM_APP) SetEvent(reinterpret_cast<HANDLE>(lp));
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  std::atomic<int> enters_{0};
  std::thread thread_;
  HWND hwnd_ = nullptr;
};

TEST(WindowAutomationTest, EnterGoesOnlyToTheVisibleExactlyTitledWindowOfThatProcess) {
  OwnWindow same_title(kStartWindowTitle, true);
  OwnWindow hidden("Hidden Start Window", false);
  ASSERT_TRUE(same_title.created() && hidden.created());

  auto game = Process::start({.program = test::helper_exe(), .args = {"window", kStartWindowTitle, "30000"}});
  bool posted = false;
  for (int i = 0; i < 200 && !posted && !game->poll(); ++i) {
    posted = post_enter_to_window(game->pid(), kStartWindowTitle);
    if (!posted) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(posted);
  EXPECT_EQ(game->wait_for(30s), 42) << "the helper's window did not receive Enter";
  game->terminate();
  EXPECT_EQ(same_title.enters(), 0) << "a same-titled window of another process was pressed";

  // In this process: a title must match exactly and a hidden window is never chosen.
  const long self = static_cast<long>(GetCurrentProcessId());
  for (const char* title : {"Mount&Blade", "mount&blade warband", "Mount&Blade Warband ", "Hidden Start Window"})
    EXPECT_FALSE(post_enter_to_window(self, title)) << title;
  EXPECT_EQ(same_title.enters(), 0);
  EXPECT_TRUE(post_enter_to_window(self, kStartWindowTitle));
  EXPECT_EQ(same_title.enters(), 1);
}
#endif

}  // namespace
}  // namespace tarvsd::platform
