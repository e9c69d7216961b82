#pragma once
#include <filesystem>
#include <vector>

namespace tarvsd::platform {

// Where the system keeps its bundle of trusted CA certificates, as one PEM file, in the
// order to try: the places Linux distributions use (Debian's, Fedora's, openSUSE's, ...).
// Empty on Windows, whose own certificate store is used instead.
std::vector<std::filesystem::path> system_ca_files();

}  // namespace tarvsd::platform
