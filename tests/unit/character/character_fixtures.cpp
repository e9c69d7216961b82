#include "character_fixtures.h"

#include "native_sample.h"

namespace tarvsd::test {

BackendStub::BackendStub() : saved_(deployment()) {
  auto handle = [this](const std::string& endpoint) {
    // The inner lambda copies the endpoint, because it runs long after the outer call has
    // returned.
    return [this, endpoint](const httplib::Request& req, httplib::Response& res) {
      BackendRequest r{endpoint, req.get_param_value("name"), req.get_param_value("guid"), req.has_param("guid"), ""};
      const auto q = req.target.find('?');
      // Taken from the target as sent, before decoding, so tests can check parameter order and
      // escaping.
      if (q != std::string::npos) r.raw_query = req.target.substr(q + 1);
      // Must come before mutex_ is locked: a load waiting with that lock held would keep the next
      // ones from arriving, and the group would never fill.
      if (endpoint == "load") hold_load();
      std::lock_guard lock(mutex_);
      // Recorded before the token check, so refused requests are counted too.
      requests_.push_back(r);
      if (req.get_param_value("token") != TEST_TOKEN) {
        res.status = 403;
        res.set_content("<html>forbidden</html>", "text/html");
        return;
      }
      std::string body;
      if (endpoint == "load") {
        if (auto it = loads_.find(r.name + "|" + r.guid); it != loads_.end()) body = it->second;
        else if (auto any = loads_.find(r.name + "|*"); any != loads_.end()) body = any->second;
      } else if (auto it = names_.find(r.guid); it != names_.end()) {
        body = it->second;
      }
      res.set_content(body, "text/plain");
    };
  };
  server_.server().set_keep_alive_timeout(0);  // no idle connection holds the server at its end
  server_.server().Get("/api/user/agent/load/", handle("load"));
  server_.server().Get("/api/user/agent/characters/", handle("characters"));
  server_.start();
  Deployment d = saved_;
  d.TARVSD_BACKEND_URL = api();
  d.TARVSD_TOKEN = TEST_TOKEN;
  set_deployment(d);
}

BackendStub::~BackendStub() { set_deployment(saved_); }

void BackendStub::hold_loads(std::size_t together, std::chrono::milliseconds limit) {
  std::lock_guard lock(hold_mutex_);
  together_ = together;
  hold_limit_ = limit;
}

bool BackendStub::loads_held_together() {
  std::lock_guard lock(hold_mutex_);
  return !late_;
}

void BackendStub::hold_load() {
  std::unique_lock lock(hold_mutex_);
  if (together_ == 0) return;
  // A waiter leaves once groups_ has moved past the number it saw on arrival, so a spurious
  // wake-up does not free it. With together_ at 3, two loads wait in group 0; the third resets
  // waiting_, makes groups_ 1 and wakes them.
  const unsigned group = groups_;
  if (++waiting_ >= together_) {
    waiting_ = 0;
    ++groups_;
    group_left_.notify_all();
  } else if (!group_left_.wait_for(lock, hold_limit_, [&] { return groups_ != group; })) {
    late_ = true;
    // A load that gave up no longer counts towards the group.
    --waiting_;
  }
}

void BackendStub::load_answer(const std::string& name, const std::string& guid, const std::string& body) {
  std::lock_guard lock(mutex_);
  loads_[name + "|" + guid] = body;
}

void BackendStub::names_answer(const std::string& guid, const std::string& body) {
  std::lock_guard lock(mutex_);
  names_[guid] = body;
}

std::vector<BackendRequest> BackendStub::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string full_line(long long code, std::size_t fields) {
  std::vector<std::string> f(fields, "0");
  if (fields > 0) f[0] = std::to_string(code);
  const std::pair<std::size_t, const char*> set[] = {{8, "20"},  {9, "17"},  {28, "11"}, {29, "12"},
                                                     {30, "13"}, {31, "14"}, {32, "21"}, {33, "22"},
                                                     {34, "23"}, {35, "24"}, {36, "25"}};
  for (const auto& [i, v] : set)
    if (i < fields) f[i] = v;
  std::string line;
  // A bar leads each field, so full_line(7, 2) gives "|7|0".
  for (const auto& field : f) line += "|" + field;
  return line;
}

std::string vanilla_scripts() { return devserver::sample_native_scripts(); }

std::string native_troops() { return devserver::sample_native_troops(); }

// The whole set is saved and put back, so a test may change other timings as well.
FastTimings::FastTimings() : saved_(timings()) {
  timings().armor_request_timeout = Ms(300);
}

FastTimings::~FastTimings() { timings() = saved_; }

}  // namespace tarvsd::test
