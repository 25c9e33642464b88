// The wait for a driver process (POSIX body; under Wine the kill test
// itself runs the Windows one): it ends with the child, whoever else holds
// the child's output pipe, and at the deadline at the latest.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "PlatformTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(ChildProcess, FinishEndsWithTheChildThoughAGrandchildHoldsItsOutput) {
  // The grandchild keeps the pipe (only that) open for 8 s after the child
  // has exited.
  const auto start = Clock::now();
  zur_test::ChildProcess child("/bin/sh", {"-c", "sleep 8 2>/dev/null & echo written; exit 3"}, true);
  std::string output;
  EXPECT_EQ(child.Finish(&output, start + std::chrono::seconds(20)), 3);
  EXPECT_EQ(output, "written\n");
  EXPECT_FALSE(child.TimedOut());
  EXPECT_LT(SecondsSince(start), 4.0);
}

TEST(ChildProcess, FinishKillsAChildStillRunningAtTheDeadline) {
  for (const bool capture : {true, false}) {
    const auto start = Clock::now();
    zur_test::ChildProcess child("/bin/sh", {"-c", "echo started; exec sleep 30"}, capture);
    std::string output;
    EXPECT_EQ(child.Finish(&output, start + std::chrono::milliseconds(500)), -1) << capture;
    EXPECT_TRUE(child.TimedOut()) << capture;
    EXPECT_EQ(output, capture ? "started\n" : "") << capture;
    EXPECT_LT(SecondsSince(start), 4.0) << capture;
  }
}

}  // namespace
