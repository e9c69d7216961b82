#pragma once
// Another program that has a file open without delete sharing (a virus scanner looking at
// a file just written, the search indexer, a reader such as std::ifstream) makes a rename
// over it or its deletion fail for as long as it holds it, usually a moment. The seam's
// renames and removals go through here to wait that moment out.
#include <windows.h>

#include <filesystem>
#include <functional>

namespace tarvsd::platform::win32 {

// What asking for delete access to `file` meets: ERROR_SUCCESS (it could go now),
// ERROR_SHARING_VIOLATION (held), ERROR_ACCESS_DENIED (read-only, missing rights, a folder:
// it is opened without backup semantics) or a missing file's error.
DWORD delete_access_error(const std::filesystem::path& file);

// Errors that say outright that another program has the file open or locked.
inline bool sharing_refused(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

// Runs `attempt` (ERROR_SUCCESS or the error it met) until it succeeds, fails in a way
// `held` does not excuse, or about two seconds have passed, pausing longer each time.
// Returns the last attempt's result.
DWORD retry_while_held(const std::function<DWORD()>& attempt, const std::function<bool(DWORD)>& held);

}  // namespace tarvsd::platform::win32
