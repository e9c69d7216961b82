// The stand-in Discord as a program, for the demo and by hand:
//   tarvsd-fakediscord --dir DIR [--record FILE] [--client-id ID] [--invalid-client-id] [--error-replies]
// listens on DIR/discord-ipc-0 (point XDG_RUNTIME_DIR of the launcher at DIR; on Windows on
// the named pipe \\.\pipe\discord-ipc-0, and --dir is not needed) until interrupted, and
// appends every activity it receives to FILE as one JSON line.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "fake_discord.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  tarvsd::fakediscord::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    const bool has_value = i + 1 < argc;
    if (key == "--dir" && has_value) options.folder = argv[++i];
    else if (key == "--record" && has_value) options.record = argv[++i];
    else if (key == "--client-id" && has_value) options.client_id = argv[++i];
    else if (key == "--invalid-client-id") options.invalid_client_id = true;
    else if (key == "--error-replies") options.error_replies = true;
  }
  if (options.folder.empty() && tarvsd::fakediscord::ipc_in_folder()) {
    std::fprintf(stderr,
                 "usage: tarvsd-fakediscord --dir DIR [--record FILE] [--client-id ID] [--invalid-client-id] "
                 "[--error-replies]\n");
    return 2;
  }
  tarvsd::fakediscord::FakeDiscord discord(options);
  try {
    discord.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("stand-in Discord listening on %s\n", discord.address().c_str());
  std::fflush(stdout);
  std::size_t shown = 0;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto got = discord.activities();
    for (; shown < got.size(); ++shown) std::printf("%s\n", got[shown].dump().c_str());
    std::fflush(stdout);
  }
  discord.stop();
  return 0;
}
