#pragma once
// The fonts of the launcher's window, chosen once when it opens.
#include <QFont>

namespace tarvsd {

struct LauncherFonts {
  QFont menu;       // preferred display family, 28 bold
  QFont small;      // Georgia 10 italic
  QFont status;     // Consolas 9
  QFont indicator;  // Georgia 12 bold
  QFont link;       // Georgia 11 italic
  QFont banner;     // Georgia 11 bold
  QFont title;      // Georgia 20 bold: a view's title
  QFont back_link;  // Georgia 16 bold: a view's Back link
};

// A font of `family`; where the family is missing, a substitute of the kind `hint` names.
QFont make_font(const QString& family, int points, bool bold = false, bool italic = false,
                QFont::StyleHint hint = QFont::Serif);

// Needs the launcher's typeface registered first (register_private_fonts).
LauncherFonts choose_fonts();

}  // namespace tarvsd
