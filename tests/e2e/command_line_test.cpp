// The launcher's command line with the real program: what answers without a window, and the
// diagnostics zip written from it.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/zip_unpack.h"
#include "core/names.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

// Gives each test its own launcher in a temporary folder, with the home and runtime folders there
// too. dir is declared first because the members after it build their paths from it, and it is
// destroyed last.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "home");
    std::error_code ec;
    // A hard link fails across file systems, for one; the error code keeps that from throwing, and
    // a real copy is made instead.
    fs::create_hard_link(TARVSD_LAUNCHER_EXE, launcher, ec);
    if (ec) fs::copy_file(TARVSD_LAUNCHER_EXE, launcher);
    // Module sources that refuse at once, so the zip does not wait for the network.
    test::write_file(dir / "bin" / DEPLOYMENT_FILE,
                     R"({"DEV_MODULE_SOURCES": ["http://127.0.0.1:9/a"],
                         "DEV_MODULE_MIRROR_MANIFEST": "http://127.0.0.1:9/m/manifest_module.json",
                         "TARVSD_TOKEN": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"})");
  }
  platform::CapturedRun run(const std::vector<std::string>& args) {
    return platform::run_capture(launcher, args, std::chrono::seconds(60));
  }
  // Counts line ends, so an unfinished last line is left out: "a\nb" gives 1.
  static int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

  test::TempDir dir;
  fs::path launcher = dir / "bin" / fs::path(TARVSD_LAUNCHER_EXE).filename();
  // No display at all: a program that opened a window here would abort.
  test::ScopedEnvVar platform{"QT_QPA_PLATFORM", "xcb"};
  test::ScopedEnvVar display{"DISPLAY", ""};
  test::ScopedEnvVar home{"HOME", (dir / "home").string()};
  test::ScopedEnvVar runtime{"XDG_RUNTIME_DIR", (dir / "home").string()};
};

TEST_F(CommandLineTest, AnswersWithoutAWindow) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string starts;
    int lines;  // 0: any number
  };
  // Exit code 2 stands for a command line that cannot be used, 1 for a zip that could not be
  // written. A text here without a line end is only the beginning of its line, and the count of 1
  // then checks that nothing follows that line.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: tarvsd-launcher [OPTION]\n", 0},
      {{"--version"}, 0, "tarvsd-launcher 34\n", 1},
      {{"--bogus"}, 2, "tarvsd-launcher: unknown option '--bogus' (see --help)\n", 1},
      {{"--diagnostics"}, 2, "tarvsd-launcher: --diagnostics needs the path of the zip to write", 1},
      {{"--diagnostics", (dir / "no such folder" / "d.zip").string()},
       1,
       "tarvsd-launcher: no diagnostics written: ",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto r = run(c.args);
    // Without a started process the exit code and output mean nothing, so the test stops here.
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, c.code) << r.output;
    // Position 0 means the output begins with the text; a text found later, or not at all, fails.
    EXPECT_EQ(r.output.find(c.starts), 0u) << r.output;
    if (c.lines) EXPECT_EQ(lines(r.output), c.lines) << r.output;
  }
}

TEST_F(CommandLineTest, DiagnosticsGoToTheFileOrIntoTheFolderNamed) {
  const auto to_file = run({"--diagnostics", (dir / "d.zip").string()});
  EXPECT_EQ(to_file.exit_code, 0) << to_file.output;
  // Compares the whole output, so an extra warning or progress line fails the test as well.
  EXPECT_EQ(to_file.output, "Diagnostics written to " + (dir / "d.zip").string() + "\n");
  ZipReader zip(dir / "d.zip");
  EXPECT_NE(std::find(zip.names().begin(), zip.names().end(), "report.txt"), zip.names().end());
  EXPECT_NE(std::find(zip.names().begin(), zip.names().end(), "deployment.json"), zip.names().end());
  EXPECT_EQ(test::read_file(dir / "d.zip").find("00112233445566778899aabbccddeeff"), std::string::npos);

  // This time the path exists as a folder, and the launcher has to choose the file name itself.
  fs::create_directories(dir / "out");
  const auto to_folder = run({"--diagnostics", (dir / "out").string()});
  EXPECT_EQ(to_folder.exit_code, 0) << to_folder.output;
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dir / "out")) written.push_back(e.path().filename().string());
  // Exactly one file, with no partial or temporary one left beside it; the checks below also need
  // written[0] to exist.
  ASSERT_EQ(written.size(), 1u);
  // Only the two ends of the name are checked, as the part between them is the launcher's choice.
  EXPECT_EQ(written[0].find("TarveshDrovane-diagnostics-"), 0u);
  EXPECT_EQ(written[0].substr(written[0].size() - 4), ".zip");
}

}  // namespace
}  // namespace tarvsd
