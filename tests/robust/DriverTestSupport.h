// Output of the command-line drivers. They report through zur_test::Say
// (writev(2) on POSIX, never write(2)), so a fault injected on write(2) only
// ever hits the code under test.
#pragma once

#include <exception>
#include <string>

#include "PlatformTestSupport.h"

namespace robust {

using zur_test::Say;

// Runs one call of the code under test and reports it the drivers' way:
// "ok<what body returns>" and exit 0, "error: <message>" and exit 1, or exit
// 2 for an exception that is not a std::exception.
template <class Body>
int ReportOutcome(Body body) {
  try {
    const std::string detail = body();
    Say(1, "ok" + detail + "\n");
    return 0;
  } catch (const std::exception& e) {
    Say(1, std::string("error: ") + e.what() + "\n");
    return 1;
  } catch (...) {
    Say(1, "error: an exception that is not a std::exception\n");
    return 2;
  }
}

}  // namespace robust
