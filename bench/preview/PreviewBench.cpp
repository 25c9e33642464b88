// Preview benchmark in the manner of tjbench: warm up, repeat, report
// medians. Every figure stands beside its baseline measured in the same run,
// alternated round by round so that the machine's load falls on both alike:
//
// - a compression-slider step (both previews, the repaint of the visible
//   panes) beside the bare single-thread work of that step: encode, decode,
//   stretch on one thread, encode, decode, on Bitmaps;
// - loading the photo (ShowPhotoFile and the repaint) beside today's
//   sequential load: DecodeJpegFile, the three pane copies, then that work;
//   and beside the load's own decode of the file alone, what it takes
//   beyond that held to a step's goal against the bare work;
// - the peak extra memory of one slider step against the decoded bitmap;
// - with --thumbnail, the thumbnail box's load (the app's 250 x 200 box)
//   beside the full-size decode it replaces.
//
//   preview_bench [options] photo.jpg
//     --repeat N    timed repeats (default 7, after 1 warm-up)
//     --ratio N     compression ratio the slider moves around (default 25)
//     --resize N    resize percentage (default 100, the first-start value)
//     --thumbnail   the thumbnail figure only
//     --today-goals hold each figure to today's instead (the 2-core run)
//     --shot FILE   save a picture of the frame after loading (PNG)
//
// Each figure is one line: "FIGURE <name> <value> <goal> <MET|MISSED>".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QPixmap>

#include "imaging/CodecSteps.h"
#include "imaging/Imaging.h"
#include "imaging/Pipeline.h"
#include "imaging/Stages.h"
#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in kB, or -1.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later).
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Medians of a and b, alternated in every round after one warm-up each.
template <class A, class B>
std::pair<double, double> Paired(int repeat, A&& a, B&& b) {
  a();
  b();
  std::vector<double> ta, tb;
  for (int i = 0; i < repeat; ++i) {
    ta.push_back(Seconds(a));
    tb.push_back(Seconds(b));
  }
  return {Median(ta), Median(tb)};
}

// The same for three.
template <class A, class B, class C>
std::tuple<double, double, double> Paired(int repeat, A&& a, B&& b, C&& c) {
  a();
  b();
  c();
  std::vector<double> ta, tb, tc;
  for (int i = 0; i < repeat; ++i) {
    ta.push_back(Seconds(a));
    tb.push_back(Seconds(b));
    tc.push_back(Seconds(c));
  }
  return {Median(ta), Median(tb), Median(tc)};
}

// With --today-goals each figure is held to today's (the 2-core run).
bool todayGoals = false;

void Figure(const std::string& name, double value, const char* unit, double goal, double today) {
  if (todayGoals) goal = today;
  std::printf("FIGURE %-44s %8.3f%s  goal <= %.3f%s  %s\n", name.c_str(), value, unit, goal, unit,
              value <= goal ? "MET" : "MISSED");
}

// The two previews' work done bare on one thread.
void BareStep(const Bitmap& source, int ratio, int resize) {
  const uint8_t quality = QualityFromRatio(ratio);
  Bitmap destination;
  {
    const JpegBytes bytes = EncodeJpeg(source, quality, false);
    destination = DecodeJpegBytes(bytes);
  }
  Bitmap target = Bitmap::Uninitialised(ScaledLength(destination.width, resize), ScaledLength(destination.height, resize));
  StretchBitmap(target, destination);
  const JpegBytes bytes = EncodeJpeg(target, quality, false);
  const Bitmap shown = DecodeJpegBytes(bytes);
  if (shown.empty()) std::abort();
}

// Today's load, one pass after another: the decode, a copy into each pane,
// the compression preview, then the resize preview.
void TodaysLoad(const std::string& path, int ratio, int resize) {
  const Bitmap photo = DecodeJpegFile(path);
  const Bitmap copies[3] = {photo, photo, photo};
  const uint8_t quality = QualityFromRatio(ratio);
  Bitmap destination = DecodeJpegBytes(EncodeJpeg(copies[0], quality, false));
  Bitmap target(ScaledLength(destination.width, resize), ScaledLength(destination.height, resize));
  StretchBitmap(target, destination);
  const Bitmap shown = DecodeJpegBytes(EncodeJpeg(target, quality, false));
  if (shown.empty()) std::abort();
}

// The load's own decode of the photo file, alone: the file read whole and
// decoded as the load decodes it (in two halves at once where the machine
// has the cores), its rows going nowhere. No load can be quicker.
void FileDecode(const std::string& path) {
  const FileBytes photo = ReadWholeFile(path);
  Pipeline pipeline;
  RowStream rows(pipeline, RowStream::Keep::Whole);
  AddDecodeStage(pipeline, {photo.data.get(), photo.size, nullptr}, {}, rows, HalveDecodes());
  pipeline.Run();
  pipeline.RethrowError();
}

// Paints what the user sees after a move: the compression tab at once, and
// the resize pane as it would be when its tab is shown.
void ShowPictures(TScrollBoxFrame& frame) {
  QApplication::processEvents();  // layout and scroll-bar updates the event loop would run
  frame.repaint();
  (void)frame.Box_resize->viewport()->grab();
}

