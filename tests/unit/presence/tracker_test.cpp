/*
 * Runs the presence tracker pass by pass and checks the record that each pass gives. A pass draws
 * on the process list, the game's log, the server list and the backend's answer on where a GUID
 * plays; the tests edit these between passes and move a fake clock past the cache lifetimes when
 * they want fresh answers. The first read of a log counts as history: it teaches the tracker the
 * name and GUID but gives no live join, so several tests run one pass before they append lines.
 * The tracker also writes the identity it meets into the settings file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/settings.h"
#include "platform/utf8_path.h"
#include "presence/game_state_tracker.h"
#include "presence_test_support.h"

namespace tarvsd {
namespace {

// The settings file as the launcher lays it out (two-space indent, ASCII only).
std::string settings_text(const Json& settings) { return settings.dump(2, ' ', true); }

using test::FakeClock;
using test::sample_servers;
using test::server_row;

// Adds to the log as the running game would. The stream is a temporary that closes at the end of
// the statement, so the text is in the file before the next pass; binary mode keeps the line ends
// as written.
void append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

class TrackerTest : public ::testing::Test {
 protected:
  // The default scene is a running game whose folder is known from the settings, seven servers,
  // and a backend that offers the where lookup but places nobody. No log exists yet, so each test
  // writes its own.
  void SetUp() override {
    backend.set_servers(sample_servers());
    backend.set_where(Json::object());
    game_exe = dir / "game" / "mb_warband.exe";
    test::write_file(game_exe, "");
    log = dir / "game" / "rgl_log.txt";
    settings = dir / "launcher_config.json";
    test::write_file(settings, settings_text(Json{{"warband_path", u8str(game_exe)}}));
  }

  // Built on first use, because the settings path is empty until SetUp has filled it. Later calls
  // return the same tracker, so what it has read and remembered carries over from pass to pass.
  GameStateTracker& tracker() {
    if (!tracker_)
      tracker_.emplace(test::test_sources(clock, processes, trace), lookups, settings, "tarvsdrovane_logo");
    return *tracker_;
  }
  // Runs one pass that must give a record. If there is none, the check fails and an empty record
  // is returned, so the test goes on without reading an empty optional.
  PresenceRecord state() {
    auto r = tracker().detect_state();
    EXPECT_TRUE(r);
    return r.value_or(PresenceRecord{});
  }

  test::TempDir dir;
  test::StandInBackend backend;
  FakeClock clock;
  test::TraceLog trace;
  std::vector<std::string> processes = {"explorer.exe", "mb_warband.exe"};
  // Members are initialised in the order they are declared, so the backend is already running when
  // its address is asked for here.
  PresenceLookups lookups{backend.api(), [this] { return clock.t; }};
  std::filesystem::path game_exe, log, settings;
  std::optional<GameStateTracker> tracker_;
};

TEST(FindWarbandProcessTest, TheGameCountsItsDedicatedServerDoesNot) {
  using Names = std::vector<std::string>;
  // Case is ignored in the match, but the name comes back as the process list spells it.
  EXPECT_EQ(find_warband_process({"init", "MB_Warband.exe"}), "MB_Warband.exe");
  EXPECT_EQ(find_warband_process({"mb_warband_wse2.exe"}), "mb_warband_wse2.exe");
  // A dedicated server is passed over and the search goes on to the names behind it.
  EXPECT_EQ(find_warband_process({"mb_warband_dedicated.exe", "x", "mb_warband.exe"}), "mb_warband.exe");
  EXPECT_EQ(find_warband_process(Names{"Warband Dedicated.exe"}), std::nullopt);
  EXPECT_EQ(find_warband_process(Names{"", "steam.exe"}), std::nullopt);
}

// The log holds a GUID that would lead to a where request if the pass got that far. Without a game
// process it has to end before the log and before both lookups.
TEST_F(TrackerTest, GameNotRunningIsNotPlayingAndCostsNothingElse) {
  processes = {"explorer.exe", "mb_warband_dedicated.exe"};
  test::write_file(log, "Your GUID is 1234567\n");
  EXPECT_EQ(tracker().detect_state(), std::nullopt);
  EXPECT_EQ(tracker().tracker().log_offset, -1);  // the log was not read
  EXPECT_EQ(backend.count("/api/servers/public/"), 0);
  EXPECT_EQ(backend.count("/api/presence/where/"), 0);
}

TEST_F(TrackerTest, LobbyLineCountsPlayersOutsideMaintenance) {
  Json rows = Json::array({server_row("Tarvesh_Battle", "A", 10, 60), server_row("Tarvesh_Siege", "B", 5, 60),
                           server_row("Tarvesh_Duels", "C", 7, 20)});
  // The 7 players on Duels drop out, which leaves 10 + 5 = 15.
  rows[2]["maintenance"] = true;
  backend.set_servers(rows);
  const PresenceRecord lobby = state();
  EXPECT_EQ(lobby.details, "In Lobby");
  EXPECT_EQ(lobby.state, "15 players online");
  EXPECT_EQ(lobby.large_image, "tarvsdrovane_logo");
  EXPECT_EQ(lobby.large_text, "Tarvesh Drovane");
  EXPECT_EQ(lobby.activity_key, "lobby");
}

TEST_F(TrackerTest, LobbyWithoutAListShowsTheModsName) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string state;
  };
  const Case cases[] = {
      {"one player", [&] { backend.set_servers(Json::array({server_row("Tarvesh_Battle", "A", 1, 60)})); },
       "1 players online"},
      {"empty list", [&] { backend.set_servers(Json::array()); }, "Tarvesh Drovane"},
      {"no list", [&] { backend.drop_servers(); }, "Tarvesh Drovane"},
  };
  for (const auto& c : cases) {
    c.setup();
    // The clock stands still here, so shared lookups could answer from the list cached for the
    // case before. Each case therefore gets its own.
    PresenceLookups fresh(backend.api(), [this] { return clock.t; });
    GameStateTracker t(test::test_sources(clock, processes, trace), fresh, std::nullopt, "k");
    EXPECT_EQ(t.detect_state()->state, c.state) << c.what;
  }
}

TEST_F(TrackerTest, HistoryReadKnowsThePlayerButNotALiveJoin) {
  // The filler puts the first welcome line more than 1 MiB before the end of the log. The later
  // welcome settles the name, without its [TD] tag.
  std::string history = "Welcome Early to Tarvesh Drovane\n" + std::string(1048576, '.') + "\n";
  history += "Welcome [TD]Aldric to Tarvesh Drovane\nYour GUID is 1234567\nServer: Tarvesh_Duels\nWave 3 begins\n";
  test::write_file(log, history);
  const PresenceRecord r = state();
  EXPECT_EQ(r.details, "In Lobby");  // the announcement came before the loop: no join time
  const Tracker& t = tracker().tracker();
  EXPECT_EQ(t.player_name, "Aldric");
  EXPECT_EQ(t.guid, "1234567");
  EXPECT_EQ(t.joined_server, "Tarvesh_Duels");
  EXPECT_EQ(t.joined_at, 0);
  // A wave read from history is not taken over, just as the join gets no time.
  EXPECT_EQ(t.invasion_wave, std::nullopt);
  // The GUID from history is still good for asking the backend where the player is.
  EXPECT_EQ(backend.guids(), std::vector<std::string>{"1234567"});
  EXPECT_EQ(trace.take(), std::vector<std::string>{"identity saved: Aldric / 1234567"});
}

TEST_F(TrackerTest, BackendPlacesThePlayer) {
  test::write_file(log, "Your GUID is 1234567\n");
  backend.set_where(Json{{"1234567", {{"server", "Tarvesh_Siege"}}}});
  const PresenceRecord r = state();
  EXPECT_EQ(r.details, "Castle Siege");
  EXPECT_EQ(r.state, "Siege - 22/64 players");
  // The key is made of the raw server name, the map and the wave, with None where there is no
  // wave.
  EXPECT_EQ(r.activity_key, "Tarvesh_Siege-Castle Siege-None");
  EXPECT_EQ(backend.agent(), "tarvsd-presence/3.0");
}

// The where record names a server that the list lacks, so map and counts come from the record
// itself. A name in the record goes before its server, and an empty or null server means the
// lobby.
TEST_F(TrackerTest, WhereRecordStandsInForAServerMissingFromTheList) {
  struct Case {
    Json where;
    std::string details, state;
  };
  const Case cases[] = {
      {{{"server", "Tarvesh_Ranked_4"}, {"map", "Hill"}, {"online_count", 3}, {"max_agents", 10}},
       "Hill",
       "Ranked 4 - 3/10 players"},
      // No name of its own: the server it names is the name (the player is not in the lobby).
      {{{"server", "Tarvesh_RD_2"}}, "Unknown Map", "Ranked Duels 2 - in game"},
      {{{"server", "Tarvesh_Ranked_4"}, {"name", "Tarvesh_France_1"}}, "Unknown Map", "France 1 - in game"},
      {{{"server", ""}}, "In Lobby", "169 players online"},
      {{{"server", nullptr}}, "In Lobby", "169 players online"},
  };
  backend.set_servers(Json::array({server_row("Tarvesh_Battle", "A", 169, 200)}));
  test::write_file(log, "Your GUID is 1\n");
  for (const auto& c : cases) {
    backend.set_where(Json{{"1", c.where}});
    // Lets the answer of the case before expire; without this the new table would not be asked
    // for.
    clock.advance(WHERE_CACHE_TTL);
    const PresenceRecord r = state();
    EXPECT_EQ(r.details, c.details) << c.where.dump();
    EXPECT_EQ(r.state, c.state) << c.where.dump();
  }
}

// A count is shown only when the row has an online number and a maximum above zero. 0 of 60 is
// shown as it is, while 5 of 0, a null count or a missing maximum becomes "in game". A missing or
// empty map becomes "Unknown Map".
TEST_F(TrackerTest, CountAndMapFallBackWhenTheRowSaysLess) {
  struct Case {
    Json row;
    std::string details, state;
  };
  const Case cases[] = {
      {server_row("Tarvesh_Siege", "Castle", 0, 60), "Castle", "Siege - 0/60 players"},
      {server_row("Tarvesh_Siege", "Castle", 5, 0), "Castle", "Siege - in game"},
      {{{"name", "Tarvesh_Siege"}, {"map", ""}, {"online_count", 5}}, "Unknown Map", "Siege - in game"},
      {{{"name", "Tarvesh_Siege"}, {"max_agents", 60}}, "Unknown Map", "Siege - in game"},
      {{{"name", "Tarvesh_Siege"}, {"online_count", nullptr}, {"max_agents", 60}}, "Unknown Map", "Siege - in game"},
  };
  test::write_file(log, "Your GUID is 1\n");
  backend.set_where(Json{{"1", {{"server", "Tarvesh_Siege"}}}});
  for (const auto& c : cases) {
    backend.set_servers(Json::array({c.row}));
    // Expires the cached server list, so that the row just set is fetched.
    clock.advance(SERVER_CACHE_TTL);
    const PresenceRecord r = state();
    EXPECT_EQ(r.details, c.details) << c.row.dump();
    EXPECT_EQ(r.state, c.state) << c.row.dump();
  }
}

// Two sources can place the player, and the newer one wins. The steps below fall at T0, T0+5 (the
// log line), T0+20, T0+35 and T0+125.
TEST_F(TrackerTest, LiveAnnouncementWinsOverAnOlderBackendAnswerForTwoMinutes) {
  test::write_file(log, "Your GUID is 1234567\n");
  backend.set_where(Json{{"1234567", {{"server", "Tarvesh_Siege"}}}});
  EXPECT_EQ(state().state, "Siege - 22/64 players");  // where fetched at T0

  clock.advance(5);
  append(log, "Server: Tarvesh_Duels\n");
  PresenceRecord r = state();  // the where answer is cached from before the line
  EXPECT_EQ(r.details, "Training Grounds");
  EXPECT_EQ(r.state, "Duels - 2/20 players");

  // At T0+20 the where answer from T0 has expired, and the new one is younger than the line of
  // T0+5.
  clock.advance(15);  // a where answer fetched after the line wins
  EXPECT_EQ(state().state, "Siege - 22/64 players");

  backend.set_where(Json::object());  // the backend places the player nowhere: the line still counts
  clock.advance(15);
  EXPECT_EQ(state().state, "Duels - 2/20 players");

  // At T0+125 the line is exactly 120 s old and no longer counts, so the limit itself is already
  // too late. The backend names no server either, which leaves the lobby.
  clock.advance(90);  // 120 s after the line
  EXPECT_EQ(state().details, "In Lobby");
}

TEST_F(TrackerTest, AnnouncedServerMissingFromTheListIsShownByName) {
  test::write_file(log, "");
  // This pass reads the empty log as history, so the line appended next counts as live.
  state();
  append(log, "[!] Server: Tarvesh_Ranked_2\n");
  const PresenceRecord r = state();
  EXPECT_EQ(r.details, "Unknown Map");
  EXPECT_EQ(r.state, "Ranked 2 - in game");
  // Neither a map nor a wave is known, so both places in the key hold None.
  EXPECT_EQ(r.activity_key, "Tarvesh_Ranked_2-None-None");
}

TEST_F(TrackerTest, InvasionWaveComesAndGoes) {
  test::write_file(log, "Your GUID is 9\n");
  // The clock moves 150 s in this test, longer than the 120 s for which an announcement counts.
  // The backend's answer keeps the player on Invasion to the end, so that only the wave changes.
  backend.set_where(Json{{"9", {{"server", "Tarvesh_Invasion"}}}});
  state();
  append(log, "[!] Server: Tarvesh_Invasion\n");
  EXPECT_EQ(state().state, "Invasion - 22/64 players");
  append(log, "Wave 4 begins\n");
  PresenceRecord r = state();
  EXPECT_EQ(r.state, "Invasion - Wave 4 - 22/64 players");
  EXPECT_EQ(r.activity_key, "Tarvesh_Invasion-Ruined Fort-4");

  clock.advance(60);
  // This line names no wave number, yet it starts the 90 s anew: wave 4 stays although its own
  // line is already 60 s old.
  append(log, "Next wave in 20 seconds\n");
  EXPECT_EQ(state().state, "Invasion - Wave 4 - 22/64 players");
  // Now 149 s after the wave 4 line, but only 89 s after the last Invasion line.
  clock.advance(89);
  EXPECT_EQ(state().state, "Invasion - Wave 4 - 22/64 players");
  clock.advance(1);  // 90 s without an Invasion line
  r = state();
  EXPECT_EQ(r.state, "Invasion - 22/64 players");
  EXPECT_EQ(r.activity_key, "Tarvesh_Invasion-Ruined Fort-None");

  append(log, "Wave 5 begins\n[!] Server: Tarvesh_Invasion\n");  // a new announcement clears the wave
  EXPECT_EQ(state().state, "Invasion - 22/64 players");
  // Wave 0 does not count as a wave.
  append(log, "Wave 0 begins\n");
  EXPECT_EQ(state().state, "Invasion - 22/64 players");
}

// The wave line comes after the Siege announcement, so no later announcement clears it. The server
// alone keeps it out of both the text and the key.
TEST_F(TrackerTest, WaveElsewhereIsNeverShown) {
  test::write_file(log, "");
  state();
  append(log, "[!] Server: Tarvesh_Siege\nWave 3 begins\n");
  const PresenceRecord r = state();
  EXPECT_EQ(r.state, "Siege - 22/64 players");
  EXPECT_EQ(r.activity_key, "Tarvesh_Siege-Castle Siege-None");
}

// The first log is 4023 bytes long and its replacement 22. A file that has shrunk must be a new
// one, so it is read from its start, and as live text because the loop was already running.
TEST_F(TrackerTest, ANewShorterLogIsReadAsLiveText) {
  test::write_file(log, std::string(4000, '#') + "\nServer: Tarvesh_Siege\n");
  EXPECT_EQ(state().details, "In Lobby");  // history: no join time
  test::write_file(log, "Server: Tarvesh_Duels\n");
  EXPECT_EQ(state().state, "Duels - 2/20 players");
}

TEST_F(TrackerTest, TheLogBesideTheGameComesBeforeTheFixedPlaces) {
  const auto fixed = dir / "steam" / "rgl_log.txt";
  test::write_file(fixed, "");
  GameStateTracker t(test::test_sources(clock, processes, trace, {dir / "nowhere.txt", fixed}), lookups, settings, "k");
  // The candidates are tried in order, and one that does not exist is skipped.
  EXPECT_EQ(t.find_rgl_log(), fixed);  // no game log yet
  test::write_file(log, "");
  EXPECT_EQ(t.find_rgl_log(), log);
  GameStateTracker without_settings(test::test_sources(clock, processes, trace, {fixed}), lookups, std::nullopt, "k");
  EXPECT_EQ(without_settings.find_rgl_log(), fixed);
  // A stored path that is not absolute names no folder here.
  test::write_file(settings, settings_text(Json{{"warband_path", "mb_warband.exe"}}));
  // The same tracker gave the log beside the game a moment ago, and that file is still there. The
  // stored path is thus taken from the settings anew and not remembered from the earlier call.
  EXPECT_EQ(t.find_rgl_log(), fixed);
}

// A launcher that found its game by itself saved no path: the tracker finds the game the
// same way, once, and reads the log where that copy keeps it.
TEST_F(TrackerTest, WithoutASavedPathTheGameIsFoundAsTheLauncherFindsIt) {
  test::write_file(settings, settings_text(Json::object()));
  test::write_file(log, "");
  int searches = 0;
  auto sources = test::test_sources(clock, processes, trace);
  sources.discover_game = [&]() -> std::optional<std::filesystem::path> {
    ++searches;
    return game_exe;
  };
  GameStateTracker t(sources, lookups, settings, "k");
  EXPECT_EQ(t.find_rgl_log(), log);
  EXPECT_EQ(t.find_rgl_log(), log);
  // Two calls but one search: the second is answered with the game found by the first.
  EXPECT_EQ(searches, 1);
}

TEST_F(TrackerTest, IdentityIsWrittenOnceIntoTheSettingsKeepingEveryOtherKey) {
  test::write_file(settings, settings_text(Json{{"use_wse2", true}, {"warband_path", u8str(game_exe)}, {"zz", 1}}));
  test::write_file(log, "");
  state();
  append(log, "Welcome [TD]Al\u00e9na to Tarvesh Drovane\nYour GUID is 77\n");
  state();
  const Json expected = {{"use_wse2", true},
                         {"warband_path", u8str(game_exe)},
                         {"zz", 1},
                         {"tarvsd_seen_name", "Al\u00e9na"},
                         {"tarvsd_seen_guid", "77"}};
  // Compared as text and not as parsed values, so the indent and the escapes have to match too.
  EXPECT_EQ(test::read_file(settings), settings_text(expected));
  EXPECT_NE(test::read_file(settings).find("Al\\u00e9na"), std::string::npos);  // ASCII only
  EXPECT_EQ(trace.take(), std::vector<std::string>{"identity saved: Al\u00e9na / 77"});

  // The same pair again: nothing is written, even when the file has changed since.
  test::write_file(settings, settings_text(Json{{"warband_path", u8str(game_exe)}}));
  append(log, "Welcome [XY]Al\u00e9na to Tarvesh Drovane\nYour GUID is 77\n");
  state();
  EXPECT_EQ(test::read_file(settings), settings_text(Json{{"warband_path", u8str(game_exe)}}));
  EXPECT_TRUE(trace.take().empty());
}

// The tracker is new and has saved nothing itself, so it has to compare with the file before it
// writes.
TEST_F(TrackerTest, AFileThatAlreadyHoldsTheIdentityIsLeftAlone) {
  const std::string text =
      settings_text(Json{{"tarvsd_seen_guid", "77"}, {"tarvsd_seen_name", "Bob"}, {"warband_path", u8str(game_exe)}});
  test::write_file(settings, text);
  test::write_file(log, "Welcome Bob to Tarvesh Drovane\nYour GUID is 77\n");
  state();
  EXPECT_EQ(test::read_file(settings), text);
  EXPECT_TRUE(trace.take().empty());
}

// A alone is not yet a pair. GUID 1 completes A / 1, the second welcome gives B / 1 with the GUID
// still known, and GUID 2 gives B / 2: four lines, three writes, and the last pair stays in the
// file.
TEST_F(TrackerTest, EveryIdentityChangeIsWrittenAsItIsMet) {
  test::write_file(log, "Welcome A to Tarvesh Drovane\nYour GUID is 1\nWelcome B to Tarvesh Drovane\nYour GUID is 2\n");
  state();
  EXPECT_EQ(trace.take(),
            (std::vector<std::string>{"identity saved: A / 1", "identity saved: B / 1", "identity saved: B / 2"}));
  const Json stored = load_config_file(settings);
  EXPECT_EQ(stored["tarvsd_seen_name"], "B");
  EXPECT_EQ(stored["tarvsd_seen_guid"], "2");
}

TEST_F(TrackerTest, UnwritableSettingsAreReportedAndTriedAgain) {
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);  // cannot be read as a file
  // The log is in a fixed place because settings that cannot be read name no game folder.
  test::write_file(dir / "steam" / "rgl_log.txt", "Welcome Bob to Tarvesh Drovane\nYour GUID is 5\n");
  GameStateTracker t(test::test_sources(clock, processes, trace, {dir / "steam" / "rgl_log.txt"}), lookups, settings,
                     "k");
  t.detect_state();
  auto lines = trace.take();
  ASSERT_EQ(lines.size(), 1u);  // at the GUID line, which completes the pair
  EXPECT_TRUE(lines[0].starts_with("identity not saved: ")) << lines[0];

  std::filesystem::remove(settings);
  // The same GUID once more is enough to try again, because a pair counts as saved only after the
  // write has succeeded.
  append(dir / "steam" / "rgl_log.txt", "Your GUID is 5\n");
  t.detect_state();
  EXPECT_EQ(trace.take(), std::vector<std::string>{"identity saved: Bob / 5"});
  // With no file left to start from, a new one is made that holds just the two identity keys.
  EXPECT_EQ(test::read_file(settings), settings_text(Json{{"tarvsd_seen_name", "Bob"}, {"tarvsd_seen_guid", "5"}}));
}

}  // namespace
}  // namespace tarvsd
