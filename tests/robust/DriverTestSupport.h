// Output of the command-line drivers. They report through writev(2), never
// write(2), so a fault injected on write(2) only ever hits the code under
// test.
#pragma once

#include <exception>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace robust {

inline void Say(int fd, const std::string& text) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  (void)!::writev(fd, &part, 1);
}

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
