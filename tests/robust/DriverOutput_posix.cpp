/*
 * Sends text to a descriptor with one writev call, bypassing stdio buffering.
 */
#include "DriverTestSupport.h"

#include <sys/uio.h>
#include <unistd.h>

namespace robust {

void Say(int fd, const std::string& text) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  (void)!::writev(fd, &part, 1);
}

}  // namespace robust
