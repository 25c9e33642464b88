// Replays every seed and every saved fuzzer finding through the same checks
// the fuzz targets run: no crash, and either a result or an error derived
// from std::exception with every promise of the check kept.
#include <gtest/gtest.h>

#include "fuzz/targets/Checks.h"
#include "RobustTestSupport.h"

namespace {

using robust::fs::path;

const path kFuzz = ZUR_FUZZ_DIR;

using Check = std::string (*)(const uint8_t*, size_t);

// Runs check over the files of the given folders; returns how many it saw.
size_t Replay(Check check, const std::vector<path>& folders) {
  size_t seen = 0;
  for (const path& folder : folders) {
    for (const path& file : robust::FilesIn(folder)) {
      if (file.filename().string()[0] == '.') continue;
      const std::vector<uint8_t> bytes = robust::ReadBytes(file);
      EXPECT_EQ(check(bytes.data(), bytes.size()), "") << file;
      ++seen;
    }
  }
  return seen;
}

std::vector<path> JpegFolders() { return {kFuzz / "corpus/jpeg", kFuzz / "regressions/jpeg"}; }
std::vector<path> IniFolders() { return {kFuzz / "corpus/ini", kFuzz / "regressions/ini"}; }

TEST(CorpusReplay, DecodeJpegBytes) { EXPECT_GT(Replay(zur_fuzz::CheckDecodeJpeg, JpegFolders()), 20u); }

TEST(CorpusReplay, CompressFile) { EXPECT_GT(Replay(zur_fuzz::CheckCompressFile, JpegFolders()), 20u); }

TEST(CorpusReplay, Metadata) {
  EXPECT_GT(Replay(zur_fuzz::CheckMetadata, {kFuzz / "corpus/metadata", kFuzz / "regressions/metadata"}), 5u);
}

TEST(CorpusReplay, IniRead) { EXPECT_GT(Replay(zur_fuzz::CheckIniRead, IniFolders()), 10u); }

TEST(CorpusReplay, IniWriteKeepsLines) { EXPECT_GT(Replay(zur_fuzz::CheckIniRoundTrip, IniFolders()), 10u); }

}  // namespace
