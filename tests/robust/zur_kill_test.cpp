// zur_kill_test: kills an in-place batch at random moments (SIGKILL,
// TerminateProcess) and checks that no photo is ever lost.
//
//   zur_kill_test --driver PATH [--thread] [--wine] [--runs N] [--min-runs N]
//                 [--seconds S] [--min-delay-ms M] [--max-delay-ms D] [--seed X]
//
// Each run copies a dozen photos into a fresh folder, starts
// `PATH FOLDER [--thread]` (zur_batch_inplace), kills it after a random
// M..D ms (M: about the driver's start-up, 0 unless given) and then requires that every photo is byte for byte either its
// original or the photo a complete batch makes of it (which decodes and
// ends with FF D9), that nothing else in the folder changed, and that the
// settings file, when the worker writes one, still reads. A second batch,
// not killed, must then succeed over the same folder without taking any
// leftover temporary for a photo, and leave no temporary behind: neither
// the kill's nor the stale one each run starts with, but for one a kill cut
// out of Wine's create (TemporariesLeft). --wine: the driver runs under Wine
// (implied when this test does). Prints a summary; exits 1 on any loss or
// leftover.
// --seconds bounds the whole test: no run starts after it, a driver still
// running then is killed, and a run it cuts short is not counted.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTestSupport.h"
#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "settings/IniFile.h"
#include "RobustTestSupport.h"

namespace {

namespace fs = robust::fs;
using Bytes = std::vector<uint8_t>;

struct Options {
  std::string driver;
  bool thread = false;
  bool wine = false;
  int runs = 200;
  int minRuns = 0;
  double seconds = 300;
  int minDelayMs = 0;
  int maxDelayMs = 50;
  unsigned seed = 0;
};

const char* kFixtures[] = {"photo_160x120.jpg", "progressive_320x240.jpg", "gray_320x240.jpg", "photo_640x480.jpg"};
const char* kNames[] = {"IMG_01.jpg", "IMG_02.JPG", "img_03.jpeg", "IMG_04.JPEG", "IMG_05.jpg", "IMG_06.jpg",
                        "IMG_07.jpg", "IMG_08.jpg", "IMG_09.jpg", "IMG_10.jpg", "IMG_11.jpg", "IMG_12.jpg"};
// Left by an earlier crash; never a photo, and removed by a later batch.
const char* kStale = ".IMG_01.jpg.zurtmp-stale0";
const char* kConfig = "[ZurAvozodoz]\r\nOutPath=/nowhere/\r\nCompressPre=75\r\nResizePre=100\r\n";

// The folder every run starts from: name -> bytes.
std::map<std::string, Bytes> Originals() {
  std::map<std::string, Bytes> files;
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
    files[kNames[i]] = robust::ReadBytes(fs::path(ZUR_TEST_DATA) / kFixtures[i % 4]);
  files["notes.txt"] = robust::Bytes("not a photo\n");
  files[kStale] = robust::Bytes("half a photo");
  files["Config.ini"] = robust::Bytes(kConfig);
  return files;
}

void Populate(const fs::path& folder, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, bytes] : files) robust::WriteBytes(folder / name, bytes);
  zur_test::MarkAsWritersTemporary(folder / kStale);
}

std::vector<std::string> DriverArgs(const Options& o, const fs::path& folder) {
  std::vector<std::string> args{folder.u8string()};
  if (o.thread) args.push_back("--thread");
  return args;
}

// Runs the driver to its end, or kills it at the deadline; returns its exit
// code (-1 when it did not exit) and its output, *late when the deadline
// came first.
// The driver names a photo before it touches it, so an exit 1 with no
// output at all is a start that never reached the driver (Wine loses one
// now and then under load): that one start is made again.
int RunToEnd(const Options& o, const fs::path& folder, zur_test::ChildProcess::Deadline deadline, std::string* output,
             bool* late) {
  for (int attempt = 0;; ++attempt) {
    output->clear();
    zur_test::ChildProcess driver(fs::u8path(o.driver), DriverArgs(o, folder), true);
    const int code = driver.Finish(output, deadline);
    *late = driver.TimedOut();
    if (code != 1 || !output->empty() || attempt == 2) return code;
    std::fprintf(stderr, "the driver exited 1 without a word; starting it again\n");
  }
}

bool IsCompleteJpeg(const Bytes& bytes, std::string* why) {
  if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) {
    *why = "does not end with FF D9";
    return false;
  }
  try {
    DecodeJpegBytes(bytes);
    return true;
  } catch (const std::exception& e) {
    *why = std::string("does not decode: ") + e.what();
    return false;
  }
}