int Thumbnail(const std::string& path, int repeat) {
  TcxImage box;
  box.resize(250, 200);
  box.setStretch(true);
  box.setProportional(true);
  box.setCenter(true);
  box.show();
  QApplication::processEvents();
  const qreal dpr = box.devicePixelRatioF();
  const auto [reduced, full] = Paired(
      repeat,
      [&] {
        box.setBitmap(DecodeJpegFileToFit(path, int32_t(box.width() * dpr), int32_t(box.height() * dpr)));
        box.repaint();
      },
      [&] {
        box.setBitmap(DecodeJpegFile(path));
        box.repaint();
      });
  std::printf("thumbnail of %s: %.1f ms at a reduced scale, %.1f ms decoded whole\n", path.c_str(), reduced * 1e3,
              full * 1e3);
  Figure("thumbnail load / today's", reduced / full, "x", 1.0 / 3, 1.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string photoPath = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg";
  std::string shot;
  int repeat = 7, ratio = 25, resize = 100;
  bool thumbnail = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--ratio") ratio = std::clamp(std::atoi(next().c_str()), 0, 99);
    else if (arg == "--resize") resize = std::clamp(std::atoi(next().c_str()), 1, 100);
    else if (arg == "--thumbnail") thumbnail = true;
    else if (arg == "--today-goals") todayGoals = true;
    else if (arg == "--shot") shot = next();
    else photoPath = arg;
  }

  QApplication app(argc, argv);
  if (thumbnail) return Thumbnail(photoPath, repeat);

  TScrollBoxFrame frame;
  frame.resize(1000, 700);
  frame.show();
  frame.SetCompressionRatio(ratio);
  frame.SetResizePercentage(resize);
  QApplication::processEvents();
  const std::filesystem::path path(photoPath);

  // Load: a double-click's work, beside today's sequential passes.
  int width = 0, height = 0;
  const auto [load, todaysLoad, decode] = Paired(
      std::max(3, repeat / 2),
      [&] {
        frame.ShowPhotoFile(path, 0);
        ShowPictures(frame);
      },
      [&] { TodaysLoad(photoPath, ratio, resize); }, [&] { FileDecode(photoPath); });
  width = frame.Box_source->cxImage->bitmap().width;
  height = frame.Box_source->cxImage->bitmap().height;
  if (!shot.empty()) {
    frame.grab().save(QString::fromStdString(shot));
    frame.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    frame.grab().save(QString::fromStdString(shot + ".resize.png"));
    frame.PageControl1->setCurrentIndex(0);
    QApplication::processEvents();
  }

  // A slider step: alternate between two neighbouring ratios so every move
  // is a new position (one change event, both previews).
  const Bitmap source = frame.Box_source->cxImage->bitmap();
  int step = 0;
  const auto [move, bare] = Paired(
      repeat,
      [&] {
        frame.SetCompressionRatio(ratio + (++step & 1));
        ShowPictures(frame);
      },
      [&] { BareStep(source, ratio + (step & 1), resize); });

  // Memory of one step, from just before it to its painted panes.
  const bool reset = ResetPeak();
  const long baseKb = reset ? StatusKb("VmRSS") : StatusKb("VmHWM");
  frame.SetCompressionRatio(ratio + (++step & 1));
  ShowPictures(frame);
  const double stepKb = double(StatusKb("VmHWM") - baseKb);
  const double bitmapKb = double(width) * height * 3 / 1024.0;

  const double mp = double(width) * height / 1e6;
  std::printf("photo %s  %dx%d (%.1f Mpixel), ratio %d/%d, resize %d %%, median of %d\n", photoPath.c_str(), width,
              height, mp, ratio, ratio + 1, resize, repeat);
  std::printf("  slider step %.1f ms, bare single-thread work %.1f ms\n", move * 1e3, bare * 1e3);
  std::printf("  load %.1f ms, today's sequential load %.1f ms, the load's file decode alone %.1f ms\n", load * 1e3,
              todaysLoad * 1e3, decode * 1e3);
  std::printf("  peak extra memory of a step %.1f MB, decoded bitmap %.1f MB%s\n", stepKb / 1024, bitmapKb / 1024,
              reset ? "" : "  [VmHWM not reset]");
  const std::string at = " (" + std::to_string(resize) + " %)";
  Figure("slider step / bare single-thread" + at, move / bare, "x", 0.45, resize < 100 ? 0.94 : 1.10);
  Figure("load / today's" + at, load / todaysLoad, "x", 0.6, 1.0);
  // What a load takes beyond its file's decode, against the bare work of a
  // step, which is what it adds to the decode: held to a step's goal.
  Figure("(load - file decode) / bare single-thread" + at, (load - decode) / bare, "x", 0.25,
         resize < 100 ? 0.94 : 1.10);
  Figure("slider step peak memory / bitmap" + at, stepKb / bitmapKb, "x", 3.0, 5.1);
  return 0;
}
