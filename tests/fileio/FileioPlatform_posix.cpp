// The file layer's POSIX rows and the cases that exist on POSIX only: FIFOs
// and devices, links, permission bits across a replacement.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileioPlatform.h"
#include "PlatformTestSupport.h"
#include "TestSupport.h"
#include "fileio/AtomicFile.h"
#include "fileio/File.h"
#include "fileio/FolderList.h"

using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace fileio_test {

namespace {

// "照片 01.jpg" in GBK, as zips and USB sticks from Windows name it: not UTF-8.
const std::string kGbkName = "\xd5\xd5\xc6\xac 01.jpg";

}  // namespace

std::vector<OpenCase> PlatformOpenCases(const fs::path& dir, Keep&) {
  fs::create_symlink(dir / "photo.jpg", dir / "link.jpg");
  return {{dir / "link.jpg", "ok"}, {"/dev/null", "NotRegular: Not a regular file"}};
}

std::vector<SizeCase> PlatformSizeCases(const fs::path& dir, Keep&) {
  EXPECT_EQ(::mkfifo((dir / "size-fifo.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "photo.jpg", dir / "size-link.jpg");
  return {{dir / "size-fifo.jpg", 0}, {dir / "size-link.jpg", 5}, {"/dev/zero", 0}};
}

std::size_t NameMax(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? std::size_t(limit) : 255;
}

void SetModified(const fs::path& file, std::int64_t seconds) {
  const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  EXPECT_EQ(::utimes(file.c_str(), times), 0);
}

std::vector<StoredCase> PlatformStoredCases() {
  // The path's own bytes both ways, so a name that is not UTF-8 survives.
  return {{"/opt/zur/", "/opt/zur/"},
          {"/home/用户/照片/", "/home/用户/照片/"},
          {"/mnt/" + kGbkName, "/mnt/" + kGbkName}};
}

std::vector<SeparatorCase> PlatformSeparatorCases() {
  return {
      {"/photos/small", "/photos/small/", "/photos/small"},
      {"/photos/small/", "/photos/small/", "/photos/small"},
      {"/photos/small//", "/photos/small//", "/photos/small"},
      // The root keeps its single separator either way.
      {"/", "/", "/"},
      {"relative", "relative/", "relative"},
      {"/home/用户/照片", "/home/用户/照片/", "/home/用户/照片"},
      {"/mnt/" + kGbkName, "/mnt/" + kGbkName + "/", "/mnt/" + kGbkName},
      // "\" is a character of a POSIX name, not a separator.
      {"/x/a\\", "/x/a\\/", "/x/a\\"},
  };
}

std::vector<NameCase> PlatformNameCases() {
  return {
      {"/photos/IMG_01.JPG", "IMG_01.JPG"},
      {"/mnt/" + kGbkName, kGbkName},
      // POSIX file names may hold ":" and "\": they belong to the name.
      {"/x/a:b\\c.jpg", "a:b\\c.jpg"},
  };
}

std::vector<fs::path> ExactNames() { return {fs::path(kGbkName), fs::path("사진 \xf0\x9f\x98\x80.jpg")}; }

std::vector<std::pair<std::string, bool>> MakePlatformEntries(const fs::path& dir) {
  fs::create_directory_symlink(dir / "sub", dir / "link");
  return {{"link", true}};
}

std::vector<std::string> RefusedNewNames() { return {}; }

std::shared_ptr<void> HoldAsWriter(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
}

}  // namespace fileio_test

using namespace fileio_test;

TEST(FilePosix, CreateNewIsTheOwnersOnly) {
  TempFolder dir;
  File::CreateNew(dir / "b").Close();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FolderListPosix, EntryFactsFollowALink) {
  TempFolder dir;
  WriteFileBytes(dir / "a.jpg", "12345");
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  EntryFacts facts;
  ASSERT_TRUE(ReadEntryFacts(dir.path() / "", "link.jpg", facts));
  EXPECT_EQ(facts.size, 5);
}

TEST(AtomicFilePosix, KeepsTheModeOfTheReplacedFile) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  WriteFileBytes(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ReplaceFileAtomically(file, "new", 3);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFilePosix, DropsTheSetIdBitsOfTheReplacedFile) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  struct Case {
    mode_t before, after;
  };
  for (const Case c : {Case{06755, 0755}, Case{04700, 0700}, Case{02640, 0640}, Case{01644, 01644}}) {
    WriteFileBytes(file, "old");
    ASSERT_EQ(chmod(file.c_str(), c.before), 0);
    ReplaceFileAtomically(file, "new", 3);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST(AtomicFilePosix, FollowsASymbolicLink) {
  TempFolder dir;
  const fs::path real = dir.path() / "real.ini";
  const fs::path link = dir.path() / "Config.ini";
  WriteFileBytes(real, "old");
  fs::create_symlink(real, link);
  ReplaceFileAtomically(link, "new", 3);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileString(real), "new");
}

// As root: a file without write bits is read-only for root too, as on
// Windows and for every other user.
TEST(AtomicFilePosix, AModeWithoutWriteBitsIsRefusedAlsoForRoot) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  for (const mode_t mode : {0444, 0400, 0555, 0000}) {
    WriteFileBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    try {
      ReplaceFileAtomically(file, "new", 3);
      ADD_FAILURE() << "replaced a file of mode " << std::oct << mode;
    } catch (const AtomicWriteError& e) {
      EXPECT_EQ(e.stage, AtomicWriteError::Create);
      EXPECT_EQ(e.error, EACCES);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(ReadFileString(file), "old");
  }
  EXPECT_EQ(zur_test::NamesIn(dir.path()).size(), 1u);
}

// What a replaced file keeps beyond its mode: its owner and group (where we
// may set them: as root) and its user.* extended attributes. Another hard
// link keeps the old bytes: the name is given a new file.
TEST(AtomicFilePosix, KeepsOwnerGroupAndUserAttributes) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  WriteFileBytes(file, "old");
  fs::create_hard_link(file, dir.path() / "other-name.jpg");
  const bool root = ::geteuid() == 0;
  if (root) ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  const std::string tag = "zur-test-tag";
  const bool attributes = ::setxattr(file.c_str(), "user.xdg.tags", tag.data(), tag.size(), 0) == 0;
  ReplaceFileAtomically(file, "new", 3);
  EXPECT_EQ(ReadFileString(file), "new");
  EXPECT_EQ(ReadFileString(dir.path() / "other-name.jpg"), "old");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  if (attributes) {
    char value[64] = {};
    const ssize_t n = ::getxattr(file.c_str(), "user.xdg.tags", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? size_t(n) : 0), tag);
    // The temporary's own mark does not stay on the photo.
    char names[256] = {};
    const ssize_t listed = ::listxattr(file.c_str(), names, sizeof names);
    EXPECT_EQ(std::string(names, listed > 0 ? size_t(listed) : 0).find("zuravozodoz"), std::string::npos);
  }
  if (!root || !attributes)
    GTEST_SKIP() << (root ? "" : "only root may give a file another owner; ")
                 << (attributes ? "" : "this file system keeps no user.* attributes");
}

// Only what this program's writer provably made is cleaned: a marked
// temporary of another owner (as root: a file given to user 65534) and a
// temporary's name on a file without write permission stay.
TEST(AtomicFilePosix, TheCleanerLeavesOtherOwnersAndReadOnlyFiles) {
  TempFolder dir;
  ForgetCleanedFoldersForTests();
  const fs::path foreign = dir / ".IMG_01.jpg.zurtmp-Other1", readOnly = dir / ".IMG_02.jpg.zurtmp-ReadO1",
                 ours = dir / ".IMG_03.jpg.zurtmp-Stale1";
  for (const fs::path& file : {foreign, readOnly, ours}) {
    WriteFileBytes(file, "not ours");
    zur_test::MarkAsWritersTemporary(file);
  }
  ASSERT_EQ(::chmod(readOnly.c_str(), 01400), 0);
  const bool root = ::geteuid() == 0;
  if (root) ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ReplaceFileAtomically(dir / "IMG_09.jpg", "photo", 5);
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(readOnly));
  if (root) EXPECT_TRUE(fs::exists(foreign));
  if (!root) GTEST_SKIP() << "only root may give a file another owner";
}

