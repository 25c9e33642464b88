#include "DriverTestSupport.h"

#include <io.h>

namespace robust {

// No fault injection on Windows; the C runtime's unbuffered write keeps the
// order of the lines against a kill, as writev does on POSIX.
void Say(int fd, const std::string& text) { (void)::_write(fd, text.data(), unsigned(text.size())); }

}  // namespace robust
