// The diagnostics bundle: what goes in, and that the token and the player GUIDs go in no
// byte of it, whatever form the launcher wrote them in.
#include <gtest/gtest.h>

#include <map>

#include "archive/zip_unpack.h"
#include "core/error.h"
#include "diagnostics/diagnostics_bundle.h"
#include "diagnostics/secrets.h"
#include "game/game_layout.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// GUIDs the way a hand-kept settings file may hold them: digits, and text that every
// encoding changes (a blank, a slash, a quote, a backslash, a letter outside ASCII).
const std::string SEEN_GUID = "7340032";
const std::string ODD_GUID = "od d/\"g\\u\u00e9";
// Found only inside profile_map, so the removal has to look into nested objects as well.
const std::string SLOT_GUID = "112358";
const std::string LOG_GUID = "9081726";  // only the game's log knows this one
const std::string USER = "alice";

// Reads the archive back as name to content. extract() hands over an entry in blocks, which are
// joined here. Two entries of one name would become one, so the map's size counts distinct names.
std::map<std::string, std::string> unzip(const fs::path& zip) {
  ZipReader reader(zip);
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < reader.names().size(); ++i) {
    std::string bytes;
    reader.extract(i, [&](std::string_view block) { bytes += block; });
    out[reader.names()[i]] = bytes;
  }
  return out;
}

// A full set of inputs under one temporary folder, with the game below a folder named after the
// user so that the name turns up in real paths. The launcher's logs are not written here: a test
// that wants them in the bundle writes them itself.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = test::make_game_folder(dir / "home" / USER / "games" / "Warband", "exit_code=0\n");
    in.log_file = dir / "cfg" / "tarvsd_launcher_log.txt";
    in.settings_file = dir / "cfg" / "launcher_config.json";
    in.deployment_file = dir / "bin" / "deployment.json";
    in.game = describe_game_copy(exe);
    in.token = TOKEN;
    in.user_name = USER;
    in.launcher = "34 (packaged)";
    in.system = "Linux-6.1.0-x86_64";
    in.written_at = "2026-12-18 09:30:00";
    // The path is spliced in with forward slashes, so it needs no JSON escaping. Three GUIDs sit
    // in different places: the odd one, the seen one and the one in slot 0.
    write_file(in.settings_file, R"({
  "warband_path": ")" + exe.generic_string() +
                                     R"(",
  "tarvsd_guid": "od d/\"g\\u\u00e9",
  "tarvsd_seen_guid": "7340032",
  "tarvsd_seen_name": "Kettle",
  "profile_map": {"0": {"name": "Kettle", "guid": "112358"}, "1": {"name": "", "guid": ""}}
})");
    write_file(in.deployment_file, "{\"TARVSD_TOKEN\": \"" + TOKEN + "\", \"WEBSITE_URL\": \"https://td.example\"}");
  }

  test::TempDir dir;
  fs::path exe;
  DiagnosticsInput in;
};

