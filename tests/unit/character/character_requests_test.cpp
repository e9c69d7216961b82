// The character work of a Play with its backend requests asked together and ahead: the
// same console lines, log lines, files and armor answers as one request after another.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <thread>

#include "character/armor_cache.h"
#include "character/armor_service.h"
#include "character/character_requests.h"
#include "character/play_character.h"
#include "character_fixtures.h"
#include "character_routes.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class CharacterRequestsTest : public ::testing::Test {
 protected:
  test::FastTimings fast;
  test::TempDir home;  // the launcher's folder: settings and log
  test::TempDir game;
  test::ScopedAppEnvironment env{home.path()};
  fs::path exe = game / "mb_warband.exe";
  fs::path settings = home / "launcher_config.json";

  // The game's files and the launcher's settings as a player has them before a Play.
  void set_up_game(const std::string& settings_text, const std::string& rgl_log) {
    write_file(game / "Modules/Native/troops.txt", test::native_troops());
    write_file(game / "Modules/Tarvesh Drovane/troops.txt", devserver::sample_module_troops());
    write_file(game / "Modules/Native/scripts.txt", test::vanilla_scripts());
    for (const char* backup : {"scripts.txt.bak-tdx", "scripts.txt.bak-tdx-e49", "scripts.txt.bak-tdx-v4"})
      fs::remove(game / "Modules/Native" / backup);
    write_file(game / "rgl_log.txt", rgl_log);
    write_file(settings, settings_text);
    write_file(home / "tarvsd_launcher_log.txt", "");
    armor_cache().clear();
  }

  // The character work of one Play; what it left behind: console lines, log lines without
  // their time, the game's files, the settings and the armor service's answers.
  std::string play(const std::shared_ptr<CharacterRequests>& requests) {
    testing::internal::CaptureStdout();
    prepare_backend_character(exe, *requests);
    std::string left = testing::internal::GetCapturedStdout();
    std::string log = read_file(home / "tarvsd_launcher_log.txt");
    RE2::GlobalReplace(&log, R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )", "");
    left += "-- log\n" + log;
    for (const char* file :
         {"Modules/Native/troops.txt", "Modules/Tarvesh Drovane/troops.txt", "Modules/Native/scripts.txt"})
      left += std::string("-- ") + file + "\n" + read_file(game / file);
    left += "-- settings\n" + read_file(settings) + "\n-- armor\n";
    for (long long idx = 0; idx < 4; ++idx) left += armor_entry_text(armor_cache().lookup(idx)) + "\n";
    return left;
  }
};

// Names to answers for a stand-in backend: "name|guid" (or "name" for any GUID) to a
// player line, and the account's names.
struct Answers {
  std::vector<std::pair<std::string, std::string>> loads;
  std::vector<std::pair<std::string, std::string>> names;
  void give(test::BackendStub& backend) const {
    for (const auto& [who, body] : loads) {
      const auto bar = who.find('|');
      if (bar == std::string::npos) backend.load_answer(who, body);
      else backend.load_answer(who.substr(0, bar), who.substr(bar + 1), body);
    }
    for (const auto& [guid, body] : names) backend.names_answer(guid, body);
  }
};

TEST_F(CharacterRequestsTest, CharactersThatDoNotDependOnEachOtherAreAskedTogether) {
  // The roster's three characters, and the three profiles' characters: each three at once.
  // One after another, every load would wait for company until the stub gives up on it.
  timings().character_request_timeout = std::chrono::seconds(60);
  const std::string rgl_log = "Welcome Ann to Tarvesh Drovane\nYour GUID is 9\n";
  const std::string with_profiles =
      R"({"profile_map": {"0": {"name": "Dan"}, "1": {"name": "Eve", "guid": "4"}, "2": {"name": "Fay"}}})";
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "asked ahead at the click" : "asked by the pass and the prefetch");
    test::BackendStub backend;
    backend.hold_loads(3, std::chrono::seconds(10));
    backend.names_answer("9", R"({"names": ["Ann", "Bea", "Cid"]})");
    for (const char* name : {"Ann", "Bea", "Cid", "Dan", "Eve", "Fay"}) backend.load_answer(name, test::full_line());
    set_up_game(with_profiles, rgl_log);
    const std::string left = play(ahead ? CharacterRequests::ask_ahead(exe) : std::make_shared<CharacterRequests>());
    EXPECT_TRUE(backend.loads_held_together());
    EXPECT_EQ(backend.requests().size(), 7u);
    EXPECT_NE(left.find("[tarvsd] backend roster for guid='9': ['Ann', 'Bea', 'Cid'] (first = 'Ann')\n"),
              std::string::npos);
    EXPECT_NE(left.find("[tarvsd] prefetch idx=1 ('Eve') cached: (21, 22, 23, 24, 11, 20, 17)\n"), std::string::npos);
  }
}

