// What the program is opened with: the rules that turn names into a folder
// and its photos, over real files, and the names as the command line
// delivers them to a real process (bytes that are no UTF-8 on Linux, a name
// outside the ANSI code page on Windows).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "AppPlatform.h"
#include "PlatformTestSupport.h"
#include "TestSupport.h"
#include "app/StartArguments.h"

namespace {

namespace fs = std::filesystem;
using zur_test::TempFolder;

std::string Hex(const fs::path& name) {
  using Unit = std::make_unsigned_t<fs::path::value_type>;
  std::string out;
  char digits[16];
  for (const auto unit : name.native()) {
    std::snprintf(digits, sizeof digits, "%0*x", int(sizeof(Unit) * 2), unsigned(Unit(unit)));
    out += digits;
  }
  return out;
}

TEST(OpenRequest, TheFirstFolderOrPhotoDecidesWhatOpens) {
  TempFolder temp;
  const fs::path photos = temp.Sub("photos");
  const fs::path other = temp.Sub("other");
  const fs::path unheld = photos / fs::u8path(app_test::UnheldPhotoName());
  for (const fs::path& file : {photos / "a.jpg", photos / "b.JPEG", photos / "notes.txt", unheld, other / "c.jpg"})
    zur_test::WriteFileBytes(file, "not decoded here");
  fs::create_directory(photos / "sub");
  const fs::path a = photos / "a.jpg", b = photos / "b.JPEG";

  struct Case {
    const char* what;
    std::vector<fs::path> names;
    fs::path folder;
    std::vector<fs::path> photos;
    int leftOut;
  };
  const Case cases[] = {
      {"one photo", {a}, photos, {a}, 0},
      {"several photos, one named outside the system's text", {b, unheld, a}, photos, {b, unheld, a}, 0},
      {"a photo of another folder", {a, other / "c.jpg", b}, photos, {a, b}, 1},
      {"a folder", {photos}, photos, {}, 0},
      {"a folder with its separator, then a photo", {photos / "", a}, photos, {}, 1},
      {"a photo, then a folder", {a, photos / "sub"}, photos, {a}, 1},
      {"no photo by its name, then a photo", {photos / "notes.txt", a}, photos, {a}, 1},
      {"a file that is gone", {photos / "gone.jpg"}, {}, {}, 1},
      {"the same photo twice", {a, photos / "." / "a.jpg"}, photos, {a}, 0},
      {"nothing", {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OpenRequest request = OpenRequestFor(c.names);
    EXPECT_EQ(c.folder.native(), request.folder.native());
    ASSERT_EQ(c.photos.size(), request.photos.size());
    for (size_t i = 0; i < c.photos.size(); ++i) EXPECT_EQ(Hex(c.photos[i]), Hex(request.photos[i]));
    EXPECT_EQ(c.leftOut, request.leftOut);
  }

  // The folder spelt in other letters: on Windows the same folder.
  const fs::path upper = temp.path() / "PHOTOS" / "b.JPEG";
  const OpenRequest spelt = OpenRequestFor({a, upper});
  EXPECT_EQ(app_test::kNamesIgnoreCase ? 2u : 1u, spelt.photos.size());
  EXPECT_EQ(app_test::kNamesIgnoreCase ? 0 : 1, spelt.leftOut);

  // A relative name is taken from the current folder.
  const fs::path previous = fs::current_path();
  fs::current_path(photos);
  const OpenRequest relative = OpenRequestFor({"a.jpg"});
  fs::current_path(previous);
  EXPECT_EQ(photos.native(), relative.folder.native());
  ASSERT_EQ(1u, relative.photos.size());
  EXPECT_TRUE(fs::equivalent(a, relative.photos[0]));
}

// A real process started with the names: the toolkit's own options are
// taken out, and every name arrives whole.
TEST(StartCommandLine, NamesArriveWholeThroughARealCommandLine) {
  const std::string unheld = app_test::UnheldPhotoName();
  zur_test::ChildProcess child(fs::path(ZUR_START_ARGUMENTS), {"-platform", "offscreen", unheld, "b c.jpg", ""}, true);
  std::string output;
  ASSERT_EQ(0, child.Finish(&output, std::chrono::steady_clock::now() + std::chrono::seconds(120)));
  // Windows writes its line ends as CR LF.
  std::string lines;
  for (const char ch : output)
    if (ch != '\r') lines += ch;
  EXPECT_EQ(Hex(fs::u8path(unheld)) + "\n" + Hex("b c.jpg") + "\n\n", lines);
}

}  // namespace