// Plants every form of five secrets in three logs, writes the archive and searches it for each of
// them. LOG_GUID is in no settings file, so it can only be learned from the game log's own "Your
// GUID is" line.
TEST_F(DiagnosticsTest, TokenAndGuidsAreInNoByteInAnyFormTheLauncherWritesThem) {
  // Every form at once, in the launcher's logs and the game's log.
  std::string leaks;
  // The search further down uses secret_forms too, so a form it forgot would be neither planted
  // nor missed. The four checks after this loop therefore spell out the difficult forms by hand.
  for (const std::string& secret : {TOKEN, SEEN_GUID, ODD_GUID, SLOT_GUID, LOG_GUID})
    for (const std::string& form : secret_forms(secret)) leaks += "[leak " + form + "]\n";
  // Here a blank becomes "+", the slash %2F, the quote %22 and the backslash %5C, while the
  // accented letter becomes its two UTF-8 bytes, %C3%A9. In a URL's path the blank is %20 and the
  // slash stays.
  EXPECT_NE(leaks.find("od+d%2F%22g%5Cu%C3%A9"), std::string::npos) << "form-encoded";
  EXPECT_NE(leaks.find("od%20d/%22g%5Cu%C3%A9"), std::string::npos) << "a URL's path";
  EXPECT_NE(leaks.find("od%20d/%22g%5cu%c3%a9"), std::string::npos) << "lower-case escapes";
  EXPECT_NE(leaks.find(R"(od d/\"g\\u\u00e9)"), std::string::npos) << "JSON with \\u escapes";
  write_file(in.log_file, "[2026-12-18 09:00:00] GET /api/character?token=" + TOKEN + "&guid=112358\n" + leaks);
  write_file(fs::path(in.log_file).replace_filename("tarvsd_launcher_log.old.txt"), leaks);
  write_file(exe.parent_path() / "rgl_log.txt", "Your GUID is " + LOG_GUID + "\r\n" + leaks);

  const fs::path zip = dir / "out" / "d.zip";
  // write_diagnostics does not create the folder it writes to.
  fs::create_directories(zip.parent_path());
  write_diagnostics(zip, in);

  // The raw bytes cover entry names and anything stored uncompressed; compression would hide a
  // secret from this search, so the unpacked entries are searched as well.
  const std::string raw = read_file(zip);
  const auto entries = unzip(zip);
  // Two launcher logs, the game's log, the settings, the deployment file and the report.
  ASSERT_EQ(entries.size(), 6u);
  for (const std::string& secret : {TOKEN, SEEN_GUID, ODD_GUID, SLOT_GUID, LOG_GUID}) {
    for (const std::string& form : secret_forms(secret)) {
      EXPECT_EQ(raw.find(form), std::string::npos) << form;
      for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes.find(form), std::string::npos) << name << ": " << form;
    }
  }
  // What is left still reads: the settings as JSON with every key, the removed values marked.
  const auto settings = nlohmann::json::parse(entries.at("launcher_config.json"));
  EXPECT_EQ(settings["tarvsd_guid"], "<removed>");
  EXPECT_EQ(settings["tarvsd_seen_guid"], "<removed>");
  EXPECT_EQ(settings["tarvsd_seen_name"], "Kettle");
  EXPECT_EQ(settings["profile_map"]["0"]["guid"], "<removed>");
  // Found at position 0, so the path is kept from its start and only the user's folder is
  // replaced.
  EXPECT_EQ(settings["warband_path"].get<std::string>().find((dir / "home" / "<user>" / "games").generic_string()), 0u);
  const auto deployment = nlohmann::json::parse(entries.at("deployment.json"));
  EXPECT_EQ(deployment["TARVSD_TOKEN"], "<removed>");
  EXPECT_EQ(deployment["WEBSITE_URL"], "https://td.example");
  // Only the values go: the parameter names stay, so the request can still be read.
  EXPECT_NE(entries.at("tarvsd_launcher_log.txt").find("?token=<removed>&guid=<removed>\n"), std::string::npos);
  EXPECT_NE(entries.at("rgl_log.txt").find("Your GUID is <removed>\r\n"), std::string::npos);
}

// Looks at the entries directly, without an archive, and checks the report line by line.
TEST_F(DiagnosticsTest, BundleHoldsTheLogsTheEndOfTheGamesLogAndTheReport) {
  write_file(in.log_file, "current log\n");
  write_file(fs::path(in.log_file).replace_filename("tarvsd_launcher_log.old.txt"), "the log before\n");
  // The game's log: more than the bundle takes, so only its end goes in.
  const std::string head = "START OF A LONG LOG\n";
  // Fills the limit exactly, so the 20 bytes of `head` before it are what must be cut and the
  // entry equals `body`.
  const std::string body(DIAGNOSTICS_RGL_LOG_BYTES, 'x');
  write_file(exe.parent_path() / "rgl_log.txt", head + body);
  // The module: a manifest of three files, one of the wrong size, one missing.
  const fs::path module = module_dir(exe, DROVANE_MODULE);
  write_file(module / "Data" / "same.txt", "12345");
  write_file(module / "Data" / "short.txt", "123");
  write_file(module / "tarvsd_module_version.json", R"({"module_version": 12})");
  // Only same.txt has the size the manifest gives. short.txt has 3 bytes instead of 4 and the
  // other two are missing, which makes the 3 of 4 in the report. The path that climbs out of the
  // module folder is counted and listed like the rest.
  in.manifest = nlohmann::json::parse(R"({"module_version": 13, "delta_files": {
      "Data/same.txt": {"size": 5}, "Data/short.txt": {"size": 4}, "Music/gone.ogg": {"size": 100},
      "../../outside.txt": {"size": 1}}})");
  in.prefix_wine = "Proton 8.0-5";
  in.wine_host = "9.0";

  const auto entries = diagnostics_entries(in);
  std::map<std::string, std::string> by_name;
  for (const auto& e : entries) by_name[e.name] = e.bytes;
  EXPECT_EQ(by_name.at("tarvsd_launcher_log.txt"), "current log\n");
  EXPECT_EQ(by_name.at("tarvsd_launcher_log.old.txt"), "the log before\n");
  EXPECT_EQ(by_name.at("rgl_log.txt"), body);
  const std::string& report = by_name.at("report.txt");
  // Prints the whole report with any failure below.
  SCOPED_TRACE(report);
  for (const std::string& line : {
           std::string("Launcher: version 34 (packaged)\n"),
           std::string("System: Linux-6.1.0-x86_64\n"),
           std::string("Running under Wine: 9.0\n"),
           "  executable: " +
               (dir / "home" / "<user>" / "games" / "Warband" / "MountBlade Warband" / "mb_warband.exe").string() +
               "\n",
           std::string("  Wine/Proton of the prefix: Proton 8.0-5\n"),
           std::string("Module \"Tarvesh Drovane\": installed version 12, manifest version 13\n"),
           std::string("Module files whose size differs from the manifest: 3 of 4\n"
                       "  ../../outside.txt: missing, manifest 1 bytes\n"
                       "  Data/short.txt: 3 bytes, manifest 4 bytes\n"
                       "  Music/gone.ogg: missing, manifest 100 bytes\n"),
       })
    EXPECT_NE(report.find(line), std::string::npos) << line;
  EXPECT_EQ(report.find(USER), std::string::npos) << "the user's name in a path";
}

