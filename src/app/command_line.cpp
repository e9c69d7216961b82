/*
 * Turns the arguments into one CommandLine and holds the usage and version texts. The parser reads
 * the list to its end before it picks an action, so a bad argument refuses the whole command even
 * after --help. A refusal comes back as a value with its message ready to print; nothing is
 * printed or thrown on purpose here.
 */
#include "app/command_line.h"

#include "core/names.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace {

constexpr const char* PROGRAM = "tarvsd-launcher";
constexpr std::string_view DIAGNOSTICS = "--diagnostics";

CommandLine refused(std::string error) {
  // Starts from a fresh CommandLine, so options read before the bad one are dropped.
  CommandLine out;
  out.action = CommandLine::Action::Refused;
  out.error = std::string(PROGRAM) + ": " + std::move(error) + " (see --help)";
  return out;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  bool help = false, version = false, diagnostics = false;
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") help = true;
    else if (arg == "--version") version = true;
    else if (arg == "--repair-module") out.repair_module = true;
    else if (arg == DIAGNOSTICS || arg.starts_with(std::string(DIAGNOSTICS) + "=")) {
      // "--diagnostics=a.zip" is cut after 13 characters and the equals sign, leaving "a.zip". In
      // the spaced form the next argument is taken whatever it looks like, and ++i keeps the loop
      // from reading it again.
      std::string path;
      if (arg != DIAGNOSTICS) path = arg.substr(DIAGNOSTICS.size() + 1);
      else if (i + 1 < args.size()) path = args[++i];
      // Reached by "--diagnostics=", by the option at the end of the list and by an empty next
      // argument.
      if (path.empty()) return refused("--diagnostics needs the path of the zip to write");
      diagnostics = true;
      // When the option is repeated, the last path wins.
      out.diagnostics_path = u8path(path);
    } else if (arg.starts_with("-")) {
      return refused("unknown option '" + arg + "'");
    } else {
      return refused("unexpected argument '" + arg + "'");
    }
  }
  // The order here decides, not the order typed: help beats version, and version beats
  // diagnostics. With --repair-module alone the action stays Window.
  if (help) out.action = CommandLine::Action::Help;
  else if (version) out.action = CommandLine::Action::Version;
  else if (diagnostics) out.action = CommandLine::Action::Diagnostics;
  return out;
}

std::string usage_text() {
  return std::string("Usage: ") + PROGRAM +
         " [OPTION]\n"
         "The Tarvesh Drovane launcher. Without an option it opens its window.\n"
         "\n"
         "  --diagnostics PATH  write the diagnostics zip (logs, settings without the token\n"
         "                      and player GUIDs, game copy, module and system) to PATH,\n"
         "                      or into PATH when it is a folder, without opening a window\n"
         "  --repair-module     open the window and repair the module\n"
         "  --version           print the launcher's version\n"
         "  --help              print this help\n";
}

std::string version_text() { return std::string(PROGRAM) + " " + std::to_string(LAUNCHER_VERSION) + "\n"; }

}  // namespace tarvsd
