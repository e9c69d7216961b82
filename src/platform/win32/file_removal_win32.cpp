#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "platform/file_removal.h"
#include "platform/win32/file_owner.h"
#include "platform/win32/held_files.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

namespace {

#ifndef FILE_OPEN
constexpr ULONG FILE_OPEN = 0x00000001;
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x00000020;
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG FILE_OPEN_FOR_BACKUP_INTENT = 0x00004000;
#endif

constexpr std::uintmax_t FAILED = static_cast<std::uintmax_t>(-1);
// Passes over a folder that someone keeps filling while it is emptied.
constexpr int EMPTYING_PASSES = 3;

std::error_code system_error(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool is_link(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(attributes); }

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

DWORD access_for(bool folder) { return DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (folder ? FILE_LIST_DIRECTORY : 0); }

// Entry `name` of the folder open at `parent`, opened itself: a link or junction is opened as
// the link (FILE_OPEN_REPARSE_POINT), never as what it points to. Waits out a file another
// program holds for a moment without delete sharing.
DWORD open_in(HANDLE parent, const std::wstring& name, bool folder, Handle& out) {
  return win32::retry_while_held(
      [&]() -> DWORD {
        out.reset();
        UNICODE_STRING text;
        text.Buffer = const_cast<PWSTR>(name.c_str());
        text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            NtCreateFile(out.out(), access_for(folder), &attributes, &io, nullptr, 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                         FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
        if (status >= 0) return ERROR_SUCCESS;
        out.reset();
        return RtlNtStatusToDosError(status);
      },
      win32::sharing_refused);
}

// The names in the folder open at `folder`, with their attributes as listed.
DWORD list_entries(HANDLE folder, std::vector<std::pair<std::wstring, DWORD>>& entries) {
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
    }
    kind = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.emplace_back(name, info->FileAttributes);
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

// Marks the entry open at `entry` for deletion (it goes when the handle closes). A folder
// whose last files another program still holds is not empty yet: that is waited out.
DWORD delete_opened(HANDLE entry, DWORD attributes) {
  return win32::retry_while_held(
      [&]() -> DWORD {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)
                   ? ERROR_SUCCESS
                   : GetLastError();
      },
      [&](DWORD err) { return win32::sharing_refused(err) || (is_folder(attributes) && err == ERROR_DIR_NOT_EMPTY); });
}

std::uintmax_t remove_contents(HANDLE folder, const fs::path& path, std::error_code& ec);

// Removes what is open at `entry` (its listed attributes `listed`): a real folder after
// emptying it through the handle, anything else as itself.
std::uintmax_t remove_opened(HANDLE entry, const fs::path& path, DWORD listed, std::error_code& ec) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(entry, &info)) {
    ec = system_error(GetLastError());
    return FAILED;
  }
  // A link by any account is never entered: the handle's, the listing's and the path's (Wine
  // shows a host's link as a reparse point in some of them only). Asking more can only keep
  // the removal out of more folders.
  DWORD attributes = info.dwFileAttributes | (listed & FILE_ATTRIBUTE_REPARSE_POINT);
  if (const DWORD by_path = GetFileAttributesW(path.c_str()); by_path != INVALID_FILE_ATTRIBUTES)
    attributes |= by_path & FILE_ATTRIBUTE_REPARSE_POINT;
  std::uintmax_t count = 0;
  if (is_folder(attributes)) {
    count = remove_contents(entry, path, ec);
    if (ec) return FAILED;
  }
  const DWORD error = delete_opened(entry, attributes);
  if (error != ERROR_SUCCESS) {
    ec = system_error(error);
    return FAILED;
  }
  return count + 1;
}

std::uintmax_t remove_entry(HANDLE parent, const fs::path& parent_path, const std::wstring& name, DWORD listed,
                            std::error_code& ec) {
  const fs::path path = parent_path / name;
  call_removal_probe(path);
  Handle entry;
  DWORD error = open_in(parent, name, is_folder(listed), entry);
  if (error == ERROR_SUCCESS && !is_folder(listed)) {
    // Swapped for a real folder since it was listed: opened again to be listed itself.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(entry.get(), &info) && is_folder(info.dwFileAttributes)) {
      listed = info.dwFileAttributes;
      error = open_in(parent, name, true, entry);
    }
  }
  if (missing(error)) return 0;
  if (error != ERROR_SUCCESS) {
    ec = system_error(error);
    return FAILED;
  }
  return remove_opened(entry.get(), path, listed, ec);
}

std::uintmax_t remove_contents(HANDLE folder, const fs::path& path, std::error_code& ec) {
  std::uintmax_t count = 0;
  for (int pass = 0; pass < EMPTYING_PASSES; ++pass) {
    std::vector<std::pair<std::wstring, DWORD>> entries;
    if (const DWORD error = list_entries(folder, entries); error != ERROR_SUCCESS) {
      ec = system_error(error);
      return FAILED;
    }
    if (entries.empty()) break;
    for (const auto& [name, attributes] : entries) {
      const std::uintmax_t n = remove_entry(folder, path, name, attributes, ec);
      if (ec) return FAILED;
      count += n;
    }
  }
  return count;
}

}  // namespace

bool remove_own_marked_tree(const fs::path& dir, const std::string& mark, std::error_code& ec) {
  ec.clear();
  {
    const Handle folder(win32::open_entry_itself(dir));
    if (!folder.valid() || !win32::plain_entry_of_current_user(folder.get(), true)) return false;
    const Handle marker(win32::open_entry_itself(dir / fs::path(mark)));
    if (!marker.valid() || !win32::plain_entry_of_current_user(marker.get(), false)) return false;
  }
  remove_tree(dir, ec);
  return !ec;
}

std::uintmax_t remove_tree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  std::wstring native = path.native();
  while (native.size() > 1 && (native.back() == L'\\' || native.back() == L'/') && native[native.size() - 2] != L':')
    native.pop_back();
  const DWORD listed = GetFileAttributesW(native.c_str());
  if (listed == INVALID_FILE_ATTRIBUTES) {
    if (missing(GetLastError())) return 0;
    ec = system_error(GetLastError());
    return FAILED;
  }
  Handle entry;
  const DWORD error = win32::retry_while_held(
      [&]() -> DWORD {
        entry.reset();
        *entry.out() = CreateFileW(native.c_str(), access_for(is_folder(listed)),
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return entry.valid() ? ERROR_SUCCESS : GetLastError();
      },
      win32::sharing_refused);
  if (missing(error)) return 0;
  if (error != ERROR_SUCCESS) {
    ec = system_error(error);
    return FAILED;
  }
  return remove_opened(entry.get(), fs::path(native), listed, ec);
}

}  // namespace tarvsd::platform
