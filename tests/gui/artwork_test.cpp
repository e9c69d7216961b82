// The launcher's typeface, picture fonts, card pictures and asset lookup.
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include "core/asset_file.h"
#include "gui/gui_support.h"
#include "support/temp_dir.h"
#include "window/card_image.h"
#include "window/launcher_fonts.h"
#include "window/typeface.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;

// Checks drawn cards pixel by pixel, and font and asset lookup through small folders built for
// each test. Card tests compare raw RGBA bytes with exact gradient values or with a card without
// text, so they need no stored reference picture. Font tests copy DejaVu files under other file
// names, so the family that Qt reports tells which file was loaded. Application fonts belong to
// the whole process, so the typeface test clears them and registers one again for later tests.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu";

// Reads four bytes per pixel in the order red, green, blue, alpha, so the image must be
// Format_RGBA8888 and x and y must lie inside it. Neither is checked here.
std::array<int, 4> rgba(const QImage& img, int x, int y) {
  const uchar* p = img.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(CardImageTest, GradientRowsAndTransparentCorners) {
  struct Case {
    bool hover;
    std::array<int, 4> top, bottom;
  } cases[] = {
      {false, {52, 34, 18, 200}, {24, 16, 9, 214}},
      {true, {74, 50, 27, 222}, {38, 26, 14, 230}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hover ? "hover" : "normal");
    const QImage card = make_card_image(400, 150, "Install", "Some words under the title", c.hover);
    ASSERT_EQ(card.size(), QSize(400, 150));
    ASSERT_EQ(card.format(), QImage::Format_RGBA8888);
    save_image(card, c.hover ? "card_hover" : "card_normal");
    // Rows 0 and 149 lie outside the text; inside the rounded rectangle they are exact.
    for (int x = 16; x <= 383; ++x) {
      ASSERT_EQ(rgba(card, x, 0), c.top) << "x " << x;
      ASSERT_EQ(rgba(card, x, 149), c.bottom) << "x " << x;
    }
    // Outside the radius-16 arcs: fully transparent; the hard edge has no partial alpha.
    for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 149}, {399, 149}, {3, 3}, {396, 146}, {0, 5}})
      EXPECT_EQ(rgba(card, x, y)[3], 0) << x << "," << y;
    for (int y = 0; y < 150; ++y)
      for (int x : {0, 1, 2, 397, 398, 399}) {
        // 200 is the lowest alpha of both gradients, so a value between 1 and 199 could only come
        // from a smoothed edge.
        const int a = rgba(card, x, y)[3];
        ASSERT_TRUE(a == 0 || a >= 200) << x << "," << y << " alpha " << a;
      }
    // Integer division drops the fraction. For the normal card 200 + 14 * 16 / 149 gives 201, and
    // for the hover card 222 + 8 * 16 / 149 stays 222.
    EXPECT_EQ(rgba(card, 0, 16)[3], c.top[3] + (c.bottom[3] - c.top[3]) * 16 / 149) << "left edge at the arc's end";
  }
}

TEST(CardImageTest, TitleAndSubtitleAreCentredAndAtMostThreeLines) {
  // The same card without text: a pixel that differs from it must have been drawn by the text.
  const QImage plain = make_card_image(400, 150, "", "");
  const QImage card = make_card_image(400, 150, "Tarvesh",
                                      "one two three four five six seven eight nine ten "
                                      "eleven twelve thirteen fourteen fifteen sixteen seventeen "
                                      "eighteen nineteen twenty twentyone twentytwo twentythree");
  // Columns and rows the text changed.
  int left = 400, right = -1;
  bool rows_changed[150] = {};
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 400; ++x)
      if (rgba(card, x, y) != rgba(plain, x, y)) {
        rows_changed[y] = true;
        // Only rows above 50 measure the title, because the much wider subtitle starts at row 62
        // and would hide a title that is off centre.
        if (y < 50) left = std::min(left, x), right = std::max(right, x);
      }
  ASSERT_GE(right, left);
  // Columns run from 0 to 399, so a perfectly centred title has left + right equal to 399. The
  // tolerance of 6 allows a shift of 3 pixels.
  EXPECT_LE(std::abs((left + right) - 399), 6) << "title centred: " << left << ".." << right;
  EXPECT_TRUE(rows_changed[CARD_TITLE_Y + 8]);
  const QFont sub = load_image_font("Georgia", 13);
  const auto lines = wrap_words(
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
      "fifteen sixteen seventeen eighteen nineteen twenty twentyone twentytwo twentythree",
      sub, 360);
  // The text must need at least four lines, or the check for empty rows below would pass without a
  // line being cut.
  ASSERT_GE(lines.size(), 4u);
  // The fourth line would start at 62 + 3 * 19 = 119; nothing is drawn from there on.
  for (int y = 119; y < 150; ++y) EXPECT_FALSE(rows_changed[y]) << "row " << y;
  EXPECT_TRUE(rows_changed[62 + 2 * 19 + 6]) << "third line drawn";
}

