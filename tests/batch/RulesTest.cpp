// The batch's plain rules: destination paths, the progress bar's fill
// geometry and the failure texts.
#include <gtest/gtest.h>

#include <vector>

#include "batch/FailureText.h"
#include "batch/RzProgressBar.h"
#include "batch/TCompressThread.h"

namespace {

// The composition only: the separator and file-name rules themselves are
// the path layer's, tested there with every platform's rows. "/" in the
// rows stands for the platform's separator, so one table serves both.
TEST(DestinationPath, AppendsTheSourceFileNameToTheFolderText) {
  const auto native = [](std::string text) {
    for (char& c : text)
      if (c == '/') c = char(std::filesystem::path::preferred_separator);
    return std::filesystem::u8path(text);
  };
  const struct {
    const char* folder;
    const char* source;
    const char* expected;
  } cases[] = {
      {"/out/", "/photos/IMG_01.JPG", "/out/IMG_01.JPG"},
      // A hand-edited folder without its separator still names a folder.
      {"/out", "/photos/IMG_01.JPG", "/out/IMG_01.JPG"},
      // No folder text: the bare name, resolved against the current folder.
      {"", "/photos/IMG_01.JPG", "IMG_01.JPG"},
      // The photo's own folder: the destination is the source itself.
      {"/photos/", "/photos/IMG_01.JPG", "/photos/IMG_01.JPG"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DestinationPath(native(c.folder), native(c.source)).native(), native(c.expected).native())
        << c.folder << " + " << c.source;
}

TEST(ProgressFill, IsThePercentageOfTheInnerWidthRoundedToNearestEven) {
  struct Case {
    int percent, inner, expected;
  };
  const Case cases[] = {
      {0, 445, 0},     {100, 445, 445}, {50, 445, 222},  // 222.5 -> 222
      {50, 443, 222},                                    // 221.5 -> 222
      {1, 445, 4},                                       // 4.45
      {37, 445, 165},                                    // 164.65
      {99, 445, 441},                                    // 440.55
      {12, 445, 53},                                     // 53.4
      {-5, 445, 0},    {150, 445, 445}, {50, 0, 0},     {50, -3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressFillWidth(c.percent, c.inner), c.expected) << c.percent << "% of " << c.inner;
}

TEST(ProgressFill, SplitsTheInnerRectIntoFilledAndRest) {
  // The dialog's bar: 449 x 17 with a two-pixel sunken frame.
  const QRect bar(0, 0, 449, 17);
  const ProgressBarLayout empty = ProgressBarGeometry(bar, 0);
  EXPECT_EQ(empty.inner, QRect(2, 2, 445, 13));
  EXPECT_TRUE(empty.filled.isEmpty());
  EXPECT_EQ(empty.rest, empty.inner);

  const ProgressBarLayout half = ProgressBarGeometry(bar, 37);
  EXPECT_EQ(half.filled, QRect(2, 2, 165, 13));
  EXPECT_EQ(half.rest, QRect(167, 2, 280, 13));

  const ProgressBarLayout full = ProgressBarGeometry(bar, 100);
  EXPECT_EQ(full.filled, full.inner);
  EXPECT_TRUE(full.rest.isEmpty());

  // Too small for a frame: nothing to fill.
  const ProgressBarLayout tiny = ProgressBarGeometry(QRect(0, 0, 3, 3), 50);
  EXPECT_TRUE(tiny.filled.isEmpty());
  EXPECT_TRUE(tiny.rest.isEmpty());

  EXPECT_EQ(ProgressBarText(37), "37%");
  EXPECT_EQ(ProgressBarText(0), "0%");
}

// The Chinese reasons go in front of the codes users meet, every other
// message is left as it is.
// The reason comes from the code the error carries, never from its text.
TEST(FailureReason, Table) {
  const struct {
    int code;
    const char* message;
    const char* shown;
  } cases[] = {
      {53, "JPEG error #53", "不是 JPEG 文件 (JPEG error #53)"},
      {42, "JPEG error #42", "文件是空的 (JPEG error #42)"},
      {15, "JPEG error #15", "不支持 12 位 JPEG (JPEG error #15)"},
      {60, "JPEG error #60", "不支持无损或分层 JPEG (JPEG error #60)"},
      {59, "JPEG error #59", "文件头不完整 (JPEG error #59)"},
      {51, "JPEG error #51", "文件头不完整 (JPEG error #51)"},
      {43, "JPEG error #43", "JPEG error #43"},
      {530, "JPEG error #530", "JPEG error #530"},
      // A text that only looks like a code carries none.
      {0, "JPEG error #53", "JPEG error #53"},
      {0, "Cannot open file \"/a/b.jpg\". No such file or directory",
       "Cannot open file \"/a/b.jpg\". No such file or directory"},
      {0, "", ""},
  };
  for (const auto& c : cases) {
    FailureDetail detail;
    detail.jpegCode = c.code;
    EXPECT_EQ(FailureReason(QString::fromUtf8(c.message), detail).toStdString(), c.shown) << c.message;
  }
}

// Fitting, with every character one pixel wide.
TEST(FailureDisplayText, FitsTheReasonIntoTheWidth) {
  const TextWidth chars = [](const QString& s) { return int(s.size()); };
  const auto openFailure = [](const char* path) {
    FailureDetail detail;
    detail.action = "Cannot open file";
    detail.path = path;
    detail.reason = "No such file or directory";
    return detail;
  };
  const auto code = [](int jpegCode) {
    FailureDetail detail;
    detail.jpegCode = jpegCode;
    return detail;
  };
  const FailureDetail open = openFailure("/photos/2024/holiday/IMG_1.jpg");
  const FailureDetail deep = openFailure("/photos/2024/summer-holiday/italy/IMG_1.jpg");
  const struct {
    const char* name;
    FailureDetail detail;
    const char* message;  // when the error has no parts
    int width;
    const char* shown;
  } cases[] = {
      // Fits as it is.
      {"IMG_1.jpg", open, nullptr, 200,
       "IMG_1.jpg: Cannot open file \"/photos/2024/holiday/IMG_1.jpg\". No such file or directory"},
      // The folder shortened in the middle, still one line.
      {"IMG_1.jpg", deep, nullptr, 90,
       "IMG_1.jpg: Cannot open file \"/photos/2024…iday/italy/IMG_1.jpg\". No such file or directory"},
      // Shortened that far the folder would tell too little: two lines.
      {"IMG_1.jpg", open, nullptr, 80,
       "IMG_1.jpg: Cannot open file \"/photos/2024/holiday/IMG_1.jpg\".\nNo such file or directory"},
      // No folder left to shorten: the reason goes to a second line.
      {"IMG_1.jpg", open, nullptr, 50, "IMG_1.jpg: Cannot open file \"/phot…day/IMG_1.jpg\".\nNo such file or directory"},
      // Even the first line too narrow for the file: shortened as a whole.
      {"IMG_1.jpg", open, nullptr, 30, "IMG_1.jpg: Cann… \"…IMG_1.jpg\".\nNo such file or directory"},
      // Codes get their reason; a long name moves the reason down.
      {"x.jpg", code(53), nullptr, 100, "x.jpg: 不是 JPEG 文件 (JPEG error #53)"},
      {"a_rather_long_photo_name.jpg", code(53), nullptr, 30,
       "a_rather_long_photo_name.jpg:\n不是 JPEG 文件 (JPEG error #53)"},
      {"a_very_very_long_photo_name_indeed.jpg", code(42), nullptr, 30,
       "a_very_very_lon…me_indeed.jpg:\n文件是空的 (JPEG error #42)"},
      // The settings write: no photo name, no parts.
      {"", FailureDetail{}, "Unable to write to /exe/Config.ini", 200, "Unable to write to /exe/Config.ini"},
  };
  for (const auto& c : cases) {
    const std::string message = c.message ? c.message : c.detail.Message();
    EXPECT_EQ(FailureDisplayText(QString::fromUtf8(c.name), QString::fromStdString(message), c.detail, c.width, chars)
                  .toStdString(),
              c.shown)
        << c.width << " " << message;
  }
}

}  // namespace
