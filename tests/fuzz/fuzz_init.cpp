// Linked into every fuzz target: before the first input, the log goes to a private folder,
// so a target never writes beside the real launcher.
#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tarvsd::fuzz::use_private_log_folder();
  return 0;
}