TEST_F(CharacterRequestsTest, AskedAheadLeavesWhatOneAfterAnotherLeaves) {
  struct Case {
    const char* name;
    std::string settings;
    std::string rgl_log;
    Answers answers;
    // Settings changed after the click, before the pass reads them.
    std::string later_settings = "";
  };
  const std::string full = test::full_line();
  const Case cases[] = {
      {"roster with a guest and a broken answer; profiles resolved, a guest and without a name",
       R"({"tarvsd_seen_name": "Old", "tarvsd_seen_guid": "1",
           "profile_map": {"0": {"name": "Full2", "guid": "77"}, "1": {"name": "Nobody"}, "x": {"name": "Skipped"},
                           "2": {}, "3": {"name": "Guest1"}}, "tarvsd_mock": {"str": 3}})",
       "Welcome [CL]Full2 to Tarvesh Drovane\r\nYour GUID is 77\r\n",
       {.loads = {{"Guest1|77", "|7|0|77"},
                  {"Full2|77", full},
                  {"Broken|77", "<html>Bad gateway</html>"},
                  {"Guest1", "|7|0|"}},
        .names = {{"77", R"({"names": ["Guest1", "Full2", "Broken"]})"}, {"1", "not json"}}}},
      {"configured name without a GUID; a profile the backend does not know",
       R"({"tarvsd_character": "Bob", "profile_map": {"0": {"name": "Bob"}, "1": {"name": "Gone", "guid": "5"}}})",
       "",
       {.loads = {{"Bob", full}}}},
      {"every source a guest: the mock; a mock that cannot be read ends the prefetch",
       R"({"tarvsd_character": "Bob", "tarvsd_guid": "5", "tarvsd_mock": {"str": "strong"},
           "profile_map": {"0": {"name": "Bob", "guid": "5"}, "1": {"name": "Ann"}}})",
       "Welcome Ann to Tarvesh Drovane\nYour GUID is 8\n",
       {.loads = {{"Bob", "|7|0|5"}, {"Ann", "|7|0|8"}}, .names = {{"5", R"({"names": []})"}}}},
      {"settings changed after the click",
       R"({"tarvsd_character": "Bob", "profile_map": {"0": {"name": "Bob"}, "1": {"name": "Ann"}}})",
       "",
       {.loads = {{"Bob", full}, {"Cid", full}, {"Ann", full}, {"Dan", "|7|0|"}}},
       R"({"tarvsd_character": "Cid", "profile_map": {"0": {"name": "Dan"}, "1": {"name": "Ann"}}})"},
  };
  // The passes start the armor service once per process: on a port of its own here, so a test
  // running beside this one on 5051 puts no line of its own in one run of the two.
  start_armor_server(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string one_after_another;
    std::size_t requests = 0;
    {
      test::BackendStub backend;
      c.answers.give(backend);
      set_up_game(c.later_settings.empty() ? c.settings : c.later_settings, c.rgl_log);
      one_after_another = play(std::make_shared<CharacterRequests>());
      requests = backend.requests().size();
    }
    test::BackendStub backend;
    c.answers.give(backend);
    set_up_game(c.settings, c.rgl_log);
    auto asked = CharacterRequests::ask_ahead(exe);
    if (!c.later_settings.empty()) {
      // Once the click's requests are out, the player changes the settings.
      for (int i = 0; i < 1000 && backend.requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      write_file(settings, c.later_settings);
    }
    EXPECT_EQ(play(asked), one_after_another);
    if (c.later_settings.empty()) EXPECT_LE(backend.requests().size(), requests);
  }
}

// A Play that ends at the module check (an outdated module) drops what was asked ahead:
// every answer in, and still nothing of the game's, the settings or the log has changed.
TEST_F(CharacterRequestsTest, AskedAheadAndDroppedWritesNothing) {
  test::BackendStub backend;
  Answers{.loads = {{"Full2|77", test::full_line()}, {"Eve|5", test::full_line()}},
          .names = {{"77", R"({"names": ["Full2"]})"}}}
      .give(backend);
  set_up_game(R"({"profile_map": {"0": {"name": "Full2", "guid": "77"}, "1": {"name": "Eve", "guid": "5"}}})",
              "Welcome Full2 to Tarvesh Drovane\r\nYour GUID is 77\r\n");
  auto files = [&] {
    std::string all;
    for (const fs::path& file : {game / "Modules/Native/troops.txt", game / "Modules/Tarvesh Drovane/troops.txt",
                                 game / "Modules/Native/scripts.txt", settings, home / "tarvsd_launcher_log.txt"})
      all += file.string() + "\n" + read_file(file);
    for (const char* backup : {"scripts.txt.bak-tdx", "scripts.txt.bak-tdx-e49", "scripts.txt.bak-tdx-v4"})
      all += fs::exists(game / "Modules/Native" / backup) ? "+" : "-";
    return all;
  };
  const std::string before = files();
  const std::string armor_before = armor_entry_text(armor_cache().lookup(0));
  testing::internal::CaptureStdout();
  {
    auto asked = CharacterRequests::ask_ahead(exe);
    // The names, the roster's character, both profiles' characters.
    for (int i = 0; i < 1000 && backend.requests().size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(asked->names("77"), std::vector<std::string>{"Full2"});  // answered, not used
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GE(backend.requests().size(), 3u);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(armor_entry_text(armor_cache().lookup(0)), armor_before);
}

}  // namespace
}  // namespace tarvsd
