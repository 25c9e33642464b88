// Files built to exhaust the decoder fail with the decoder's own limit,
// not by running out of memory. Each decode runs in a child process with
// its address space capped at 512 MB (not under a sanitizer), so a decoder
// that tries the allocation dies there instead of taking the test machine.
// How fast they fail is measured by scripts/hardening.sh.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PlatformTestSupport.h"
#include "imaging/Imaging.h"
#include "RobustTestSupport.h"
#include "SanitizerTestSupport.h"

namespace {

constexpr uint64_t kMemoryCap = 512ull << 20;

// Decodes the file in a child process with its memory capped (not under a
// sanitizer, whose allocator reserves far more): "error: <message>" when
// decoding failed with a std::exception, "decoded" when it returned a
// bitmap, nullopt when the child died or hung.
std::optional<std::string> DecodeInChild(const robust::fs::path& file, bool viaFile) {
  const std::vector<uint8_t> bytes = robust::ReadBytes(file);
  return zur_test::FinishesWithin(
      60,
      [&]() -> std::string {
        try {
          if (viaFile) DecodeJpegFile(file); else DecodeJpegBytes(bytes);
        } catch (const std::exception& e) {
          return std::string("error: ") + e.what();
        }
        return "decoded";
      },
      ZUR_SANITIZED ? 0 : kMemoryCap);
}

struct LimitCase {
  const char* file;
  const char* what;
};

const LimitCase kCases[] = {
    {"limit_65500x65500.jpg", "a header of 65500 x 65500 pixels"},
    {"limit_tiny_20000x20000.jpg", "400 bytes claiming 20000 x 20000 pixels"},
    {"limit_1000_scans_4096.jpg", "a progressive file with 1000 scans"},
};

TEST(DecodeLimits, HostileFilesFailWithTheirOwnErrorInsideTheMemoryCap) {
  for (const LimitCase& c : kCases) {
    for (bool viaFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (viaFile ? " (DecodeJpegFile)" : " (DecodeJpegBytes)"));
      const std::optional<std::string> r = DecodeInChild(robust::fs::path(ZUR_FUZZ_DIR) / "corpus/jpeg" / c.file, viaFile);
      ASSERT_TRUE(r) << "the child died or hung";
      ASSERT_EQ(r->rfind("error: ", 0), 0u) << "decoded instead of failing";
      EXPECT_GT(r->size(), std::string("error: ").size());
      EXPECT_EQ(r->find("Out of memory"), std::string::npos) << *r;
    }
  }
}

}  // namespace
