// Files built to exhaust the decoder fail with the decoder's own limit,
// not by running out of memory. Each decode runs in a child process with
// its address space capped at 512 MB (not under a sanitizer), so a decoder
// that tries the allocation dies there instead of taking the test machine.
// How fast they fail is measured by scripts/hardening.sh.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "HostileShapes.h"
#include "PlatformTestSupport.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "RobustTestSupport.h"
#include "SanitizerTestSupport.h"

namespace {

constexpr uint64_t kMemoryCap = 512ull << 20;

// Runs work in a child process with its memory capped (not under a
// sanitizer, whose allocator reserves far more): "error: <message>" when it
// failed with a std::exception, what it returned otherwise, nullopt when the
// child died or hung.
std::optional<std::string> InChild(const std::function<std::string()>& work, uint64_t cap = kMemoryCap) {
  return zur_test::FinishesWithin(
      60,
      [&]() -> std::string {
        try {
          return work();
        } catch (const std::exception& e) {
          return std::string("error: ") + e.what();
        }
      },
      ZUR_SANITIZED ? 0 : cap);
}

std::optional<std::string> DecodeInChild(const robust::fs::path& file, bool viaFile) {
  const std::vector<uint8_t> bytes = robust::ReadBytes(file);
  return InChild([&] {
    if (viaFile) DecodeJpegFile(file); else DecodeJpegBytes(bytes);
    return std::string("decoded");
  });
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

// The shapes at their real sizes: each is refused with its own message or
// decodes, by DecodeJpegBytes and by CompressFile, inside the memory bound
// of its size (and some room for the threads' address space); a refused
// one leaves the destination as it was. What CompressFile writes of one
// that decodes is admitted when it is opened again, or it is not written
// (a frame at the bound's edge over few bytes: the photo is kept). How fast
// is measured by scripts/hardening.sh.
TEST(DecodeLimits, HostileShapesAreRefusedOrDecodeInsideTheMemoryCap) {
  const robust::TempDir dir;
  for (const robust::HostileShape& shape : robust::HostileShapes(ZUR_TEST_DATA)) {
    SCOPED_TRACE(shape.name + ": " + shape.what);
    const robust::fs::path source = dir.path() / (shape.name + ".jpg");
    const robust::fs::path destination = dir.path() / "out.jpg";
    robust::WriteBytes(source, shape.bytes);
    robust::WriteBytes(destination, robust::Bytes("old"));
    const std::string expected = shape.refusal.empty() ? "" : "error: " + shape.refusal;
    const uint64_t cap = BoundForFile(shape.bytes.size()).memory + (128ull << 20);
    const std::optional<std::string> decoded = InChild(
        [&] {
          const Bitmap bitmap = DecodeJpegBytes(shape.bytes);
          return std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
        },
        cap);
    ASSERT_TRUE(decoded) << "the child died or hung";
    const std::optional<std::string> compressed = InChild(
        [&] {
          CompressFile(source, destination, 50, 100);
          // What was written opens again: the thumbnail's decode holds it to
          // the same bounds. (Under Wine the child has its own folder.)
          DecodeJpegFileToFit(destination, 160, 120);
          return std::string();
        },
        cap);
    ASSERT_TRUE(compressed) << "the child died or hung";
    if (expected.empty()) {
      EXPECT_EQ(decoded->rfind("error: ", 0), std::string::npos) << *decoded;
      if (!compressed->empty()) {
        EXPECT_NE(compressed->find("Recompressed, it could not be opened again"), std::string::npos) << *compressed;
        EXPECT_EQ(robust::ReadBytes(destination), robust::Bytes("old"));
      }
    } else {
      EXPECT_EQ(decoded->rfind(expected, 0), 0u) << *decoded;
      EXPECT_EQ(compressed->rfind(expected, 0), 0u) << *compressed;
      EXPECT_EQ(robust::ReadBytes(destination), robust::Bytes("old"));
    }
  }
}

// Below the segment limit the constant-time processors still find what the
// recompression carries: the ICC profile behind 990 other APP2 segments.
TEST(DecodeLimits, ManySegmentsBelowTheLimitKeepTheProfile) {
  const robust::TempDir dir;
  for (const robust::HostileShape& shape : robust::HostileShapes(ZUR_TEST_DATA)) {
    if (shape.name != "segments_app2_990") continue;
    robust::WriteBytes(dir.path() / "in.jpg", shape.bytes);
    CompressFile(dir.path() / "in.jpg", dir.path() / "out.jpg", 50, 100);
    JpegMetadata kept;
    DecodeJpegFileWithMetadata(dir.path() / "out.jpg", nullptr, &kept);
    JpegMetadata original;
    DecodeJpegFileWithMetadata(robust::fs::path(ZUR_TEST_DATA) / "icc_rgb.jpg", nullptr, &original);
    ASSERT_FALSE(original.iccProfile.empty());
    EXPECT_EQ(kept.iccProfile, original.iccProfile);
    return;
  }
  FAIL() << "no such shape";
}

}  // namespace
