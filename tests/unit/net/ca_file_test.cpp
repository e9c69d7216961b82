/*
 * Drives replacement_ca_file through a table of cases, each giving libcurl's built-in file, a list
 * of system files and the launcher's own bundle, and compares the path it picks. An empty result
 * stands for leaving libcurl with its own choice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/ca_file.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

// Files named "x" exist in the temporary folder; "dir" is a folder there; other names do not.
TEST(CaFileTest, LibcurlsOwnFileFirstThenTheSystemsThenTheLaunchersBundle) {
  test::TempDir tmp;
  for (const char* name : {"curl-built-in.crt", "debian.crt", "fedora.crt", "own.pem"})
    test::write_file(tmp / name, "-----BEGIN CERTIFICATE-----\n");
  fs::create_directories(tmp / "dir");
  // An empty name stays an empty path; joined to the folder it would name the folder itself, which
  // exists.
  const auto at = [&](const std::string& name) { return name.empty() ? fs::path() : tmp / name; };
  struct Case {
    const char* what;
    std::string built_in;
    std::vector<std::string> system;
    std::string own;
    std::string expected;
  };
  // A folder does not count as a file: in the third case "dir" exists but is passed over, and
  // fedora.crt wins over debian.crt by its place in the list.
  const Case cases[] = {
      {"libcurl's file is there", "curl-built-in.crt", {"debian.crt"}, "own.pem", ""},
      {"libcurl cannot say which file it reads", "", {"debian.crt"}, "own.pem", ""},
      {"the first system file that exists",
       "gone.crt",
       {"gone2.crt", "dir", "fedora.crt", "debian.crt"},
       "own.pem",
       "fedora.crt"},
      {"no system file: the launcher's bundle", "gone.crt", {"gone2.crt"}, "own.pem", "own.pem"},
      {"nothing better: libcurl's own, and its error", "gone.crt", {"gone2.crt"}, "", ""},
      {"a missing bundle is no better", "gone.crt", {}, "gone3.pem", ""},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> system;
    for (const auto& name : c.system) system.push_back(at(name));
    EXPECT_EQ(replacement_ca_file(at(c.built_in), system, at(c.own)), at(c.expected)) << c.what;
  }
}

}  // namespace
}  // namespace tarvsd
