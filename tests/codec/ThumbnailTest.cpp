// The thumbnail's decode at a reduced DCT scale: djpeg -scale is the oracle.

#include <gtest/gtest.h>

#include "CodecTestSupport.h"

namespace {

using namespace codectest;

TEST(Thumbnail, ScaleDenominatorKeepsTwiceTheDrawnSize) {
  struct Row {
    int64_t width, height, boxWidth, boxHeight;
    unsigned denom;
  } rows[] = {
      {12000, 9000, 200, 150, 8},  // 1500 x 1125 still over twice 200 x 150
      {6000, 4000, 800, 600, 2},   // drawn 800 x 533: 1/4 would give 1500 x 1000 < 1600
      {6000, 4000, 700, 400, 4},   // height decides: drawn 600 x 400
      {2000, 1000, 100, 100, 1},   // 2 megapixels: full size
      {3000, 2000, 3000, 2000, 1}, // drawn at full size
      {3000, 2000, 0, 0, 8},       // a box of no size draws 1 x 1 at most
  };
  for (const Row& r : rows)
    EXPECT_EQ(ThumbnailScaleDenominator(r.width, r.height, r.boxWidth, r.boxHeight), r.denom)
        << r.width << " x " << r.height << " in " << r.boxWidth << " x " << r.boxHeight;
}

TEST(Thumbnail, ReducedScaleIsDjpegsAndErrorsAreDecodeJpegFiles) {
  TempFolder dir;
  const fs::path photo = dir / "large.jpg";
  WriteFileBytes(photo, EncodeJpeg(TestPattern(2400, 1800, 3), 85, false));
  for (const auto& [denom, box] : {std::pair{8, 150}, std::pair{4, 300}, std::pair{2, 500}}) {
    SCOPED_TRACE(denom);
    const Bitmap thumb = DecodeJpegFileToFit(photo, box, box);
    const Bitmap oracle = Djpeg(dir, photo, "-scale 1/" + std::to_string(denom));
    EXPECT_EQ(thumb.width, (2400 + denom - 1) / denom);
    EXPECT_EQ(thumb.height, oracle.height);
    EXPECT_TRUE(thumb.pixels == oracle.pixels);
  }
  // Small photos keep their size; damaged ones fail as DecodeJpegFile does.
  EXPECT_EQ(DecodeJpegFileToFit(Fixture("photo_640x480.jpg"), 10, 10).width, 640);
  for (const char* name : {"notjpeg.jpg", "empty.jpg", "missing.jpg"})
    EXPECT_EQ(ErrorOf([&] { DecodeJpegFileToFit(Fixture(name), 100, 100); }),
              ErrorOf([&] { DecodeJpegFile(Fixture(name)); }))
        << name;
}

}  // namespace
