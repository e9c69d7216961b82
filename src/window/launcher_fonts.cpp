#include "window/launcher_fonts.h"

#include <QStringList>

namespace tarvsd {

QFont make_font(const QString& family, int points, bool bold, bool italic, QFont::StyleHint hint) {
  QFont font(family, points);
  font.setStyleHint(hint);  // where the family is missing, a substitute of the same kind
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

LauncherFonts choose_fonts() {
  // Off Windows the named families are usually missing: stand-ins of similar metrics keep
  // the lines of the status and the labels where they would be.
  QFont::insertSubstitutions("Georgia", {"DejaVu Serif", "Liberation Serif"});
  QFont::insertSubstitutions("Consolas", {"DejaVu Sans Mono", "Liberation Mono"});
  LauncherFonts fonts;
  // The first of these the system has, found when the menu is first drawn: asking which
  // families are installed now would fill the font database before the window is up.
  fonts.menu = make_font("Playfair Display SC", 28, true, false, QFont::Serif);
  fonts.menu.setFamilies({"Playfair Display SC", "Playfair Display", "Cambria", "Georgia"});
  fonts.small = make_font("Georgia", 10, false, true, QFont::Serif);
  fonts.status = make_font("Consolas", 9, false, false, QFont::Monospace);
  fonts.indicator = make_font("Georgia", 12, true, false, QFont::Serif);
  fonts.link = make_font("Georgia", 11, false, true, QFont::Serif);
  fonts.banner = make_font("Georgia", 11, true, false, QFont::Serif);
  fonts.title = make_font("Georgia", 20, true, false, QFont::Serif);
  fonts.back_link = make_font("Georgia", 16, true, false, QFont::Serif);
  return fonts;
}

}  // namespace tarvsd
