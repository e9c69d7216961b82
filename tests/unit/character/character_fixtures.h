#pragma once
// Shared by the character tests: a stand-in backend in the test process that records what
// it was asked, and the deployment and timings pointed at it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/deployment.h"
#include "core/timings.h"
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

 private:
  LoopbackServer server_;
  std::mutex mutex_;
  std::map<std::string, std::string> loads_, names_;
  std::vector<BackendRequest> requests_;
  Deployment saved_;
};

// A player line of `fields` fields (after the leading "|"), action code `code`, with
// strength 20, agility 17, weapons 11-14, head 21, body 22, foot 23, gloves 24, horse 25.
std::string full_line(long long code = 2, std::size_t fields = 40);

// A Native scripts.txt in which the three script patches all apply.
std::string vanilla_scripts();
// A Native troops.txt (CR LF) with both profile troops.
std::string native_troops();

// Shortens the waits of the character code for the test's life.
class FastTimings {
 public:
  FastTimings();
  ~FastTimings();

 private:
  Timings saved_;
};

}  // namespace tarvsd::test
