// The main window: items, pointer rules, checkboxes and the path link.
#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "gui/gui_support.h"
#include "support/temp_dir.h"
#include "window/launcher.h"

namespace tarvsd::test {
namespace {

// A launcher whose settings, log and assets live in a temporary folder (bin/ is the
// launcher folder, so the asset root is the folder itself).
class LauncherTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;

  std::filesystem::path make_game(const std::string& folder) {
    auto exe = write_file(dir / (folder + "/mb_warband.exe"), "MZ");
    write_file(dir / (folder + "/Modules/Native/module.ini"), "");
    return exe;
  }
  void save_game_path(const std::filesystem::path& exe) {
    std::filesystem::create_directories(dir / "bin");
    update_config([&](Json& s) { s["warband_path"] = exe.string(); });
  }
  std::unique_ptr<Launcher> open() {
    auto w = std::make_unique<Launcher>(dialogs);
    w->show();
    QApplication::processEvents();
    return w;
  }
};

TEST_F(LauncherTest, NoGameFoundShowsHintAndDisablesPlay) {
  auto w = open();
  EXPECT_FALSE(w->warband_path);
  EXPECT_EQ(w->status_text().toStdString(),
            "Warband not found.\nClick 'Change Warband path...' below and select the folder where it is installed.");
  EXPECT_FALSE(w->_btn_enabled);
  EXPECT_EQ(w->play_item->fill(), PLAY_DISABLED);
  save_screenshot(w.get(), "main_view_no_game");
}

}  // namespace
}  // namespace tarvsd::test
