#pragma once
// A sandbox APPDATA with the game's and WSE2's profiles.dat, the launcher's log beside it,
// and a fixed address for the official servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/deployment.h"
#include "favourites/server_records.h"
#include "support/profiles_builder.h"
#include "support/temp_dir.h"

namespace tarvsd::test {

class FavouritesFiles : public ::testing::Test {
 protected:
  FavouritesFiles() {
    Deployment d = Deployment::build_defaults();
    d.TARVSD_FAV_IP = ip;
    set_deployment(d);
  }
  ~FavouritesFiles() override { set_deployment(Deployment::build_defaults()); }

  std::string log() const { return read_file(dir / "tarvsd_launcher_log.txt"); }
  bool logged(const std::string& line) const { return log().find("] " + line + "\n") != std::string::npos; }

  // All records of a table, in table order, or those of the given ports.
  template <typename Table>
  std::string records(const Table& table, std::initializer_list<std::uint32_t> ports = {}) const {
    std::string out;
    for (const auto& server : table) {
      bool wanted = ports.size() == 0;
      for (auto p : ports) wanted = wanted || p == server.port;
      if (wanted) out += build_fav_record(ip, server);
    }
    return out;
  }

  const std::string ip = "203.0.113.10";
  TempDir dir;
  ScopedAppEnvironment app{dir.path()};
  ScopedEnvVar appdata{"APPDATA", (dir / "AppData").string()};
  const std::filesystem::path game = dir / "AppData/Mount&Blade Warband/profiles.dat";
  const std::filesystem::path wse2 = dir / "AppData/Mount&Blade Warband WSE2/profiles.dat";
};

}  // namespace tarvsd::test
