// Play for Linux and Steam Deck players. Each copy is laid out in the player's home as Steam,
// Proton, Steam's Flatpak and the native port lay it out; the launcher starts with no saved
// game path and finds the game itself. After Play the engine settings, the profiles and the
// module choice are where that copy's game reads them, with the bytes the Windows copy gets,
// the stand-in Steam was asked to start the game, and the game it started is followed to its
// end; presence shows the player's server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/app_environment.h"
#include "core/settings.h"
#include "core/timings.h"
#include "fake_discord.h"
#include "flows/play_flow.h"
#include "gui/gui_support.h"
#include "net/deployment.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"
#include "presence/presence_start.h"
#include "support/fake_game.h"
#include "support/profiles_builder.h"
#include "support/temp_dir.h"
#include "unit/presence/presence_test_support.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd::test {
namespace {
namespace fs = std::filesystem;

// The module sources of these tests refuse: Play goes on and says so on a line of its own.
const char* LAUNCHED =
    "Warband launched.\nDiscord Rich Presence active while playing.\nLeave this window open until you quit Warband.\n"
    "The backend was not reachable; playing with the module and character you already have.";
const std::string RGL_CONFIG = "force_vsync = 1\r\nrender_buffer = 1\r\nmax_framerate = 500\r\n";
const std::string FAVOURITES_LOGGED = "] favourites: patched 1 character(s), +7 entries\n";
// The stand-in game: it stays until the test stops it and writes what the servers write.
const std::string GAME_CONTROL =
    "run_ms=60000\nstop_file=stop\nrgl_log=Welcome [TD]Aldric to Tarvesh Drovane\nrgl_log=Your GUID is 1234567\n";

enum class Layout { WindowsCopy, ProtonSteam, ProtonFlatpak, SteamDeck, NativePort };

class LinuxCopiesTest : public ::testing::Test {
 protected:
  LinuxCopiesTest() {
    Timings& t = timings();
    t.early_exit_checks = 2;  // a game the test stops is not an early exit
    t.early_exit_interval = Ms(30);
    t.game_follow_interval = Ms(20);
  }
  ~LinuxCopiesTest() override { timings() = saved_; }

  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScopedEnvVar appdata{"APPDATA", u8str(base / "appdata")};
  ScopedEnvVar path{"PATH", u8str(base / "steam-bin") + ":" + platform::env_var("PATH").value_or("/usr/bin:/bin")};
  ScopedPlayDeployment play_deployment{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  Timings saved_ = timings();
  std::optional<ScopedEnvVar> home_var;

  // What one layout puts where.
  struct Placed {
    fs::path exe;         // what the launcher should find
    fs::path rgl_config;  // where the game reads its engine settings
    std::optional<fs::path> profiles;
    fs::path module_file;    // user.reg or last_module_warband; empty: the registry
    std::string steam_call;  // what the stand-in Steam should be asked; empty: not asked
  };

  static void game_folder(const fs::path& folder, const char* exe, bool steam_api) {
    install_fake_game(folder / exe, GAME_CONTROL);
    write_file(folder / "Modules" / "Native" / "module.ini", "");
    write_file(folder / "Modules" / "Native" / "Textures" / "font.dds", "GAME");
    write_file(folder / "Modules" / "Tarvesh Drovane" / "module.ini", "");
    if (steam_api) write_file(folder / "steam_api.dll", "");
  }
  static fs::path steam_folder(const fs::path& lib) {
    write_file(lib / "steamapps" / "appmanifest_48700.acf",
               "\"AppState\"\n{\n\t\"appid\"\t\t\"48700\"\n\t\"installdir\"\t\t\"MountBlade Warband\"\n}\n");
    return lib / "steamapps" / "common" / "MountBlade Warband";
  }
  static void library_file(const fs::path& root, const std::vector<fs::path>& libs) {
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < libs.size(); ++i)
      vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libs[i].string() + "\"\n\t}\n";
    write_file(root / "steamapps" / "libraryfolders.vdf", vdf + "}\n");
  }
  // Proton's prefix after the game's first start: its user folder and registry.
  static fs::path proton_prefix(const fs::path& lib) {
    const fs::path pfx = lib / "steamapps" / "compatdata" / "48700" / "pfx";
    write_file(pfx / "user.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
               "[Software\\\\Wine] 1700000000\n#time=1da0ed8b8b4a000\n\"Version\"=\"win10\"\n");
    return pfx;
  }

