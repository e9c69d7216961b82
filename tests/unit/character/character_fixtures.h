#pragma once
// Shared by the character tests: a stand-in backend in the test process that records what
// it was asked, and the deployment and timings pointed at it.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/timings.h"
#include "net/deployment.h"
#include "support/loopback_server.h"

namespace tarvsd::test {

inline const std::string TEST_TOKEN(64, 'a');

struct BackendRequest {
  std::string endpoint;  // "load" or "characters"
  std::string name, guid;
  bool has_guid = false;
  std::string raw_query;
};

// Answers /api/user/agent/load/ by "name|guid" (then by name alone) and
// /api/user/agent/characters/ by guid; unknown: an empty body. A wrong token gets 403.
class BackendStub {
 public:
  BackendStub();
  ~BackendStub();
  void load_answer(const std::string& name, const std::string& guid, const std::string& body);
  void load_answer(const std::string& name, const std::string& body) { load_answer(name, "*", body); }
  void names_answer(const std::string& guid, const std::string& body);
  std::vector<BackendRequest> requests();
  std::string api() const { return server_.url("/api"); }

  // Holds every load until `together` loads wait at once, then lets that group go; a load
  // still alone after `limit` goes late, and loads_held_together() turns false. Loads sent
  // one after another are thus seen (and answered `limit` late each).
  void hold_loads(std::size_t together, std::chrono::milliseconds limit);
  bool loads_held_together();

 private:
  void hold_load();

  LoopbackServer server_;
  std::mutex mutex_;
  std::map<std::string, std::string> loads_, names_;
  std::vector<BackendRequest> requests_;
  Deployment saved_;
  std::mutex hold_mutex_;
  std::condition_variable group_left_;
  std::size_t together_ = 0;
  std::chrono::milliseconds hold_limit_{0};
  std::size_t waiting_ = 0;
  unsigned groups_ = 0;
  bool late_ = false;
};

// A player line of `fields` fields (after the leading "|"), action code `code`, with
// strength 20, agility 17, weapons 11-14, head 21, body 22, foot 23, gloves 24, horse 25.
std::string full_line(long long code = 2, std::size_t fields = 40);

// A Native scripts.txt in which the three script patches all apply.
std::string vanilla_scripts();
// A Native troops.txt (CR LF) with both profile troops.
std::string native_troops();

// Shortens the armor service's wait for its clients for the test's life. Backend requests
// keep their own time-out: the roster's loads go out together, and on a loaded machine a
// burst of connections to the stub can take seconds to be answered.
class FastTimings {
 public:
  FastTimings();
  ~FastTimings();

 private:
  Timings saved_;
};

}  // namespace tarvsd::test