// In a sticky world-writable folder (/tmp, a shared drop folder) a link is
// followed only when it is ours or the folder owner's, as the kernel's
// protected_symlinks rule has it; elsewhere links are followed as ever.
// Needs root to give links and folders other owners.
TEST(AtomicFilePosix, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link another owner";
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t linkOwner;
    bool followed;
  };
  const uid_t folderOwner = 65533, other = 65534;
  for (const Case& c : {Case{"sticky 1777, another user's link", 01777, other, false},
                        Case{"sticky 1777, our own link", 01777, ::geteuid(), true},
                        Case{"sticky 1777, the folder owner's link", 01777, folderOwner, true},
                        Case{"0777 without the sticky bit", 0777, other, true}}) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const fs::path shared = dir / "shared", elsewhere = dir / "elsewhere" / "secret.txt";
    fs::create_directories(elsewhere.parent_path());
    fs::create_directory(shared);
    WriteFileBytes(elsewhere, "someone's file");
    ASSERT_EQ(::chown(shared.c_str(), folderOwner, folderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    const fs::path link = shared / "IMG_01.jpg";
    fs::create_symlink(elsewhere, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    try {
      ReplaceFileAtomically(link, "photo", 5);
      EXPECT_TRUE(c.followed);
      EXPECT_EQ(ReadFileString(elsewhere), "photo");
    } catch (const AtomicWriteError& e) {
      EXPECT_FALSE(c.followed) << e.what();
      EXPECT_EQ(e.stage, AtomicWriteError::Create);
      EXPECT_EQ(e.reason, "It is a symbolic link that another user made in a shared folder, which is not followed");
      EXPECT_EQ(ReadFileString(elsewhere), "someone's file");
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(zur_test::Leftovers(shared).empty());
    EXPECT_TRUE(zur_test::Leftovers(elsewhere.parent_path()).empty());
  }
}

// A link is followed one step at a time: a chain of relative links, each
// resolved from its own folder, ends at the file they name.
TEST(AtomicFilePosix, FollowsAChainOfRelativeLinks) {
  TempFolder dir;
  fs::create_directories(dir / "a" / "b");
  WriteFileBytes(dir / "a" / "b" / "real.jpg", "old");
  fs::create_symlink("b/real.jpg", dir / "a" / "second.jpg");
  fs::create_symlink("a/second.jpg", dir / "first.jpg");
  ReplaceFileAtomically(dir / "first.jpg", "new", 3);
  EXPECT_EQ(ReadFileString(dir / "a" / "b" / "real.jpg"), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "first.jpg"));
  EXPECT_TRUE(fs::is_symlink(dir / "a" / "second.jpg"));
  fs::create_symlink("loop.jpg", dir / "loop.jpg");
  try {
    ReplaceFileAtomically(dir / "loop.jpg", "new", 3);
    ADD_FAILURE() << "a link to itself was replaced";
  } catch (const AtomicWriteError& e) {
    EXPECT_EQ(e.error, ELOOP);
  }
}
