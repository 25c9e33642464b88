// Output of the command-line drivers. They report through writev(2), never
// write(2), so a fault injected on write(2) only ever hits the code under
// test.
#pragma once

#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace robust {

inline void Say(int fd, const std::string& text) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  (void)!::writev(fd, &part, 1);
}

}  // namespace robust