// A word wider than the limit gets a line of its own instead of being split, runs of spaces and
// tabs become one space, and blank text yields no lines.
TEST(CardImageTest, WrapKeepsWordsWhole) {
  const QFont font = load_image_font("Georgia", 13);
  const QString giant = QString("x").repeated(200);
  struct Case {
    QString text;
    std::vector<QString> lines;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {giant, {giant}},
      {"a " + giant + " b", {"a", giant, "b"}},
      {"short words  stay\ttogether", {"short words stay together"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, font, 360), c.lines) << c.text.left(20).toStdString();
}

TEST(ImageFontTest, FamilyFilesThenArialThenBuiltIn) {
  TempDir fonts;
  fs::copy_file(DEJAVU / "DejaVuSerif-Bold.ttf", fonts / "georgiab.ttf");
  fs::copy_file(DEJAVU / "DejaVuSerif.ttf", fonts / "georgia.ttf");
  // Putting arial.ttf one level down also proves that subfolders are searched.
  fs::create_directories(fonts / "sub");
  fs::copy_file(DEJAVU / "DejaVuSans.ttf", fonts / "sub/arial.ttf");
  const std::vector<fs::path> dirs{fonts.path()};

  const QFont georgia = load_image_font("Georgia", 13, dirs);
  EXPECT_EQ(QFontInfo(georgia).family(), "DejaVu Serif");
  EXPECT_TRUE(QFontInfo(georgia).bold()) << "the bold file comes first";
  EXPECT_EQ(georgia.pixelSize(), 13);
  EXPECT_EQ(QFontInfo(load_image_font("Algerian", 20, dirs)).family(), "DejaVu Sans") << "arial.ttf after the family";
  EXPECT_EQ(QFontInfo(load_image_font("Not In The Table", 20, dirs)).family(), "DejaVu Sans");
  TempDir empty;
  EXPECT_EQ(load_image_font("Cambria", 24, {empty.path()}).family(), QFont().family()) << "built-in default";
  EXPECT_EQ(load_image_font("Cambria", 24, {empty.path()}).pixelSize(), 24);
}

TEST(TypefaceTest, RegisteredFromBundledAssetsAndPickedByExactName) {
  TempDir dir;
  ScopedAppEnvironment env(dir / "bin");
  // Development layout: the asset root lacks the font, bin/bundled_assets has it.
  fs::create_directories(dir / "bin/bundled_assets");
  fs::copy_file(fs::path(TARVSD_ASSETS_DIR) / TYPEFACE_FILE, dir / "bin/bundled_assets" / TYPEFACE_FILE);
  // Fonts registered by earlier tests would make the family available already, and the checks
  // before registration would fail.
  QFontDatabase::removeAllApplicationFonts();
  // Calls choose_fonts() anew each time, so it sees the fonts registered at that moment.
  const auto menu_family = [] { return QFontInfo(choose_fonts().menu).family(); };
  EXPECT_FALSE(QFontDatabase::families().contains("Playfair Display SC"));
  EXPECT_NE(menu_family(), "Playfair Display SC");
  register_private_fonts();
  EXPECT_TRUE(QFontDatabase::families().contains("Playfair Display SC"));
  EXPECT_EQ(menu_family(), "Playfair Display SC");
  // Released at the end of a run, so nothing holds the file in the run's folder.
  unregister_private_fonts();
  EXPECT_FALSE(QFontDatabase::families().contains("Playfair Display SC"));
  QFontDatabase::addApplicationFont(TARVSD_ASSETS_DIR
                                    "/PlayfairDisplaySC-Regular.ttf");  // for the tests after this one
}

TEST(AssetFileTest, AssetRootThenBundledAssetsRegularFilesOnly) {
  TempDir dir;
  ScopedAppEnvironment env(dir / "bin");
  write_file(dir / "bin/bundled_assets/a.png", "bundled");
  write_file(dir / "a.png", "root");
  write_file(dir / "bin/bundled_assets/b.png", "bundled");
  fs::create_directories(dir / "b.png");  // a folder of that name is not the asset
  EXPECT_EQ(asset_file("a.png"), dir / "a.png");
  EXPECT_EQ(asset_file("b.png"), dir / "bin/bundled_assets/b.png");
  EXPECT_EQ(asset_file("c.png"), std::nullopt);
}

}  // namespace
}  // namespace tarvsd::test
