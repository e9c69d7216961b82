#pragma once
// Whether Wine runs in a prefix, seen the way Wine's own programs find the prefix's server:
// a folder named after the prefix folder's device and inode ("server-<dev>-<inode>", both
// in hexadecimal) under /tmp/.wine-<uid>/, or, in Debian's build, under the folder of
// TMPDIR (else /tmp) that the prefix's "wineserver" file names. The server holds a lock on
// that folder's "lock" and listens on its "socket" for as long as it runs; a folder left by
// a server that has ended holds neither.
#include <filesystem>

namespace tarvsd::platform {

// True when a server of `prefix` holds its lock or, where there is no lock file, its socket
// takes a connection. Folders another user owns are not looked at. False off POSIX.
bool wine_server_answers(const std::filesystem::path& prefix);

}  // namespace tarvsd::platform
