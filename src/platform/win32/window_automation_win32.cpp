/*
 * Finds a window by process id and exact title and can post an Enter key press to it. EnumWindows
 * calls visit window by window; a Search on find_window's stack carries the wanted values in and
 * the match out, null when nothing fits.
 */
#include <windows.h>

#include "platform/win32/wide_string.h"
#include "platform/window_automation.h"

namespace tarvsd::platform {
namespace {

struct Search {
  DWORD pid;
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  if (!IsWindowVisible(hwnd)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != s->pid) return TRUE;
  const int len = GetWindowTextLengthW(hwnd);
  if (len <= 0) return TRUE;
  // One more place for the terminator GetWindowTextW writes; the resize below cuts the padding,
  // which would spoil the comparison.
  std::wstring text(static_cast<size_t>(len) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), len + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  if (text != s->title) return TRUE;
  s->found = hwnd;
  return FALSE;  // the first match ends the enumeration
}

HWND find_window(long pid, const std::string& title) {
  Search s{static_cast<DWORD>(pid), win32::widen(title)};
  EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace

bool find_visible_window(long pid, const std::string& title) { return find_window(pid, title) != nullptr; }

bool window_automation_supported() { return true; }

void allow_foreground_for(long pid) { AllowSetForegroundWindow(static_cast<DWORD>(pid)); }

bool post_enter_to_window(long pid, const std::string& title) {
  HWND hwnd = find_window(pid, title);
  if (!hwnd) return false;
  // Posted messages only join a queue: true means both were queued, not that the window has acted
  // on them.
  const bool down = PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  const bool up = PostMessageW(hwnd, WM_KEYUP, VK_RETURN, 0);
  return down && up;
}

}  // namespace tarvsd::platform
