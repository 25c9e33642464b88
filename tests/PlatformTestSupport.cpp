// What both platform bodies of the test support share: the wait for a child
// process, bounded by its deadline.
#include "PlatformTestSupport.h"

#include <algorithm>

namespace zur_test {

int ChildProcess::Finish(std::string* output, Deadline deadline) {
  using std::chrono::milliseconds;
  std::string ignored;
  std::string* text = output ? output : &ignored;
  // Short slices: the child's end is noticed within one, whether or not the
  // pipe ends with it.
  while (!Ended(0)) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut_ = Kill();
      Ended(-1);
      break;
    }
    const int slice = int(std::min(left, milliseconds(20)).count());
    if (output_ == -1) Ended(slice);
    else if (ReadOutput(text, slice) < 0) CloseOutput();
  }
  // What the child wrote before it ended is in the pipe by now.
  if (output_ != -1) {
    while (std::chrono::steady_clock::now() < deadline && ReadOutput(text, 0) > 0) {
    }
    CloseOutput();
  }
  return finished_ ? code_ : -1;
}

}  // namespace zur_test
