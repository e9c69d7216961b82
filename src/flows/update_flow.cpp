/*
 * Checks for updates, puts the answer on the banner and acts on a click there. A check's result
 * goes through apply_check() into banner_, which later decides whether a click opens the download
 * view, starts the self-update or opens a web page. Patches are left to PatchFlow, which in turn
 * asks for new checks by signal; the launcher's own update runs here as an activity with a
 * background job.
 */
#include "flows/update_flow.h"

#include "core/app_environment.h"
#include "flows/download_support.h"
#include "flows/patch_flow.h"
#include "window/background_job.h"
#include "window/desktop_links.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/views/progress_bar_panel.h"

namespace tarvsd {

namespace {
bool packaged() { return app_environment().mode == RunMode::Packaged; }
}  // namespace

UpdateFlow::UpdateFlow(LauncherWindow& window, MainView& main, ProgressBarPanel& bar, PatchFlow& patches)
    : window_(window), state_(window.state()), main_(main), bar_(bar), patches_(patches) {
  main_.update_banner()->on_click = [this] { banner_click(); };
  connect(&patches_, &PatchFlow::update_check_wanted, this, &UpdateFlow::check_updates);
}

void UpdateFlow::check_updates() {
  // There is no failed handler: a check without an answer, like one that fails, changes nothing in
  // the banner.
  run_job<std::optional<UpdateCheck>>("tarvsd-update-check", this, [] { return run_update_check(); },
                                      {.done = [this](std::optional<UpdateCheck> check) {
                                        if (check) apply_check(*check);
                                      }});
}

void UpdateFlow::apply_check(const UpdateCheck& check) {
  // Comes first because the text and the decision on the automatic patch below are both read from
  // the updated banner_.
  banner_.apply(check);
  main_.set_update_banner(QString::fromStdString(banner_.text));
  if (should_auto_apply_patch(banner_.action, patches_.auto_attempted(), state_.busy(), state_.auto_update_enabled()))
    patches_.auto_apply_patch();
}

void UpdateFlow::banner_click() {
  // The qualifier is needed: inside the class the plain name finds this member function, not the
  // free function that makes the choice.
  switch (tarvsd::banner_click(banner_, packaged())) {
    case BannerClick::ShowDownloadView:
      patches_.show_download_view();
      break;
    case BannerClick::StartSelfUpdate:
      start_launcher_selfupdate();
      break;
    case BannerClick::OpenDownloadPage:
      open_web_page(banner_.launcher.page_url);
      break;
    case BannerClick::Nothing:
      break;
  }
}

void UpdateFlow::start_launcher_selfupdate() {
  if (state_.busy()) return;
  Activities& activities = window_.activities();
  // An install or a Play on its way would be cut off by the new build.
  if (const std::string why = activities.refusal(ActivityKind::SelfUpdate); !why.empty())
    return state_.set_status(QString::fromStdString(why));
  if (!confirm_launcher_selfupdate(window_.dialogs())) return;
  // The refusal above only spares the player a pointless question. This call is the one that
  // counts, as something else may have started while the dialog was open.
  Activities::Started started = activities.try_start(ActivityKind::SelfUpdate);
  if (!started) return state_.set_status(QString::fromStdString(started.refusal));
  activity_ = std::move(started.activity);
  bar_.set_progress(0.0, SELF_UPDATE_START_TEXT);
  // The offer is copied into the job, so a later check that rewrites banner_ does not change what
  // is being downloaded.
  const JobHandle job =
      run_job<void, BarReport>("tarvsd-launcher-selfupdate", this,
                               [offer = banner_.launcher, lease = activity_.lease()](
                                   const JobProgress<BarReport>& report, std::stop_token stop) {
                                 launcher_selfupdate_task(offer, report_to_bar(report), stop);
                               },
                               // The new build runs already: this one ends at once.
                               {.done =
                                    [this] {
                                      activity_.end();
                                      window_.end_process(0);
                                    },
                                .failed =
                                    [this](const Error& error) {
                                      activity_.end();
                                      // A cancel, or any error while the window closes, only
                                      // changes the bar's label; other errors go to PatchFlow as a
                                      // failed task with their text.
                                      if (error.cancelled() || window_.is_closing())
                                        return bar_.set_label(DOWNLOAD_CANCELLED);
                                      patches_.finish_task({false, error.text()});
                                    },
                                .progress = [this](BarReport r) { bar_.set_progress(r.fraction, r.text); }});
  // Set once the job exists; the lambda keeps its own copy of the handle.
  activity_.set_stop([job] { job.stop(); });
}

}  // namespace tarvsd
