// Two programs writing Config.ini at once: each write reads the file,
// changes one line and replaces the file, so without serialising them a
// write that read the file before the other's replacement drops the other's
// key. Each writer here is its own process (zur_ini_write) writing keys of
// its own, each key once: any lost update stays visible at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "PlatformTestSupport.h"
#include "RobustTestSupport.h"
#include "settings/ConfigPlatform.h"
#include "settings/IniFile.h"

namespace {

using robust::fs::path;

// Keys each process writes. Both begin when the test lets them go, so that
// they overlap even where a process start takes long (Wine).
constexpr int kKeysEach = 150;

TEST(IniWriters, TwoProcessesWritingDifferentKeysBothLand) {
  robust::TempDir dir;
  const path config = dir / "Config.ini";
  zur_test::WriteFileBytes(config, "[Other]\r\nKeep=1\r\n[ZurAvozodoz]\r\nOutPath=/out/\r\n");
  const path driver = robust::fs::u8path(ZUR_INI_WRITE);
  const std::string count = std::to_string(kKeysEach);
  const path go = dir / "go";
  std::string outA, outB;
  {
    zur_test::ChildProcess a(driver, {config.u8string(), "ZurAvozodoz", "A", "a", count, go.u8string()}, true);
    zur_test::ChildProcess b(driver, {config.u8string(), "ZurAvozodoz", "B", "b", count, go.u8string()}, true);
    // Both let go at once, when both are ready.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(robust::fs::exists(dir / "go-A") && robust::fs::exists(dir / "go-B")) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    zur_test::WriteFileBytes(go, "");
    ASSERT_EQ(0, a.Finish(&outA)) << outA;
    ASSERT_EQ(0, b.Finish(&outB)) << outB;
  }
  const TIniFile ini(config);
  int lost = 0;
  for (int i = 1; i <= kKeysEach; ++i)
    for (const char* key : {"A", "B"})
      lost += ini.ReadString("ZurAvozodoz", key + std::to_string(i), "<lost>") == "<lost>";
  EXPECT_EQ(0, lost) << "of " << 2 * kKeysEach << " keys";
  EXPECT_EQ("1", ini.ReadString("Other", "Keep", "<lost>"));
  EXPECT_EQ("/out/", ini.ReadString("ZurAvozodoz", "OutPath", "<lost>"));
  EXPECT_TRUE(robust::Leftovers(dir.path()).empty());
}

// A write waits while another holds the lock and lands once it is let go;
// a reader meanwhile is not held up and sees the old file.
TEST(IniWriters, WriteWaitsForTheLockAndReadsDoNot) {
  robust::TempDir dir;
  const path config = dir / "Config.ini";
  zur_test::WriteFileBytes(config, "[ZurAvozodoz]\r\nCompressPre=75\r\n");
  auto held = std::make_unique<settings_platform::ProcessLock>(dir / ".Config.ini.lock", 0);
  ASSERT_EQ(settings_platform::ProcessLock::Locked, held->state());

  std::atomic<bool> writing{false}, written{false};
  std::thread writer([&] {
    writing = true;
    TIniFile(config).WriteString("ZurAvozodoz", "CompressPre", "40");
    written = true;
  });
  // The writer is waiting once it has the lock file open too (where the
  // system tells; elsewhere once it has begun).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(writing && zur_test::OpenCount(dir / ".Config.ini.lock") != 1) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_NE(zur_test::OpenCount(dir / ".Config.ini.lock"), 1) << "the writer never opened the lock file";
  EXPECT_FALSE(written.load());
  EXPECT_EQ("75", TIniFile(config).ReadString("ZurAvozodoz", "CompressPre", ""));
  held.reset();
  writer.join();
  EXPECT_EQ("40", TIniFile(config).ReadString("ZurAvozodoz", "CompressPre", ""));
}

}  // namespace
