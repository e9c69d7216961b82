/*
 * Reads, lists and writes registry strings under the current user's or the machine's root,
 * converting between the callers' narrow strings and the wide ones Windows takes. Reading treats
 * failure as absence, giving nullopt or an empty list, while writing throws with the system's
 * message. Keys are opened per call and the one shared object holds no state.
 */
#include <windows.h>

#include <stdexcept>

#include "platform/registry.h"
#include "platform/win32/wide_string.h"

namespace tarvsd::platform {
namespace {

HKEY root_of(Hive hive) { return hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

class Win32Registry : public Registry {
 public:
  // A missing key, a missing value, denied access and a value of another type such as a DWORD all
  // give nullopt.
  std::optional<std::string> read_string(Hive hive, const std::string& key, const std::string& name) const override {
    const std::wstring wkey = win32::widen(key);
    const std::wstring wname = win32::widen(name);
    // The value may grow between the size query and the read: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD bytes = 0;
      LSTATUS rc = RegGetValueW(root_of(hive), wkey.c_str(), wname.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
      if (rc != ERROR_SUCCESS) return std::nullopt;
      // Sizes are in bytes and include the terminator: "abc" reports 8, so the buffer gets 5
      // characters; the read reports 8 again, the resize leaves 4 and the trim leaves 3.
      std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
      bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
      rc = RegGetValueW(root_of(hive), wkey.c_str(), wname.c_str(), RRF_RT_REG_SZ, nullptr, buf.data(), &bytes);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return std::nullopt;
      // RegGetValueW null-terminates; the count includes that terminator.
      buf.resize(bytes / sizeof(wchar_t));
      while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
      return win32::narrow(buf);
    }
    return std::nullopt;
  }

  std::vector<std::string> subkeys(Hive hive, const std::string& key) const override {
    std::vector<std::string> out;
    HKEY hk = nullptr;
    if (RegOpenKeyExW(root_of(hive), win32::widen(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &hk) !=
        ERROR_SUCCESS)
      return out;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];  // a key name has at most 255 characters
      // Reset in every round, because the call takes the buffer's capacity here and overwrites it
      // with the name's length without terminator.
      DWORD len = static_cast<DWORD>(std::size(name));
      const LSTATUS rc = RegEnumKeyExW(hk, index, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (rc != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key went away
      out.push_back(win32::narrow(std::wstring_view(name, len)));
    }
    RegCloseKey(hk);
    return out;
  }

  // Creates the key if it is missing and replaces an existing value of that name, whatever its
  // type.
  void set_string(Hive hive, const std::string& key, const std::string& name, const std::string& data) override {
    HKEY hk = nullptr;
    LSTATUS rc = RegCreateKeyExW(root_of(hive), win32::widen(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, &hk, nullptr);
    if (rc != ERROR_SUCCESS) throw std::runtime_error(win32::system_message(static_cast<unsigned long>(rc)));
    const std::wstring wdata = win32::widen(data);
    // The size must count the terminator in bytes: "abc" is stored as 8.
    rc = RegSetValueExW(hk, win32::widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wdata.c_str()),
                        static_cast<DWORD>((wdata.size() + 1) * sizeof(wchar_t)));
    // Closed before rc is checked, so the throw below does not leak the key.
    RegCloseKey(hk);
    if (rc != ERROR_SUCCESS) throw std::runtime_error(win32::system_message(static_cast<unsigned long>(rc)));
  }
};

}  // namespace

Registry& system_registry() {
  static Win32Registry registry;
  return registry;
}

}  // namespace tarvsd::platform
