#pragma once
// The shared progress bar of the window's long tasks, without the window: where it sits,
// how it looks, and what a report (fraction, text) makes of it. Reports come from any
// thread; the window applies progress_bar_view() on its event loop.
#include <string>

namespace tarvsd {

struct ProgressBarLayout {
  int left, top, width = 700, height = 22;  // the frame
  int fill_left, fill_top, fill_bottom;     // the fill runs from fill_left to fill_left + fill width
  int label_x, label_y;                     // the label's centre
  const char* frame_outline = "#a08038";
  int frame_outline_width = 2;
  const char* frame_fill = "#1a1008";
  const char* fill_colour = "#c8a050";   // no outline
  const char* label_colour = "#e8d5a0";  // small font, Georgia 10 italic
};
// For a window `win_w` wide (1200: frame at 250, 380).
ProgressBarLayout progress_bar_layout(int win_w);

struct ProgressBarView {
  bool visible = false;  // false: frame, fill and label hidden, nothing else changes
  int fill_width = 0;    // pixels, 0 to 696
  std::string label;
};
// Hidden for a fraction of 0 or less with an empty text; otherwise shown, filled by the
// fraction clamped to 0..1, with the text.
ProgressBarView progress_bar_view(double fraction, const std::string& label);

}  // namespace tarvsd