  // The player's files laid out as `layout` keeps them; the game's inputs are the same each
  // time, so the results can be compared byte for byte.
  Placed lay_out(Layout layout) {
    // A home of its own per layout, so one layout's Steam never shows another's game.
    const fs::path home = base / ("home-" + std::to_string(static_cast<int>(layout)));
    home_var.reset();
    home_var.emplace("HOME", u8str(home));
    const std::string profiles = profiles_file({Profile{.name = "Aldric", .recs = {Rec{.port = 1}, Rec{.port = 2}}}});
    Placed p;
    fs::path prefix_user;
    switch (layout) {
      case Layout::WindowsCopy: {
        game_folder(base / "MountBlade Warband", "mb_warband.exe", false);
        p.exe = base / "MountBlade Warband" / "mb_warband.exe";
        p.rgl_config = home / "Documents" / "Mount&Blade Warband" / "rgl_config.txt";
        p.profiles = base / "appdata" / "Mount&Blade Warband" / "profiles.dat";
        // The stand-in layout keeps its path in the settings: nothing would find it.
        update_config([&](Json& s) { s["warband_path"] = u8str(p.exe); });
        break;
      }
      case Layout::ProtonSteam:
      case Layout::SteamDeck: {
        const fs::path root = home / ".local" / "share" / "Steam";
        // The Deck's SD card library, as its library file lists it.
        const fs::path lib = layout == Layout::SteamDeck ? base / "media" / "deck" / "SD512" : root;
        library_file(root, {root, lib});
        game_folder(steam_folder(lib), "mb_warband.exe", true);
        p.exe = steam_folder(lib) / "mb_warband.exe";
        const fs::path pfx = proton_prefix(lib);
        prefix_user = pfx / "drive_c" / "users" / "steamuser";
        p.module_file = pfx / "user.reg";
        p.steam_call = "-applaunch 48700";
        break;
      }
      case Layout::ProtonFlatpak: {
        const fs::path root = home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
        const fs::path games = base / "games", ssd = base / "ssd";
        library_file(root, {root, games, ssd});
        game_folder(steam_folder(games), "mb_warband.exe", true);
        p.exe = steam_folder(games) / "mb_warband.exe";
        const fs::path pfx = proton_prefix(ssd);  // Steam keeps the prefix on another drive
        prefix_user = pfx / "drive_c" / "users" / "steamuser";
        p.module_file = pfx / "user.reg";
        p.steam_call = "run com.valvesoftware.Steam -applaunch 48700";
        break;
      }
      case Layout::NativePort: {
        const fs::path root = home / ".local" / "share" / "Steam";
        const fs::path folder = steam_folder(root);
        game_folder(folder, "mb_warband_linux", false);
        write_file(folder / "mb_warband.sh", "#!/bin/sh\ncd \"$(dirname \"$0\")\" && exec ./mb_warband_linux \"$@\"\n");
        fs::permissions(folder / "mb_warband.sh", fs::perms::owner_all);
        p.exe = folder / "mb_warband_linux";
        p.rgl_config = home / ".mbwarband" / "rgl_config.txt";
        p.module_file = home / ".mbwarband" / "last_module_warband";
        p.steam_call = "-applaunch 48700";
        install_fake_steam(base / "steam-bin", "record=" + u8str(base / "steam-calls.txt") +
                                                   "\ngame=" + u8str(folder / "mb_warband.sh") + "\nkind=native\n");
        break;
      }
    }
    if (!prefix_user.empty()) {
      p.rgl_config = prefix_user / "Documents" / "Mount&Blade Warband" / "rgl_config.txt";
      p.profiles = prefix_user / "AppData" / "Roaming" / "Mount&Blade Warband" / "profiles.dat";
      install_fake_steam(base / "steam-bin",
                         "record=" + u8str(base / "steam-calls.txt") + "\ngame=" + u8str(p.exe) + "\nkind=proton\n");
    }
    write_file(p.rgl_config, RGL_CONFIG);
    if (p.profiles) write_file(*p.profiles, profiles);
    return p;
  }