// The settings file after a batch that may have been cut anywhere.
std::string ConfigProblem(const fs::path& file) {
  if (!fs::is_regular_file(file) || fs::file_size(file) == 0) return "Config.ini is missing or empty";
  const TIniFile ini(file);
  const std::string ratio = ini.ReadString("ZurAvozodoz", "CompressPre", "");
  if (ratio != "75" && ratio != "50") return "Config.ini holds CompressPre='" + ratio + "'";
  if (ini.ReadString("ZurAvozodoz", "ResizePre", "") != "100") return "Config.ini lost ResizePre";
  if (ini.ReadString("ZurAvozodoz", "OutPath", "") != "/nowhere/") return "Config.ini lost OutPath";
  return "";
}

struct Tally {
  int runs = 0, killedMidway = 0, finishedFirst = 0, lostStarts = 0, failures = 0;
  long untouched = 0, replaced = 0, leftovers = 0, leftAfterFollowUp = 0, cutCreates = 0;
};

void Fail(Tally& t, int run, const std::string& what) {
  ++t.failures;
  if (t.failures <= 20) std::fprintf(stderr, "run %d: %s\n", run, what.c_str());
}

// Temporaries in the folder after a complete batch there: every one is a
// failure, since its writer is gone and the batch removes such files, but
// one that a kill cut out of a create under Wine. Wine's NtCreateFile has
// its server make the file and only then, after a second request for the
// new handle's descriptor, writes the file's DOS attributes (the writer's
// mark) into user.DOSATTRIB; a kill between the two leaves an empty file
// with no mark at all, which the cleaner rightly leaves, since nothing
// proves it ours (on Windows the attributes come with the file). So such a
// file is reported and tallied apart, and only when it is exactly that: under
// Wine, left by the kill (there after it), empty, and without any mark.
long TemporariesLeft(Tally& t, int run, const fs::path& folder, const std::set<std::string>& leftByKill, bool wine) {
  long counted = 0;
  for (const std::string& name : robust::Leftovers(folder)) {
    std::error_code ec;
    if (wine && leftByKill.count(name) && fs::file_size(folder / name, ec) == 0 && !ec &&
        zur_test::CarriesNoWritersMark(folder / name)) {
      std::fprintf(stderr, "run %d: %s, empty and without any mark, left by a kill inside Wine's create; not ours to "
                           "remove\n", run, name.c_str());
      ++t.cutCreates;
      continue;
    }
    Fail(t, run, name + " left after the follow-up batch");
    ++counted;
  }
  return counted;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--driver") o->driver = next();
    else if (a == "--thread") o->thread = true;
    else if (a == "--wine") o->wine = true;
    else if (a == "--runs") o->runs = std::atoi(next());
    else if (a == "--min-runs") o->minRuns = std::atoi(next());
    else if (a == "--seconds") o->seconds = std::atof(next());
    else if (a == "--min-delay-ms") o->minDelayMs = std::atoi(next());
    else if (a == "--max-delay-ms") o->maxDelayMs = std::atoi(next());
    else if (a == "--seed") o->seed = unsigned(std::strtoul(next(), nullptr, 10));
    else return false;
  }
  return !o->driver.empty() && o->minDelayMs >= 0 && o->minDelayMs <= o->maxDelayMs;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: zur_kill_test --driver PATH [--thread] [--wine] [--runs N] [--min-runs N] [--seconds S] "
                         "[--min-delay-ms M] [--max-delay-ms D] [--seed X]\n");
    return 64;
  }
  if (o.seed == 0) o.seed = unsigned(std::random_device{}());
  o.wine = o.wine || zur_test::UnderWine();
  std::mt19937 random(o.seed);
  const auto start = std::chrono::steady_clock::now();
  // --seconds bounds the whole test: every driver still running then is killed.
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(o.seconds));
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  const std::map<std::string, Bytes> originals = Originals();
  // What a complete batch makes of each photo; the encoder is deterministic.
  std::map<std::string, Bytes> recompressed;
  {
    robust::TempDir dir;
    Populate(dir.path(), originals);
    std::string output;
    bool late = false;
    if (RunToEnd(o, dir.path(), deadline, &output, &late) != 0) {
      if (late) std::fprintf(stderr, "the reference batch was still running after %.0f s:\n", o.seconds);
      else std::fprintf(stderr, "the reference batch failed:\n");
      std::fprintf(stderr, "%s", output.c_str());
      return 1;
    }
    for (const char* name : kNames) recompressed[name] = robust::ReadBytes(dir / name);
  }

  Tally t;
  bool late = false;
  std::uniform_int_distribution<int> delay(o.minDelayMs * 1000, o.maxDelayMs * 1000);
  while (!late && t.runs < o.runs && elapsed() < o.seconds) {
    const int run = ++t.runs;
    robust::TempDir dir;
    Populate(dir.path(), originals);

    zur_test::ChildProcess driver(fs::u8path(o.driver), DriverArgs(o, dir.path()), true);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    driver.Kill();
    std::string said;
    const int code = driver.Finish(&said, deadline);
    const bool finished = code != -1;
    // As in RunToEnd: under Wine an exit 1 before the driver's first word is
    // a start that never reached the driver, so every photo must be as it was.
    const bool lostStart = o.wine && finished && code == 1 && said.empty();
    if (lostStart) {
      std::fprintf(stderr, "run %d: the driver exited 1 without a word (a lost start); its photos must be untouched\n", run);
      ++t.lostStarts;
    } else if (finished && code != 0) {
      Fail(t, run, "the batch failed before the kill (exit " + std::to_string(code) + "): " + said);
    }

    int changed = 0;
    for (const char* name : kNames) {
      const fs::path file = dir / name;
      if (!fs::is_regular_file(file)) {
        Fail(t, run, std::string(name) + " is missing");
        continue;
      }
      const Bytes bytes = robust::ReadBytes(file);
      std::string why;
      if (bytes == originals.at(name)) {
        ++t.untouched;
      } else if (bytes == recompressed.at(name) && IsCompleteJpeg(bytes, &why)) {
        ++t.replaced;
        ++changed;
      } else {
        Fail(t, run, std::string(name) + " is neither its original nor its recompressed form (" +
                         std::to_string(bytes.size()) + " bytes" + (why.empty() ? "" : ", " + why) + ")");
      }
    }
    if (!fs::exists(dir / "notes.txt") || robust::ReadBytes(dir / "notes.txt") != originals.at("notes.txt"))
      Fail(t, run, "notes.txt changed");
    // The stale temporary is removed whole or not at all.
    const bool staleLeft = fs::exists(dir / kStale);
    if (staleLeft && robust::ReadBytes(dir / kStale) != originals.at(kStale))
      Fail(t, run, std::string(kStale) + " changed");
    if (o.thread)
      if (const std::string problem = ConfigProblem(dir / "Config.ini"); !problem.empty()) Fail(t, run, problem);
    const std::vector<std::string> left = robust::Leftovers(dir.path());
    const std::set<std::string> leftByKill(left.begin(), left.end());
    t.leftovers += long(left.size()) - (staleLeft ? 1 : 0);
    if (lostStart && changed > 0) Fail(t, run, "a start that exited without a word changed " + std::to_string(changed) + " photos");
    if (finished && !lostStart) ++t.finishedFirst;
    else if (changed > 0 && changed < int(sizeof kNames / sizeof kNames[0])) ++t.killedMidway;

    // The next batch over the same folder.
    std::string output;
    const int code2 = RunToEnd(o, dir.path(), deadline, &output, &late);
    if (late) {
      // Time is up: the run is left uncounted, and --min-runs judges.
      std::fprintf(stderr, "run %d: the batch after the kill was still running at the time limit; not counted\n", run);
      --t.runs;
      break;
    }
    if (code2 != 0) Fail(t, run, "the batch after the kill failed (" + std::to_string(code2) + "): " + output);
    if (output.find(kTempMarker) != std::string::npos) Fail(t, run, "a leftover temporary was taken for a photo");
    int photos = 0;
    for (const fs::path& file : robust::FilesIn(dir.path())) {
      if (!IsPhotoName(file)) continue;
      ++photos;
      std::string why;
      if (!IsCompleteJpeg(robust::ReadBytes(file), &why))
        Fail(t, run, "after the second batch " + file.filename().string() + " " + why);
    }
    if (photos != int(sizeof kNames / sizeof kNames[0])) Fail(t, run, std::to_string(photos) + " photos after the second batch");
    if (o.thread)
      if (const std::string problem = ConfigProblem(dir / "Config.ini"); !problem.empty()) Fail(t, run, problem);
    t.leftAfterFollowUp += TemporariesLeft(t, run, dir.path(), leftByKill, o.wine);
  }

  const bool enough = t.runs >= o.minRuns;
  const std::string cut =
      o.wine ? " (and " + std::to_string(t.cutCreates) + " empty, unmarked, of creates cut inside Wine; " +
                   std::to_string(t.lostStarts) + " starts Wine lost)"
             : "";
  std::printf("kill test%s: %d runs in %.1f s (seed %u), %d killed mid-batch, %d finished before the kill, "
              "%ld photos untouched, %ld replaced whole, %ld temporaries left by kills, %ld left after the follow-up "
              "batches%s, %d failures\n",
              o.thread ? " (worker thread)" : "", t.runs, elapsed(), o.seed, t.killedMidway, t.finishedFirst,
              t.untouched, t.replaced, t.leftovers, t.leftAfterFollowUp, cut.c_str(), t.failures);
  if (!enough) std::printf("kill test: only %d runs, %d wanted\n", t.runs, o.minRuns);
  return t.failures == 0 && enough ? 0 : 1;
}
