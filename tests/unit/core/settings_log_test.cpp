/*
 * Checks what the settings functions, the launcher's folders and the log leave on disk, and how
 * values are quoted as text. The settings tests go through the environment their fixture sets up,
 * while the log tests pass a path of their own.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/app_environment.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/settings.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// load_config and update_config take no path: they find `file` through `env`, which points at
// `dir`. The members are built in this order because the later two need `dir`.
class SettingsTest : public ::testing::Test {
 protected:
  TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  std::filesystem::path file = dir / "launcher_config.json";
};

TEST_F(SettingsTest, MissingFileReadsEmptyAndFirstWriteHoldsOnlyThatKey) {
  EXPECT_TRUE(load_config().empty());
  update_config([](Json& s) { s["use_wse2"] = true; });
  EXPECT_EQ(read_file(file), "{\n  \"use_wse2\": true\n}");
}

// Valid JSON that is no object, such as [1, 2], is treated like cut-off text: the caller gets an
// empty map and no exception.
TEST_F(SettingsTest, UnreadableContentReadsAsEmptyMap) {
  for (const char* text : {"[1, 2]", "not json", "", "\"text\"", "{\"a\": 1"}) {
    write_file(file, text);
    EXPECT_TRUE(load_config().empty()) << text;
  }
}

// Changing a key leaves it in its place, so warband_path stays second, while the new key goes to
// the end.
TEST_F(SettingsTest, WriteKeepsOrderAndUnknownKeysAppendsNewAndEscapesNonAscii) {
  write_file(file, R"({"zeta": 1, "warband_path": "C:\\Games\\mb_warband.exe", "custom": {"x": [1, 2.5]}})");
  update_config([](Json& s) {
    s["warband_path"] = "D:\\Spiele\\Kr\xc3\xa4he\\mb_warband.exe";
    s["tarvsd_seen_name"] = "\xe2\x98\x85";
  });
  const std::string text = read_file(file);
  EXPECT_EQ(text,
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"warband_path\": \"D:\\\\Spiele\\\\Kr\\u00e4he\\\\mb_warband.exe\",\n"
            "  \"custom\": {\n"
            "    \"x\": [\n"
            "      1,\n"
            "      2.5\n"
            "    ]\n"
            "  },\n"
            "  \"tarvsd_seen_name\": \"\\u2605\"\n"
            "}");
  // Unsigned, because where char is signed a byte such as 0xC3 would be negative and pass the
  // comparison.
  for (unsigned char c : text) EXPECT_LT(c, 128);
  EXPECT_EQ(load_config()["tarvsd_seen_name"], "\xe2\x98\x85");
  EXPECT_FALSE(std::filesystem::exists(dir / "launcher_config.json.tmp"));
}

TEST_F(SettingsTest, BrokenFileIsCopiedAsideBeforeAWriteReplacesIt) {
  write_file(file, "{\"warband_path\": \"C:\\\\x\", oops}");
  update_config([](Json& s) { s["use_wse2"] = false; });
  EXPECT_EQ(read_file(dir / "launcher_config.json.bad"), "{\"warband_path\": \"C:\\\\x\", oops}");
  EXPECT_EQ(load_config().size(), 1u);
}

// Each thread sets its own key to 0 up to 19. Reading, changing and writing must be one step under
// a lock: otherwise a thread could write back a map it read before another's change, and that key
// would end below 19 or be missing.
TEST_F(SettingsTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) update_config([&](Json& s) { s["k" + std::to_string(t)] = i; });
    });
  for (auto& th : threads) th.join();
  Json s = load_config();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(s["k" + std::to_string(t)], 19);
}

// The variables change after `env` is built, so each call has to look them up afresh. Asking for
// the packaged path also creates its folder; asking a development environment creates nothing.
TEST(AppEnvironmentTest, PackagedSettingsFolderUnderAppDataOrHome) {
  TempDir dir;
  auto env = AppEnvironment::packaged(dir / "unpack");
  test::ScopedEnvVar appdata_var{"APPDATA", (dir / "roaming").string()};
  test::ScopedEnvVar home_var{"HOME", (dir / "home").string()};
  EXPECT_EQ(env.settings_path(), dir / "roaming" / "TarveshDrovane" / "launcher_config.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "roaming" / "TarveshDrovane"));
  // An empty APPDATA counts as unset: both fall back to HOME.
  for (const auto& appdata : {std::optional<std::string>(""), std::optional<std::string>()}) {
    test::set_env_var("APPDATA", appdata);
    EXPECT_EQ(env.log_path(), dir / "home" / "TarveshDrovane" / "tarvsd_launcher_log.txt");
  }
  auto dev = AppEnvironment::development(dir / "build" / "bin");
  EXPECT_EQ(dev.user_config_dir(), dir / "build" / "bin");
  EXPECT_EQ(dev.asset_root, dir / "build");
  EXPECT_FALSE(std::filesystem::exists(dir / "build"));
}

// regex_match must cover the whole file, so the second line of a message is shown to carry no time
// stamp of its own.
TEST(LogTest, EntryFormatAndMultiLineMessages) {
  TempDir dir;
  auto log = dir / "tarvsd_launcher_log.txt";
  append_log_entry(log, "first");
  append_log_entry(log, "two\nlines");
  std::regex entry(
      R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] first\n\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] two\nlines\n)");
  EXPECT_TRUE(std::regex_match(read_file(log), entry)) << read_file(log);
}

// The size is looked at before the entry is added. At exactly 1048576 bytes "kept" is still
// appended and takes the file over the limit; the next entry, "alone", then moves that file over
// the older log and begins a new one.
TEST(LogTest, StartsAfreshOnlyWhenLargerThanOneMebibyteAndKeepsTheOneBefore) {
  TempDir dir;
  auto log = dir / "tarvsd_launcher_log.txt";
  const auto before = dir / "tarvsd_launcher_log.old.txt";
  EXPECT_EQ(previous_log_file(log), before);
  write_file(before, "an older log");
  write_file(log, std::string(1048576, 'x'));
  append_log_entry(log, "kept");
  EXPECT_GT(std::filesystem::file_size(log), 1048576u);
  const std::string full = read_file(log);
  append_log_entry(log, "alone");
  std::string text = read_file(log);
  EXPECT_EQ(text.substr(0, 1), "[");
  EXPECT_NE(text.find("] alone\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(read_file(before), full);
}

// Neither a missing parent folder nor a folder in the log's place can be opened as a file. The
// entry is lost, but the caller sees no exception.
TEST(LogTest, UnwritableLogIsSwallowed) {
  TempDir dir;
  EXPECT_NO_THROW(append_log_entry(dir / "missing" / "folder" / "log.txt", "lost"));
  EXPECT_NO_THROW(append_log_entry(dir.path(), "a folder, not a file"));
}

TEST(ReprTest, QuotedForms) {
  EXPECT_EQ(repr("C:\\Games\\x"), "'C:\\\\Games\\\\x'");
  EXPECT_EQ(repr(42), "42");
  EXPECT_EQ(repr_error("OSError", "denied"), "OSError('denied')");
  EXPECT_EQ(repr(std::runtime_error("boom")), "Error('boom')");
}

}  // namespace
}  // namespace tarvsd
