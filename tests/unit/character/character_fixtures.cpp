#include "character_fixtures.h"

namespace tarvsd::test {

BackendStub::BackendStub() : saved_(deployment()) {
  auto handle = [this](const std::string& endpoint) {
    return [this, endpoint](const httplib::Request& req, httplib::Response& res) {
      BackendRequest r{endpoint, req.get_param_value("name"), req.get_param_value("guid"), req.has_param("guid"), ""};
      const auto q = req.target.find('?');
      if (q != std::string::npos) r.raw_query = req.target.substr(q + 1);
      std::lock_guard lock(mutex_);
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
  for (const auto& field : f) line += "|" + field;
  return line;
}

std::string vanilla_scripts() {
  return "scriptsfile version 1\n3\n"
         "game_start -1\n 675 4 0 3 0\n"
         "multiplayer_display_available_items_for_troop_and_item_classes -1\n"
         " 97 4 0 3 0 2120 3 1224979098644774924 1224979098644774920 46 3 0\n"
         "game_receive_network_message -1\n"
         " 1450 23 2 1224979098644774912 1 23 2 1224979098644774913 2 3 0\n";
}

std::string native_troops() {
  std::string text = "troopsfile version 2\r\n2\r\n";
  for (const char* id : {"trp_multiplayer_profile_troop_male", "trp_multiplayer_profile_troop_female"})
    text += std::string(id) + " n n 0 0 0 1 0 0\r\n  1 0 2 0\r\n  9 9 9 9 1\r\n 60 60\r\n";
  return text;
}

FastTimings::FastTimings() : saved_(timings()) {
  timings().character_request_timeout = Ms(2000);
  timings().armor_request_timeout = Ms(300);
}

FastTimings::~FastTimings() { timings() = saved_; }

}  // namespace tarvsd::test
