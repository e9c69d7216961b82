/*
 * Assembles the script in running order: `extra`, then the optional rename that reports the window
 * as up, then `then`, so the report precedes an exit or a sleep.
 */
#include "support/stand_in_build.h"

namespace tarvsd::test {

std::string stand_in_build(const InstanceNames& names, bool comes_up, const std::string& then,
                           const std::string& extra) {
  std::string script = "#!/bin/sh\n# launcher build 35\n" + extra;
  if (comes_up)
    script += "mv \"" + names.update_pending_file.string() + "\" \"" + names.update_up_file.string() + "\"\n";
  return script + then + "\n";
}

}  // namespace tarvsd::test
