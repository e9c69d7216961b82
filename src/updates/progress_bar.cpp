/*
 * Works out the bar's geometry and turns a report into its drawn state, as plain arithmetic with
 * nothing kept between calls.
 */
#include "updates/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace tarvsd {

ProgressBarLayout progress_bar_layout(int win_w) {
  ProgressBarLayout l{};
  l.width = 700;
  l.height = 22;
  l.left = (win_w - l.width) / 2;
  l.top = 170 + 150 + 60;  // below the download view's cards
  l.fill_left = l.left + 2;
  l.fill_top = l.top + 2;
  l.fill_bottom = l.top + 20;
  l.label_x = win_w / 2;
  l.label_y = l.top + 22 + 18;
  return l;
}

ProgressBarView progress_bar_view(double fraction, const std::string& label) {
  if (fraction <= 0.0 && label.empty()) return {};
  ProgressBarView v;
  v.visible = true;
  // clamp would let a NaN through and casting that to int is undefined, so it counts as 0.
  const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  // A fraction of 0.5 gives 696 * 0.5 = 348 pixels.
  v.fill_width = std::max(0, static_cast<int>((700 - 4) * f));
  v.label = label;
  return v;
}

}  // namespace tarvsd
