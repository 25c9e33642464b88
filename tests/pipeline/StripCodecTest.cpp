// The strip codec against the whole-picture encode and decode: the exact
// stream's bytes and the decoded pixels byte for byte, on one thread, two,
// eight, the machine's cores and more strips than MCU rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CodecTestSupport.h"
#include "imaging/Imaging.h"
#include "imaging/Pipeline.h"
#include "imaging/StripCodec.h"

namespace {

// Builds the expected stream and pixels once per size and quality with EncodeJpeg and
// DecodeJpegBytes, then holds every thread count to them, so the strip codec's result must not
// depend on how the picture is divided.
TEST(StripCodecTest, EqualsTheWholePictureEncodeAndDecode) {
  struct Size {
    int width, height;
  };
  // Odd sizes, a partial last MCU row and column, and pictures with fewer
  // MCU rows than strips (down to one pixel).
  const std::vector<Size> sizes = {{1, 1},   {17, 15},  {33, 17},  {16, 32},   {301, 63},
                                   {7, 161}, {203, 517}, {640, 480}, {1001, 257}};
  // UsableCores() varies by machine and may repeat a count already listed, which only runs that
  // case twice.
  const std::vector<int> threadCounts = {1, 2, 8, UsableCores(), 64};
  for (const Size& size : sizes) {
    const Bitmap source = codectest::TestPattern(size.width, size.height, uint32_t(size.width + size.height));
    for (const int quality : {100, 75, 5}) {
      const JpegBytes exact = EncodeJpeg(source, uint8_t(quality), false);
      const Bitmap decoded = DecodeJpegBytes(exact);
      for (const int threads : threadCounts) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " quality " +
                     std::to_string(quality) + " threads " + std::to_string(threads));
        // The last argument asks for the stream itself. The second call below leaves it out and
        // must still report the same exactBytes, with exactStream empty.
        const StripCoding kept = EncodeDecodeInStrips(source, uint8_t(quality), threads, true);
        EXPECT_TRUE(kept.exactStream == exact);
        EXPECT_EQ(kept.exactBytes, exact.size());
        const StripCoding counted = EncodeDecodeInStrips(source, uint8_t(quality), threads);
        EXPECT_EQ(counted.exactBytes, exact.size());
        EXPECT_TRUE(counted.exactStream.empty());
        // Sides are asserted before the pixels because pixels is one flat buffer, whose equality
        // alone does not prove the shape.
        ASSERT_EQ(counted.decoded.width, decoded.width);
        ASSERT_EQ(counted.decoded.height, decoded.height);
        EXPECT_TRUE(counted.decoded.pixels == decoded.pixels);
      }
    }
  }
}

TEST(StripCodecTest, AnEmptyPictureGivesNothing) {
  // Neither an exception nor a decode error is expected here, even with four threads and the
  // stream requested.
  const StripCoding coding = EncodeDecodeInStrips(Bitmap(), 75, 4, true);
  EXPECT_EQ(coding.exactBytes, 0u);
  EXPECT_TRUE(coding.exactStream.empty());
  EXPECT_TRUE(coding.decoded.empty());
}

}  // namespace

namespace {

TEST(StripCodecTest, StretchedEqualsStretchBitmapThenTheWholePictureCodec) {
  const Bitmap source = codectest::TestPattern(203, 517, 11);
  // The smallest step still leaves a picture to code: 1 % of 203x517 is 2.03 by 5.17, which rounds
  // to 2x5.
  for (const int percentage : {99, 50, 33, 7, 1}) {
    Bitmap stretched =
        Bitmap::Uninitialised(ScaledLength(source.width, percentage), ScaledLength(source.height, percentage));
    // Has to fill the whole target before the encode, since Uninitialised leaves the pixels unset.
    StretchBitmap(stretched, source);
    const JpegBytes exact = EncodeJpeg(stretched, 75, false);
    const Bitmap decoded = DecodeJpegBytes(exact);
    for (const int threads : {1, 2, 8, UsableCores(), 64}) {
      SCOPED_TRACE("resize " + std::to_string(percentage) + " threads " + std::to_string(threads));
      // Takes the unstretched source and does the scaling itself. Percentage comes before quality,
      // and a swap of the two numbers would still compile.
      const StripCoding coding = StretchEncodeDecodeInStrips(source, percentage, 75, threads, true);
      EXPECT_TRUE(coding.exactStream == exact);
      EXPECT_EQ(coding.exactBytes, exact.size());
      EXPECT_EQ(coding.decoded.width, decoded.width);
      EXPECT_TRUE(coding.decoded.pixels == decoded.pixels);
    }
  }
}

}  // namespace

namespace {

// One call yields both previews, and each is compared with its own chain of whole-picture calls.
TEST(StripCodecTest, BothPreviewsOnTheSameThreadsEqualTheWholePictureOperations) {
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{203, 517}, {33, 17}, {1, 1}}) {
    const Bitmap source = codectest::TestPattern(width, height, 5);
    const JpegBytes compressedBytes = EncodeJpeg(source, 60, false);
    const Bitmap compressed = DecodeJpegBytes(compressedBytes);
    for (const int percentage : {100, 50, 13}) {
      Bitmap stretched =
          Bitmap::Uninitialised(ScaledLength(width, percentage), ScaledLength(height, percentage));
      // A 1x1 picture at 50 % or 13 % scales to zero sides, which encode to no bytes and make
      // DecodeJpegBytes throw, so only its 100 % case runs.
      if (stretched.empty()) continue;
      // Stretches the decoded compressed picture, not source, so the resize preview carries the
      // loss of both encodes, even at 100 %.
      StretchBitmap(stretched, compressed);
      const JpegBytes resizedBytes = EncodeJpeg(stretched, 60, false);
      const Bitmap resized = DecodeJpegBytes(resizedBytes);
      for (const int threads : {1, 2, 8, UsableCores(), 64}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " resize " +
                     std::to_string(percentage) + " threads " + std::to_string(threads));
        const StripPreviews previews = CodePreviewsInStrips(source, true, percentage, 60, threads);
        // A stored error would leave the results below meaningless, so either one ends the whole
        // test, remaining sizes included.
        ASSERT_FALSE(previews.compressError);
        ASSERT_FALSE(previews.resizeError);
        EXPECT_EQ(previews.compressed.exactBytes, compressedBytes.size());
        EXPECT_TRUE(previews.compressed.decoded.pixels == compressed.pixels);
        EXPECT_EQ(previews.resized.exactBytes, resizedBytes.size());
        EXPECT_EQ(previews.resized.decoded.width, resized.width);
        EXPECT_TRUE(previews.resized.decoded.pixels == resized.pixels);
      }
    }
  }
}

}  // namespace
