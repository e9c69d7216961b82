// The launcher's entry point; TARVSD_PACKAGED builds the single executable that carries its assets.
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "core/startup.h"
#include "devmodule/module_channel.h"
#include "platform/environment.h"
#include "window/launcher_window.h"
#include "window/qt_dialogs.h"
#include "window/typeface.h"

int main(int argc, char** argv) {
  using namespace tarvsd;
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
  // An elevated restart passes the launcher's own arguments on.
  set_launcher_arguments(platform::program_arguments(argc, argv));
  QApplication app(argc, argv);
  // Before the window picks its fonts: Qt lists the families it knows when asked.
  register_private_fonts();
  QtDialogs dialogs;
  auto* window = new LauncherWindow(dialogs);
  dialogs.set_parent(window);
  // After a self-update the new build runs: leave the event loop; the end below follows.
  QObject::connect(window, &LauncherWindow::end_process_requested, &app, [](int code) { QApplication::exit(code); });
  window->show();
  const int code = app.exec();
  // The typeface's file lies in the packaged run's folder: let go of it before removing it.
  delete window;
  unregister_private_fonts();
  end_run();
  std::fflush(stdout);
  // Detached workers (watchers, services) end with the process; no static destructor races them.
  std::_Exit(code);
}
