#pragma once
// The Windows registry as the launcher uses it: read a REG_SZ value, create a key and set a
// REG_SZ value, list a key's subkeys. Off Windows the system registry is empty and refuses
// writes. MemoryRegistry stands in for it wherever a test needs registry contents.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd::platform {

enum class Hive { CurrentUser, LocalMachine };

class Registry {
 public:
  virtual ~Registry() = default;
  // A missing key or value, or a value that is not a string, gives nothing.
  virtual std::optional<std::string> read_string(Hive hive, const std::string& key, const std::string& name) const = 0;
  // Subkey names in the registry's index order; a missing key gives an empty list.
  virtual std::vector<std::string> subkeys(Hive hive, const std::string& key) const = 0;
  // Creates the key when missing. Throws std::runtime_error with the system's message.
  virtual void set_string(Hive hive, const std::string& key, const std::string& name, const std::string& data) = 0;
};

// The registry of this computer (empty and read-only off Windows).
Registry& system_registry();

// An in-memory registry. Keys compare without regard to case, as Windows does; subkeys
// keep the order in which they were added.
class MemoryRegistry : public Registry {
 public:
  std::optional<std::string> read_string(Hive hive, const std::string& key, const std::string& name) const override;
  std::vector<std::string> subkeys(Hive hive, const std::string& key) const override;
  void set_string(Hive hive, const std::string& key, const std::string& name, const std::string& data) override;
  // Makes later writes fail, as a locked-down registry would.
  void set_read_only(bool ro) { read_only_ = ro; }

 private:
  struct Key {
    std::string name;
    std::map<std::string, std::string> values;  // lower-cased name -> data
    std::vector<Key> children;
  };
  const Key* find(Hive hive, const std::string& key) const;
  Key roots_[2];
  bool read_only_ = false;
};

}  // namespace tarvsd::platform
