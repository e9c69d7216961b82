#pragma once
#include <string>
#include <vector>

namespace tarvsd::platform {

// Roots ("C:\") of the fixed disks in drive-letter order. Removable, network and optical
// drives are never listed: probing them can hang or raise a "no disk" box. Empty off Windows.
std::vector<std::string> fixed_drives();

}  // namespace tarvsd::platform
