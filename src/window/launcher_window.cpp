#include "window/launcher_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QThread>
#include <QTimer>

#include "art/menu_background.h"
#include "core/app_environment.h"
#include "core/asset_file.h"
#include "core/log.h"
#include "core/names.h"
#include "core/timings.h"
#include "game/game_layout.h"
#include "platform/utf8_path.h"
#include "window/background_job.h"
#include "window/colours.h"
#include "window/views/main_view.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// The game's own menu texture where a default Steam library would hold it.
constexpr const char* FIXED_MENU_BG =
    "C:/SteamLibrary/steamapps/common/MountBlade Warband/Modules/Native/Textures/main_menu_nord.dds";

constexpr QPointF STATUS_POS{60, 500};
constexpr int STATUS_WRAP = 520;

// Where the menu background may come from, in order: the game's texture, the fixed Steam
// path's, then the launcher's own picture.
std::vector<fs::path> menu_bg_candidates(const std::optional<fs::path>& warband_path) {
  std::vector<fs::path> candidates;
  if (warband_path) candidates.push_back(native_dir(*warband_path) / TEXTURES_DIR / MENU_BG_DDS);
  // The fixed path is a Windows path; elsewhere it is not a path of this machine.
  if (fs::path fixed(FIXED_MENU_BG); fixed.is_absolute()) candidates.push_back(fixed);
  if (auto own = asset_file("menu_bg.png")) candidates.push_back(*own);
  return candidates;
}

// The icon file: the asset root, else the launcher folder; a development build keeps it
// with the staged assets.
std::optional<fs::path> icon_file() {
  std::vector<fs::path> icons{app_environment().asset_root / "t_logo.ico",
                              app_environment().launcher_dir / "t_logo.ico"};
  if (auto staged = asset_file("t_logo.ico")) icons.push_back(*staged);
  for (const auto& icon : icons) {
    std::error_code ec;
    if (fs::is_regular_file(icon, ec)) return icon;
  }
  return std::nullopt;
}

// Every size the icon file holds, decoded (QImage may be made off the window's thread).
std::vector<QImage> read_icon_images(const std::optional<fs::path>& file) {
  std::vector<QImage> images;
  if (!file) return images;
  QImageReader reader(QString::fromStdString(u8str(*file)));
  for (QImage image; reader.read(&image);) {
    images.push_back(image);
    if (!reader.jumpToNextImage()) break;
  }
  return images;
}

struct WindowPictures {
  std::optional<RgbaImage> background;
  std::vector<QImage> icon;
};

}  // namespace

LauncherWindow::LauncherWindow(Dialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
  setWindowTitle(WINDOW_TITLE);
  setFixedSize(WINDOW_W, WINDOW_H);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);

  fonts_ = choose_fonts();

  scene_ = new QGraphicsScene(0, 0, WINDOW_W, WINDOW_H, this);
  scene_->setBackgroundBrush(Qt::black);
  canvas_ = new CanvasView(scene_, this);
  canvas_->setGeometry(0, 0, WINDOW_W, WINDOW_H);
  canvas_->setFrameShape(QFrame::NoFrame);
  canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  canvas_->setRenderHint(QPainter::TextAntialiasing);
  // The keyboard lives on the canvas: it moves the focus among the stops of the view on
  // screen, and Escape is that view's way back.
  canvas_->widget_stops = [this] { return current_->focus_stops(); };
  canvas_->on_escape = [this] { current_->go_back(); };
  canvas_->setFocus();
  // The pictures follow once the game is known (load_pictures): its menu texture comes first.
  pictures_pending_ = true;

  status_line_ = add_canvas_text(scene_, STATUS_POS, Anchor::TopLeft, state_.status_text(), PALE, fonts_.status, {},
                                 layer::STATUS, STATUS_WRAP);
  connect(&state_, &LauncherState::status_changed, this, [this](const QString& text) { status_line_->set_text(text); });

  main_view_ = &install<MainView>(*this);
  current_ = main_view_;

  // Starts and ends come from the window's thread; anything else is handed over to it.
  activities_.on_change([this, guard = QPointer<QObject>(this)] {
    if (QThread::currentThread() == thread()) return on_activities_changed();
    post_to_receiver(guard, [this] { on_activities_changed(); });
  });
}

void LauncherWindow::on_activities_changed() {
  state_.set_busy(activities_.running(ActivityKind::PatchInstall) || activities_.running(ActivityKind::PatchRevert) ||
                  activities_.running(ActivityKind::SelfUpdate));
  emit activities_changed();
}

LauncherWindow::~LauncherWindow() {
  activities_.on_change({});  // the features below end theirs as they go
  // The views go first: the canvas asks them no more.
  canvas_->widget_stops = nullptr;
  canvas_->on_escape = nullptr;
  // Flows first: they hold on to the views installed before them.
  while (!features_.empty()) features_.pop_back();
}

