#include <gtest/gtest.h>

#include "platform/window_automation.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvsd::platform {
namespace {

#ifdef _WIN32
// A visible window of this process with the game's start-window title is found for this
// process only, and only by its exact title.
TEST(WindowAutomationTest, FindsOnlyTheOwnVisibleWindowWithTheExactTitle) {
  ASSERT_TRUE(window_automation_supported());
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TarvsdTestWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Mount&Blade Warband", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
  if (!hwnd) GTEST_SKIP() << "no window station (error " << GetLastError() << ")";
  const long self = static_cast<long>(GetCurrentProcessId());
  EXPECT_FALSE(find_visible_window(self, "Mount&Blade Warband"));  // not shown yet
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  EXPECT_TRUE(find_visible_window(self, "Mount&Blade Warband"));
  EXPECT_FALSE(find_visible_window(self, "Mount&Blade Warband WSE2"));
  EXPECT_FALSE(find_visible_window(self + 4, "Mount&Blade Warband"));
  DestroyWindow(hwnd);
}
#endif

}  // namespace
}  // namespace tarvsd::platform
