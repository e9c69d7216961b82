#include "window/focus_stop.h"

namespace tarvsd {

// The accessible object an assistive technology was given goes with what it stood for.
FocusStop::~FocusStop() {
  if (accessible_id) QAccessible::deleteAccessibleInterface(accessible_id);
}

StopGroup::~StopGroup() {
  if (accessible_id) QAccessible::deleteAccessibleInterface(accessible_id);
}

}  // namespace tarvsd
