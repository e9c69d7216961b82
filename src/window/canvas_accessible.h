#pragma once
// What assistive technologies see of the canvas: every stop on screen as an accessible
// object with its text, role, state (disabled, checked, focused, busy) and its press
// action; the stops of a list or a row of tabs as the entries of one list object.
namespace tarvsd {

class CanvasView;
class FocusStop;

// Installs, once, the factory that gives a CanvasView its accessible interface.
void install_canvas_accessibility();
// Tells assistive technologies that `stop` took the keyboard focus.
void canvas_focus_changed(CanvasView* canvas, FocusStop* stop);

}  // namespace tarvsd
