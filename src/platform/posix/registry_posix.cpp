#include <stdexcept>

#include "platform/registry.h"

namespace tarvsd::platform {
namespace {

// No registry off Windows: every read comes back empty and every write fails.
class NoRegistry : public Registry {
 public:
  std::optional<std::string> read_string(Hive, const std::string&, const std::string&) const override {
    return std::nullopt;
  }
  std::vector<std::string> subkeys(Hive, const std::string&) const override { return {}; }
  void set_string(Hive, const std::string&, const std::string&, const std::string&) override {
    throw std::runtime_error("no Windows registry on this system");
  }
};

}  // namespace

Registry& system_registry() {
  static NoRegistry registry;
  return registry;
}

}  // namespace tarvsd::platform