// The background picture (its decode and Lanczos pass, or a read of its cache) and the
// icon are made on a thread of their own, so the window is on screen without waiting for
// them. The picture lies under every item.
void LauncherWindow::load_pictures() {
  auto settle = [this] {
    pictures_pending_ = false;
    emit pictures_settled();
  };
  // Made at the screen's pixels: a scaled screen (QT_SCALE_FACTOR, a high-DPI monitor)
  // shows it as sharp as an unscaled one.
  const qreal scale = devicePixelRatioF();
  run_job<WindowPictures>(
      "tarvsd-pictures", this,
      [candidates = menu_bg_candidates(state_.warband_path()), cache = user_config_dir() / MENU_BG_CACHE_FILE,
       icon = icon_file(), width = qRound(WINDOW_W * scale), height = qRound(WINDOW_H * scale)] {
        return WindowPictures{first_darkened_picture(candidates, width, height, cache), read_icon_images(icon)};
      },
      {.done =
           [this, settle, scale](WindowPictures pictures) {
             if (const auto& picture = pictures.background) {
               const QImage image(picture->pixels.data(), picture->width, picture->height, picture->width * 4,
                                  QImage::Format_RGBA8888);
               QPixmap pixmap = QPixmap::fromImage(image);  // the pixmap holds its own copy
               pixmap.setDevicePixelRatio(scale);
               background_ = scene_->addPixmap(pixmap);
               background_->setZValue(layer::BACKGROUND);
             }
             QIcon icon;
             for (const QImage& image : pictures.icon) icon.addPixmap(QPixmap::fromImage(image));
             if (!icon.isNull()) setWindowIcon(icon);  // a file that does not decode leaves the default
             settle();
           },
       .failed = [settle](const Error&) { settle(); }});
}

void LauncherWindow::set_canvas_cursor(Qt::CursorShape shape) { set_view_cursor(canvas_, shape); }

void LauncherWindow::switch_to(View& view) {
  if (&view == current_) return;
  if (current_ == main_view_) main_focus_ = canvas_->focused();
  current_->hide();
  current_ = &view;
  current_->show();
  status_line_->setVisible(current_ == main_view_);
  // A view starts at its first stop; the main view at the entry that opened the other one.
  canvas_->focus_first();
  const auto stops = canvas_->stops();
  if (current_ == main_view_ && std::find(stops.begin(), stops.end(), main_focus_) != stops.end())
    canvas_->focus_stop(main_focus_);
}

bool LauncherWindow::open_view(View& view) {
  if (state_.busy()) return false;
  switch_to(view);
  return true;
}

bool LauncherWindow::show_main_view() {
  if (state_.busy()) return false;
  switch_to(*main_view_);
  return true;
}

void LauncherWindow::close_view(View& view) {
  if (&view == current_) switch_to(*main_view_);
}

void LauncherWindow::bring_forward() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void LauncherWindow::end_process(int code) {
  hide();
  if (!stopping_) begin_close();
  when_idle([this, code] { emit end_process_requested(code); });
}

void LauncherWindow::closeEvent(QCloseEvent* event) {
  if (close_ready_) {
    event->accept();
    return;
  }
  event->ignore();
  if (stopping_) return;
  if (const std::string question = activities_.close_question();
      !question.empty() && !dialogs_.ask_yes_no(WINDOW_TITLE, question))
    return;
  begin_close();
  if (activities_.idle()) {
    close_ready_ = true;
    event->accept();
    return;
  }
  wait_then_close();
}

void LauncherWindow::end_in_order() {
  if (stopping_) return;
  begin_close();
  if (activities_.idle()) {
    close_ready_ = true;
    close();
    emit closed();
    return;
  }
  wait_then_close();
}

void LauncherWindow::begin_close() {
  stopping_ = true;
  closing_ = true;
  emit close_started();
  emit closing();
  activities_.stop_all();
}

void LauncherWindow::wait_then_close() {
  hide();
  when_idle([this] {
    close_ready_ = true;
    close();
    emit closed();
  });
}

// The activities end on this thread, from their jobs' answers: the event loop runs on,
// the window out of sight, while they come in.
void LauncherWindow::when_idle(std::function<void()> then) {
  const auto deadline = std::chrono::steady_clock::now() + timings().quit_wait;
  auto* poll = new QTimer(this);
  poll->setInterval(20);
  connect(poll, &QTimer::timeout, this, [this, poll, deadline, then = std::move(then)] {
    const bool idle = activities_.idle();
    if (!idle && std::chrono::steady_clock::now() < deadline) return;
    poll->stop();
    poll->deleteLater();
    if (!idle) log_line("closing: an activity still runs after the wait");
    then();
  });
  poll->start();
}

}  // namespace tarvsd
