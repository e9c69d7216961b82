// The launcher's entry point; TARVSD_PACKAGED builds the single executable that carries its assets.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

#include "app/command_line.h"
#include "app/diagnostics_command.h"
#include "app/launcher_app.h"
#include "app/startup.h"
#include "art/image_library.h"
#include "character/armor_service.h"
#include "core/app_environment.h"
#include "core/elevation.h"
#include "core/log.h"
#include "core/single_instance.h"
#include "core/timings.h"
#include "patch/self_update.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "presence/presence_start.h"
#include "window/end_request.h"
#include "window/launcher_instance.h"
#include "window/launcher_window.h"
#include "window/qt_dialogs.h"
#include "window/typeface.h"

using namespace tarvsd;

namespace {

// What the command line asks for without a window; nothing when the window opens.
std::optional<int> answer_without_window(const CommandLine& command) {
  switch (command.action) {
    case CommandLine::Action::Window:
    case CommandLine::Action::Diagnostics:
      return std::nullopt;
    case CommandLine::Action::Help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::Version:
      std::fputs(version_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::Refused:
      std::fprintf(stderr, "%s\n", command.error.c_str());
      return EXIT_USAGE;
  }
  return std::nullopt;
}

// The new build after a self-update, its window up: tells the old build, which then ends and
// lets go of the lock. The old build's file goes once that process has ended. Too late (the
// old build gave up and put itself back): this one ends.
void finish_update_start(LauncherInstance& instance, const InstanceNames& names, long old_pid) {
  if (!confirm_update_start(names)) {
    log_line("SELF-UPDATE: the previous launcher stopped waiting; this one ends");
    QApplication::exit(0);
    return;
  }
  auto* poll = new QTimer(qApp);
  const auto deadline = std::chrono::steady_clock::now() + timings().takeover_wait;
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, deadline, &instance, names, old_pid] {
    const bool claimed = instance.claim(Ms(0));
    if (!claimed && std::chrono::steady_clock::now() < deadline) return;
    poll->deleteLater();
    if (!claimed) {
      log_line("SELF-UPDATE: the previous launcher did not end; running without the lock");
      return;
    }
    withdraw_handover(names);
    std::thread([old_pid] {
      for (int i = 0; i < 200 && platform::process_running(old_pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cleanup_old_launcher();
    }).detach();
  });
  poll->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  platform::attach_parent_console();
  const CommandLine command = parse_command_line(platform::program_arguments(argc, argv));
  if (const auto code = answer_without_window(command)) return *code;
  auto exe = platform::executable_path();
  if (exe.empty() && argc > 0) exe = std::filesystem::absolute(argv[0]);
#ifdef TARVSD_PACKAGED
  const StartupResult started = prepare_packaged_run(exe, embedded_launcher_assets());
#else
  const StartupResult started = prepare_run(exe);
#endif
  if (!started.ok) {
    std::fprintf(stderr, "%s\n", started.message.c_str());
    end_run();
    return 1;
  }
  if (command.action == CommandLine::Action::Diagnostics) {
    const CommandResult result = write_diagnostics_command(command.diagnostics_path);
    std::fprintf(result.exit_code == 0 ? stdout : stderr, "%s\n", result.message.c_str());
    end_run();
    return result.exit_code;
  }
  // An elevated restart passes the launcher's own arguments on.
  set_launcher_arguments(platform::program_arguments(argc, argv));
#ifdef _WIN32
  // Qt keeps a JIT stack for its regular expressions in a thread_local of Qt6Core.dll; with
  // MinGW's emulated TLS its destructor reads freed memory when a worker thread that matched
  // a pattern ends, and the launcher crashes a few seconds after its window appears. Patterns
  // are matched without the JIT instead.
  qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
  QApplication app(argc, argv);

  // One launcher per player: a later start brings the first one's window forward and ends.
  // A copy this launcher started itself waits for it to end and takes its place.
  // After a self-update the launcher before it holds the lock and waits for this window.
  // A termination signal from here on is kept until the window can end in order: once this
  // launcher holds the lock, a kill must not cut it off before its handler is there.
  platform::termination_notice_fd();
  const InstanceNames names = instance_names(user_config_dir());
  LauncherInstance instance(names);
  bool claimed = instance.claim(Ms(0));
  const long holder = claimed ? 0 : platform::FileLock::holder(names.lock_file);
  const bool awaited = !claimed && update_start_awaited(names, holder);
  if (!claimed && !awaited && handover_announced(names, holder)) claimed = instance.claim(timings().takeover_wait);
  if (!claimed && !awaited && instance.ask_to_raise(timings().raise_answer_wait) != LauncherInstance::Answer::Claimed) {
    end_run();
    return 0;
  }
  if (claimed) {
    withdraw_handover(names);  // whoever wrote it has ended
    // A note of an update whose launcher has ended: nobody waits for it any more.
    withdraw_update_start(names);
    cleanup_old_launcher();
  }

  QtDialogs dialogs;
  LauncherWindow* window = build_launcher(dialogs).release();
  if (command.repair_module) repair_module_at_start(*window);
  dialogs.set_parent(window);
  instance.on_raise = [window] { window->bring_forward(); };
  // A start from the moment the window closes runs on its own, even while this one still
  // waits for its background work to end.
  QObject::connect(window, &LauncherWindow::close_started, &app, [&instance] { instance.release(); });
  // After a self-update the new build runs: leave the event loop; the end below follows.
  QObject::connect(window, &LauncherWindow::end_process_requested, &app, [&instance](int code) {
    instance.release();
    QApplication::exit(code);
  });
  // A close that waited for the activities ends the event loop itself.
  QObject::connect(window, &LauncherWindow::closed, &app, [] { QApplication::exit(0); });
  end_in_order_when_asked(*window);
  window->show();
  // From the event loop: the window is on its way to the screen.
  if (awaited)
    QTimer::singleShot(0, &app, [&instance, names, holder] { finish_update_start(instance, names, holder); });
  // Texts are measured when first drawn, from the event loop: the typeface is registered
  // before that, while the window is already on its way to the screen.
  register_private_fonts();
  // The image library is loaded when first needed, which a start that finds the background
  // in its cache never does: whether it is usable at all is checked once the window is up.
  QTimer::singleShot(timings().image_library_check, &app, [] {
    std::thread([] {
      try {
        load_image_library();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Missing dependency: ImageMagick (MagickWand) is not usable: %s\n", e.what());
        std::fflush(stderr);
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::exit(1); }, Qt::QueuedConnection);
      }
    }).detach();
  });
  const int code = app.exec();
  instance.release();
  // The activities have ended (closing waited for them). The services end with the launcher.
  const auto service_wait = std::chrono::milliseconds(1000);
  if (!stop_armor_server(service_wait)) log_line("end: the armor service did not stop in time");
  if (!stop_presence_thread(service_wait)) log_line("end: the presence loop did not stop in time");
  // The typeface's file lies in the packaged run's folder: let go of it before removing it.
  delete window;
  unregister_private_fonts();
  log_line("end: launcher closed");
  end_run();
  std::fflush(stdout);
  return code;
}
