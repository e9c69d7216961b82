#pragma once
// The colours of the launcher's window, shared by its views.
#include <QColor>

namespace tarvsd {

inline const QColor GOLD{"#a08038"};
inline const QColor HOVER_WHITE{"#ffffff"};
inline const QColor PLAY_DISABLED{"#6a5a3a"};
inline const QColor PALE{"#c8b790"};
inline const QColor CHECK_BG{"#0a0806"};
inline const QColor GREEN{"#7fd18a"};
inline const QColor BLUE{"#8aa4c8"};
inline const QColor RED{"#a84848"};
inline const QColor FAV_FIX{"#e8c76a"};
inline const QColor FAV_UNDO{"#8a7a5f"};

}  // namespace tarvsd
