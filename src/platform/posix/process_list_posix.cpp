#include <fstream>

#include "platform/process_list.h"

#include <filesystem>

namespace tarvsd::platform {

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace tarvsd::platform
