#pragma once
// Libraries loaded when first needed rather than when the program starts: every library
// linked to the launcher, with its dependencies, is mapped and bound before the window can
// appear.
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvsd::platform {

// A loaded library; it stays loaded for the rest of the process.
class SharedLibrary {
 public:
  // The first of `names` that loads, each looked up as the system's loader looks up
  // libraries. Throws std::runtime_error with the loader's reason when none does.
  static SharedLibrary open(const std::vector<std::string>& names);
  // The address of `symbol` in this library; nullptr when it has none.
  void* find(const char* symbol) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// What `load` makes of a library, made on the first call and kept. A failure is kept as
// well and thrown again, prefixed with `what`, at every later call.
template <class Api>
const Api& loaded_once(Api (*load)(), const char* what) {
  static std::once_flag once;
  static Api api{};
  static std::string failure;
  std::call_once(once, [&] {
    try {
      api = load();
    } catch (const std::exception& e) {
      failure = std::string(what) + ": " + e.what();
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  return api;
}

}  // namespace tarvsd::platform
