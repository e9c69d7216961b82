#pragma once
// The launcher's one window, a shell: the fixed 1200 x 600 canvas with the background
// picture and the status line, the state the features share, the dialogs, and which view
// is on screen. It knows no feature: the launcher's assembly (app/launcher_app.cpp) installs
// the views and flows, which get what they need from the window.
#include <functional>
#include <memory>
#include <vector>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

#include "core/activities.h"
#include "core/dialogs.h"
#include "window/canvas.h"
#include "window/canvas_view.h"
#include "window/launcher_fonts.h"
#include "window/launcher_state.h"

namespace tarvsd {

class MainView;
class View;

inline constexpr int WINDOW_W = 1200;
inline constexpr int WINDOW_H = 600;
inline constexpr const char* WINDOW_TITLE = "Tarvesh Drovane";

// Stacking of the canvas, as z values: a higher layer lies over a lower one.
namespace layer {
inline constexpr qreal BACKGROUND = -1;
inline constexpr qreal VIEW = 0;      // a view's items
inline constexpr qreal STATUS = 1;    // the status line
inline constexpr qreal CONTROLS = 2;  // the main view's checkboxes and labels, over the status line
inline constexpr qreal OVERLAY = 3;   // what stands over whichever view is shown (the progress bar)
}  // namespace layer

class LauncherWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LauncherWindow(Dialogs& dialogs, QWidget* parent = nullptr);
  ~LauncherWindow() override;

  LauncherState& state() { return state_; }
  Dialogs& dialogs() { return dialogs_; }
  // The long actions that run: what may start, their stops, Cancel and the window's end.
  // While a patch task or the self-update runs the state is busy.
  Activities& activities() { return activities_; }
  const LauncherFonts& fonts() const { return fonts_; }

  // The canvas.
  QGraphicsScene* scene() const { return scene_; }
  CanvasView* canvas() const { return canvas_; }
  // Sets the cursor of the whole canvas.
  void set_canvas_cursor(Qt::CursorShape shape);
  // The background picture; nothing when none could be loaded. It and the window's icon
  // are made (the picture often read from its cache) off the window's thread, so they
  // arrive a moment after the window is shown.
  QGraphicsPixmapItem* background_item() const { return background_; }
  // Makes the background (the game's menu texture when the game is known) and the icon off
  // the window's thread; called once the start has found the game.
  void load_pictures();
  // True until the background and the icon have arrived or are known to be missing
  // (pictures_settled).
  bool pictures_pending() const { return pictures_pending_; }
  // Shows the state's status text; on screen with the main view only.
  CanvasText* status_line() const { return status_line_; }

  // Views. Another view takes the main view's place (not while a task runs) and gives it
  // back when it closes.
  MainView& main_view() const { return *main_view_; }
  View& current_view() const { return *current_; }
  // False (nothing changes) while the state is busy.
  bool open_view(View& view);
  // The main view again; false while the state is busy.
  bool show_main_view();
  // A view closing itself (its Back link): the main view again, also while busy.
  void close_view(View& view);

  // Installs a view or flow, owned by the window from now on (the last installed goes first).
  template <class T, class... Args>
  T& install(Args&&... args) {
    auto feature = std::make_unique<T>(std::forward<Args>(args)...);
    T& installed = *feature;
    features_.push_back(std::move(feature));
    return installed;
  }

  // The installed view or flow of that type; nullptr when there is none.
  template <class T>
  T* find() const {
    for (const auto& feature : features_)
      if (auto* found = dynamic_cast<T*>(feature.get())) return found;
    return nullptr;
  }

  // The window is closing: features stop what must not outlive it (see closing()).
  bool is_closing() const { return closing_; }

  // Closing ends in order: while an activity runs that asks first, the player is asked
  // (its words, such as "A download is running. Stop it and quit?"); on yes every activity
  // is asked to stop and the close completes once they and their threads have ended, the
  // window out of sight meanwhile, or timings().quit_wait later. This is the same without
  // the question, for the system ending the launcher (a signal, a logout).
  void end_in_order();

  // Another start of the launcher asked for this window: shown, restored and in front.
  void bring_forward();

  // Ends the launcher without a question (a new build has taken over): the window goes
  // away, what runs is stopped and waited for as on a close, and the application is asked
  // to end with `code`.
  void end_process(int code);

 signals:
  // The window is closing, before any feature stops (closing()): for what must not wait
  // for them.
  void close_started();
  void closing();
  // The activities that run have changed (started, ended, may no longer be cancelled).
  void activities_changed();
  void pictures_settled();
  // The program's main() connects this to the end of its event loop.
  void end_process_requested(int code);
  // A close that waited for the activities has completed (the window was out of sight, so
  // the application does not see a last window close): the event loop may end.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void switch_to(View& view);
  void on_activities_changed();
  void begin_close();
  void wait_then_close();
  // Runs `then` once every activity and its threads have ended, or timings().quit_wait later.
  void when_idle(std::function<void()> then);

  Dialogs& dialogs_;
  Activities activities_;
  LauncherState state_;
  LauncherFonts fonts_;
  QGraphicsScene* scene_ = nullptr;
  CanvasView* canvas_ = nullptr;
  FocusStop* main_focus_ = nullptr;  // where the focus was when the main view left the screen
  QGraphicsPixmapItem* background_ = nullptr;
  CanvasText* status_line_ = nullptr;
  std::vector<std::unique_ptr<QObject>> features_;  // in installation order
  MainView* main_view_ = nullptr;
  View* current_ = nullptr;
  bool closing_ = false;
  bool stopping_ = false;     // asked the activities to stop; the close follows
  bool close_ready_ = false;  // they have ended (or the wait is over): the close goes through
  bool pictures_pending_ = false;
};

}  // namespace tarvsd
