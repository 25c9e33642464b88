// libFuzzer entry: ZUR_FUZZ_CHECK names one check of targets/Checks.h. A
// broken promise aborts, so libFuzzer saves the input like any crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets/Checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = zur_fuzz::ZUR_FUZZ_CHECK(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "\n==== broken promise: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