// With no logs written and no game copy set, each case leaves the report as the only entry, and
// the report has to say why the others are absent. The broken settings still hold a GUID, so that
// file is left out whole instead of being copied as text.
TEST_F(DiagnosticsTest, WhatCannotBeReadSafelyIsLeftOutAndSaidSo) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    std::string note;
  };
  const Case cases[] = {
      {"settings not JSON", "{\"tarvsd_guid\": \"" + SEEN_GUID + "\",",
       "launcher_config.json is not a JSON object: left out."},
      {"no settings", std::nullopt, "launcher_config.json: not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp or the case before may have left a settings file, and the second case needs there to
    // be none.
    fs::remove(in.settings_file);
    if (c.settings) write_file(in.settings_file, *c.settings);
    fs::remove(in.deployment_file);
    // Without a game copy there is no game log to take either.
    in.game.reset();
    const auto entries = diagnostics_entries(in);
    ASSERT_EQ(entries.size(), 1u) << "the report alone";
    EXPECT_NE(entries[0].bytes.find(c.note), std::string::npos) << entries[0].bytes;
    EXPECT_NE(entries[0].bytes.find("deployment.json: none beside the launcher."), std::string::npos);
    EXPECT_NE(entries[0].bytes.find("Game copy: none found\n"), std::string::npos);
  }
  // A folder that does not exist: the error names the path, and nothing is left.
  try {
    write_diagnostics(dir / "missing" / "d.zip", in);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Disk);
    EXPECT_NE(e.text().find((dir / "missing" / "d.zip").string()), std::string::npos) << e.text();
  }
  // The failed write must not have created the folder on its way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The name is replaced only as a whole component after a separator. With "al", the folder "alan"
// and the word "al" after a blank stay, while "/al" at the end of the text changes. Doubled
// backslashes count as separators too, since paths inside JSON text carry them.
TEST(DiagnosticsTextTest, UserNameOnlyAsAPathComponentAndTheFileName) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"/home/al/x", "/home/<user>/x"},
      {"C:\\Users\\al\\AppData", "C:\\Users\\<user>\\AppData"},
      {"C:\\\\Users\\\\al\\\\x", "C:\\\\Users\\\\<user>\\\\x"},  // as JSON escapes it
      {"\"/home/al\"", "\"/home/<user>\""},
      {"/home/alan/x al /al", "/home/alan/x al /<user>"},
  };
  for (const Case& c : cases) EXPECT_EQ(hide_user_name(c.text, "al"), c.want) << c.text;
  // An empty name matches nothing and leaves the text as it was.
  EXPECT_EQ(hide_user_name("/home/al", ""), "/home/al");
  // Only the first 27 characters and the total length are compared, so the test does not depend on
  // which digits the time gives.
  EXPECT_EQ(diagnostics_file_name(0).substr(0, 27), "TarveshDrovane-diagnostics-");
  EXPECT_EQ(diagnostics_file_name(0).size(), std::string("TarveshDrovane-diagnostics-1970-01-01-000000.zip").size());
}

// The version is read from the file "version" in the folder that holds the prefix, here 48700, and
// its line end is dropped. Until that file exists there is no answer.
TEST(DiagnosticsTextTest, ProtonVersionComesFromBesideThePrefix) {
  test::TempDir dir;
  GameCopy copy;
  copy.kind = GameKind::Proton;
  copy.launch = GameLaunch::Steam;
  copy.prefix = dir / "compatdata" / "48700" / "pfx";
  EXPECT_EQ(prefix_wine_version(copy), std::nullopt);
  write_file(dir / "compatdata" / "48700" / "version", "8.0-104\n");
  EXPECT_EQ(prefix_wine_version(copy), "Proton 8.0-104");
  // The version file is still there, but a native copy without a prefix must not pick it up.
  copy.kind = GameKind::Native;
  copy.prefix.reset();
  EXPECT_EQ(prefix_wine_version(copy), std::nullopt);
}

}  // namespace
}  // namespace tarvsd
