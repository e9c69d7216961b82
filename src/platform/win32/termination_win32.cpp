#include "platform/termination.h"

namespace tarvsd::platform {

// A Windows GUI program gets no such signals; a logout reaches Qt's session handling.
int termination_notice_fd() { return -1; }

void drain_termination_notice() {}

}  // namespace tarvsd::platform
