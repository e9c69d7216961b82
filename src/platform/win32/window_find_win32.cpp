/*
 * Tells whether a process shows a top-level window with an exact title. EnumWindows hands over the
 * windows one by one to visit, which returns TRUE to go on past a hidden, foreign, untitled or
 * differently named one and stores the first match in the caller's Search.
 */
#include <windows.h>

#include <string>

#include "platform/window_automation.h"

namespace tarvsd::platform {
namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the length is passed in, no terminator is counted: the two
  // UTF-8 bytes of é give 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

struct Search {
  DWORD pid;
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM lparam) {
  auto* s = reinterpret_cast<Search*>(lparam);
  if (!IsWindowVisible(hwnd)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != s->pid) return TRUE;
  int len = GetWindowTextLengthW(hwnd);
  if (len <= 0) return TRUE;
  std::wstring text(static_cast<size_t>(len) + 1, L'\0');
  int got = GetWindowTextW(hwnd, text.data(), len + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (text != s->title) return TRUE;
  s->found = hwnd;
  return FALSE;  // first match ends the enumeration
}

}  // namespace

bool find_visible_window(long pid, const std::string& title) {
  Search s{static_cast<DWORD>(pid), widen(title)};
  EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
  return s.found != nullptr;
}

bool window_automation_supported() { return true; }

}  // namespace tarvsd::platform
