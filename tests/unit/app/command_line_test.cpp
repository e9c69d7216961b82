/*
 * Checks the argument parser against a table of argument lists, then the version and usage texts.
 * The rows show precedence as well as spelling: --help wins over --version, yet an unknown option
 * after --help still gets the line refused. A new option needs rows here and an entry in the list
 * checked against the usage text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tarvsd {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, EveryArgumentIsKnownOrRefusedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    // One column serves both outcomes: for Refused it is compared with the error, otherwise with
    // the diagnostics path, which must be empty for actions that take none.
    std::string path_or_error;  // the diagnostics path, or the error
    bool repair = false;
  };
  const Case cases[] = {
      {{}, Action::Window, ""},
      {{"--repair-module"}, Action::Window, "", true},
      {{"--help"}, Action::Help, ""},
      {{"-h"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      {{"--version", "--help"}, Action::Help, ""},
      {{"--diagnostics", "out dir/d.zip"}, Action::Diagnostics, "out dir/d.zip"},
      {{"--diagnostics=d.zip"}, Action::Diagnostics, "d.zip"},
      {{"--diagnostics", "--help"}, Action::Diagnostics, "--help"},  // the path is taken as given
      {{"--diagnostics"},
       Action::Refused,
       "tarvsd-launcher: --diagnostics needs the path of the zip to write (see --help)"},
      {{"--diagnostics="},
       Action::Refused,
       "tarvsd-launcher: --diagnostics needs the path of the zip to write (see --help)"},
      {{"--frobnicate"}, Action::Refused, "tarvsd-launcher: unknown option '--frobnicate' (see --help)"},
      {{"--help", "-platform"}, Action::Refused, "tarvsd-launcher: unknown option '-platform' (see --help)"},
      {{"stray"}, Action::Refused, "tarvsd-launcher: unexpected argument 'stray' (see --help)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    // Names the failing row by its arguments, since the checks below are shared by the whole
    // table.
    SCOPED_TRACE(shown);
    const CommandLine got = parse_command_line(c.args);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.repair_module, c.repair);
    if (c.action == Action::Refused) {
      EXPECT_EQ(got.error, c.path_or_error);
      // Looks for a line break even though the full text was compared above, so a row that itself
      // expected two lines would fail too.
      EXPECT_EQ(got.error.find('\n'), std::string::npos);
    } else {
      // The generic form has forward slashes on each platform, so "out dir/d.zip" also matches on
      // Windows.
      EXPECT_EQ(got.diagnostics_path.generic_string(), c.path_or_error);
    }
  }
  EXPECT_EQ(version_text(), "tarvsd-launcher 34\n");
  for (const char* option : {"--diagnostics PATH", "--repair-module", "--version", "--help"})
    EXPECT_NE(usage_text().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tarvsd
