/*
 * Builds the shared Timings on first use; callers get a changeable reference.
 */
#include "core/timings.h"

namespace tarvsd {

Timings& timings() {
  static Timings t;
  return t;
}

}  // namespace tarvsd