  void stop_game(LauncherWindow& w, const Placed& p) {
    const auto& game = w.find<PlayFlow>()->game_process();
    ASSERT_TRUE(wait_until([&] { return game->appeared(); }));
    pump_for(std::chrono::milliseconds(200));  // past the early-exit checks
    write_file(p.exe.parent_path() / "stop", "");
    ASSERT_TRUE(w.find<PlayFlow>()->game_process()->wait_for(std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(wait_until([&] { return w.state().btn_enabled(); }));
  }
  std::string status(LauncherWindow& w) const { return w.state().status_text().toStdString(); }
  std::string log_text() const { return read_file(app_environment().log_path()); }
};

TEST_F(LinuxCopiesTest, EachCopyIsFoundDressedStartedThroughSteamAndFollowed) {
  struct Case {
    const char* name;
    Layout layout;
  };
  const Case cases[] = {
      {"Windows copy (the reference)", Layout::WindowsCopy},
      {"Proton under Steam", Layout::ProtonSteam},
      {"Proton under Steam's Flatpak, prefix in a second library", Layout::ProtonFlatpak},
      {"Steam Deck, SD card library", Layout::SteamDeck},
      {"native port", Layout::NativePort},
  };
  std::string windows_rgl_config, windows_profiles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base / "steam-bin");
    fs::remove(base / "steam-calls.txt");
    fs::remove(app_environment().settings_path());
    dialogs.calls.clear();
    const Placed p = lay_out(c.layout);
    const std::size_t log_before = log_text().size();
    auto w = open_launcher(dialogs);
    ASSERT_EQ(w->state().warband_path(), p.exe) << "found by the launcher itself";
    click(*w, w->main_view().play_entry());
    ASSERT_TRUE(wait_until([&] { return w->main_view().play_entry()->text() == "Launched"; })) << status(*w);
    EXPECT_EQ(status(*w), LAUNCHED);
    const std::string log = log_text().substr(log_before);

    // The engine settings and the profiles, in this copy's places, with the Windows copy's bytes.
    if (c.layout == Layout::WindowsCopy) {
      windows_rgl_config = read_file(p.rgl_config);
      windows_profiles = read_file(*p.profiles);
      EXPECT_EQ(windows_rgl_config, "force_vsync = 0\r\nrender_buffer = 1\r\nmax_framerate = 200\r\n");
    } else {
      EXPECT_EQ(read_file(p.rgl_config), windows_rgl_config);
      if (p.profiles) EXPECT_EQ(read_file(*p.profiles), windows_profiles);
    }
    if (p.profiles) {
      EXPECT_NE(log.find(FAVOURITES_LOGGED), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("] favourites: the native Linux version keeps profiles.dat where the launcher does not know "
                         "it - favourites left alone\n"),
                std::string::npos)
          << log;
    }

    // The module of the start, where the game reads it.
    if (p.module_file.empty()) {
      EXPECT_NE(log.find("could not preselect module 'Tarvesh Drovane'"), std::string::npos) << "no registry here";
    } else if (c.layout == Layout::NativePort) {
      EXPECT_EQ(read_file(p.module_file), "Tarvesh Drovane");
    } else {
      EXPECT_NE(read_file(p.module_file).find("\n\"last_module_warband\"=\"Tarvesh Drovane\"\n\n[Software\\\\Wine]"),
                std::string::npos)
          << read_file(p.module_file);
    }

    // Steam asked to start it (not the Windows copy's Steam start and wait), and the game it
    // started followed: our font while it runs, the game's own once it has ended.
    const fs::path font = p.exe.parent_path() / "Modules" / "Native" / "Textures" / "font.dds";
    EXPECT_EQ(read_file(font), "ATLAS");
    ASSERT_TRUE(wait_until([&] { return w->find<PlayFlow>()->game_process()->appeared(); }));
    if (p.steam_call.empty()) {
      EXPECT_FALSE(fs::exists(base / "steam-calls.txt"));
    } else {
      EXPECT_EQ(read_file(base / "steam-calls.txt"), p.steam_call + "\n");
      EXPECT_EQ(log.find("steam_api.dll present"), std::string::npos) << log;
    }
    save_screenshot(w.get(), std::string("linux_copy_") + std::to_string(static_cast<int>(c.layout)));
    stop_game(*w, p);
    EXPECT_EQ(status(*w), "Warband closed.");
    EXPECT_TRUE(wait_until([&] { return read_file(font) == "GAME"; }));
    for (const auto& call : dialogs.calls) ADD_FAILURE() << call.kind << "|" << call.title << "|" << call.message;
    EXPECT_FALSE(load_config().contains("warband_path") && c.layout != Layout::WindowsCopy) << "nothing saved";
  }
}

TEST_F(LinuxCopiesTest, PresenceShowsTheServerOfTheGameSteamStarted) {
  const fs::path bin = dir.path() / "bin";
  fs::copy_file(TARVSD_PRESENCE_EXE, bin / presence_program_file_name());
  write_file(bin / "deployment.json", Json{{"CLIENT_ID", "1000000000000000001"}}.dump());
  StandInBackend backend;
  backend.set_servers(sample_servers());
  backend.set_where(Json{{"1234567", {{"server", "Tarvesh_Siege"}}}});
  Deployment d = deployment();
  d.TARVSD_BACKEND_URL = backend.api();
  set_deployment(d);
  TempDir runtime;
  ScopedEnvVar xdg("XDG_RUNTIME_DIR", runtime.path().string());
  fakediscord::FakeDiscord discord({.folder = runtime.path()});
  discord.start();

  const Placed p = lay_out(Layout::ProtonSteam);
  auto w = open_launcher(dialogs);
  click(*w, w->main_view().play_entry());
  ASSERT_TRUE(wait_until([&] { return w->main_view().play_entry()->text() == "Launched"; })) << status(*w);
  // The sidecar knows no saved game path: it finds the game, and its log, as the launcher did.
  // Its first pass may come before the game has written its log: the lobby, then the server.
  Json shown;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const Json& a : discord.activities())
          if (a.contains("activity") && a["activity"].is_object() &&
              a["activity"].value("details", std::string()) == "Castle Siege") {
            shown = a;
            return true;
          }
        return false;
      },
      std::chrono::seconds(40)))
      << discord.activities().size() << " activities, none with the server";
  EXPECT_EQ(shown["activity"]["details"], "Castle Siege");
  EXPECT_EQ(shown["activity"]["state"], "Siege - 22/64 players");
  EXPECT_EQ(load_config()["tarvsd_seen_name"], "Aldric") << "the identity from the log beside the Proton game";
  stop_game(*w, p);
  // The sidecar goes with the window.
  const auto sidecar = w->find<PlayFlow>()->presence_process();
  ASSERT_TRUE(sidecar);
  w->close();
  EXPECT_TRUE(sidecar->wait_for(std::chrono::seconds(10)).has_value());
}

TEST_F(LinuxCopiesTest, AGameSteamNeverStartsIsAnEarlyExitWithoutACode) {
  timings().game_appear_deadline = Ms(300);
  const Placed p = lay_out(Layout::ProtonSteam);
  // Steam takes the request and starts nothing (the game's first-run setup, a Steam update...).
  install_fake_steam(base / "steam-bin", "record=" + u8str(base / "steam-calls.txt") + "\nexit_code=0\n");
  auto w = open_launcher(dialogs);
  click(*w, w->main_view().play_entry());
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_EQ(status(*w), "Warband exited immediately (code unknown).\nIt did not start properly.");
  EXPECT_EQ(dialogs.calls[0].kind + "|" + dialogs.calls[0].title, "error|Warband didn't start");
  EXPECT_NE(dialogs.calls[0].message.find("(exit code unknown), so nothing appeared.\n\nMost common causes:\n"
                                          "  1. Steam isn't running - start Steam, then try again."),
            std::string::npos)
      << dialogs.calls[0].message;
  EXPECT_TRUE(w->state().btn_enabled());
  EXPECT_EQ(read_file(p.exe.parent_path() / "Modules" / "Native" / "Textures" / "font.dds"), "GAME");
}

}  // namespace
}  // namespace tarvsd::test
