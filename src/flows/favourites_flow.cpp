/*
 * Runs the server list fix or its undo as one background job and shows its result on the window's
 * thread. Both clicks pass through the same `running_` flag, which is touched only in the click
 * handlers and the job's completion handlers. The worker describes the game copy, picks the game
 * probe and hands both to the chosen action.
 */
#include "flows/favourites_flow.h"

#include "window/background_job.h"
#include "window/launcher_state.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {

namespace fs = std::filesystem;

FavouritesFlow::FavouritesFlow(LauncherWindow& window, MainView& main) : window_(window) {
  // The labels never look disabled; a click while one action runs is simply dropped.
  main.favourites_fix()->on_click = [this] { on_fix(); };
  main.favourites_undo()->on_click = [this] { on_undo(); };
}

void FavouritesFlow::on_fix() {
  if (running_) return;
  // Set before the question opens, so a click that arrives while the box is up is dropped too; a
  // "no" has to clear it again.
  running_ = true;
  if (!window_.dialogs().ask_yes_no(FAVSEED_TITLE, FAVSEED_QUESTION)) {
    running_ = false;
    return;
  }
  run("tarvsd-favseed", &favseed_apply);
}

void FavouritesFlow::on_undo() {
  if (running_) return;
  running_ = true;
  run("tarvsd-favseed-undo", &favseed_restore);
}

void FavouritesFlow::run(const char* thread_name, Action action) {
  run_job<FavseedResult>(thread_name, this,
                         [action, probe = game_running_, exe = window_.state().warband_path().value_or(fs::path())] {
                           return favseed_guarded([&] {
                             const GameCopy copy = describe_game_copy(exe);
                             // The fallback probe refers to the local `copy`, so it is valid only
                             // until this lambda returns.
                             const std::function<bool()> running =
                                 probe ? probe : std::function<bool()>([&copy] { return favseed_game_running(copy); });
                             return action(running, copy);
                           });
                         },
                         {.done =
                              [this](FavseedResult result) {
                                running_ = false;
                                favseed_show_result(window_.dialogs(), result);
                              },
                          // favseed_guarded turns every error into a result; this is the last resort.
                          .failed = [this](const Error&) { running_ = false; }});
}

}  // namespace tarvsd
