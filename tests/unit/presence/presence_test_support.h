#pragma once
// Shared pieces of the presence tests: a clock the test moves, the stand-in backend's
// presence routes over a data folder the test edits, and a trace that is kept.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings.h"
#include "presence/presence_sources.h"
#include "presence_routes.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tarvsd::test {

inline constexpr double T0 = 1800000000.0;

struct FakeClock {
  double t = T0;
  void advance(double seconds) { t += seconds; }
};

// The console lines, without their tag.
class TraceLog {
 public:
  void add(const std::string& line) {
    std::lock_guard lock(m_);
    lines_.push_back(line);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(m_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

// servers.json and presence_where.json in a data folder, served by the stand-in backend's
// routes; requests are counted per path.
class StandInBackend {
 public:
  StandInBackend() {
    devserver::register_presence_routes(srv_.server(), data_.path());
    // Counted before the answer goes out, so a caller that has its answer sees the count.
    srv_.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(m_);
      paths_.push_back(req.path);
      if (req.has_param("guid")) guids_.push_back(req.get_param_value("guid"));
      agent_ = req.get_header_value("User-Agent");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv_.server().set_keep_alive_max_count(1);
    srv_.start();
  }
  std::string api() const { return srv_.url("/api"); }
  void set_servers(const Json& list) { write_file(data_ / "servers.json", list.dump()); }
  void set_servers_text(const std::string& text) { write_file(data_ / "servers.json", text); }
  void drop_servers() { std::filesystem::remove(data_ / "servers.json"); }
  // GUID -> where record; nothing: the lookup is not offered (404).
  void set_where(const std::optional<Json>& table) {
    if (table) write_file(data_ / "presence_where.json", table->dump());
    else std::filesystem::remove(data_ / "presence_where.json");
  }
  int count(const std::string& path) {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& p : paths_) n += p == path;
    return n;
  }
  std::vector<std::string> guids() {
    std::lock_guard lock(m_);
    return guids_;
  }
  std::string agent() {
    std::lock_guard lock(m_);
    return agent_;
  }

 private:
  TempDir data_;
  std::mutex m_;
  std::vector<std::string> paths_, guids_;
  std::string agent_;
  LoopbackServer srv_;  // stopped first: its threads use the members above
};

inline Json server_row(const std::string& name, const std::string& map, long long online, long long max) {
  return Json{{"name", name}, {"map", map}, {"online_count", online}, {"max_agents", max}};
}

// Seven servers: Battle 14/60, Siege 22/64, Invasion 22/64, the others empty.
inline Json sample_servers() {
  return Json::array(
      {server_row("Tarvesh_Battle", "Snowy Village", 14, 60), server_row("Tarvesh_Siege", "Castle Siege", 22, 64),
       server_row("Tarvesh_Invasion", "Ruined Fort", 22, 64), server_row("Tarvesh_Deathmatch", "Arena", 0, 40),
       server_row("Tarvesh_Captain", "Field", 0, 40), server_row("Tarvesh_Duels", "Training Grounds", 2, 20),
       server_row("Tarvesh_Citadel", "Citadel", 0, 60)});
}

inline PresenceSources test_sources(FakeClock& clock, std::vector<std::string>& processes, TraceLog& trace,
                                    std::vector<std::filesystem::path> rgl_candidates = {}) {
  PresenceSources s;
  s.now = [&clock] { return clock.t; };
  s.process_names = [&processes] { return processes; };
  s.rgl_log_candidates = std::move(rgl_candidates);
  s.trace = [&trace](const std::string& line) { trace.add(line); };
  return s;
}

}  // namespace tarvsd::test
