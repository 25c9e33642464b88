// Preview benchmark in the manner of tjbench: warm up, repeat, report the
// median time and megapixels per second of one compression-slider move
// (both previews and the repaint of the visible panes) beside the same codec
// work done bare on Bitmaps in the same run, and the extra peak memory of a
// photo loaded into the frame against its decoded size.
//
//   preview_bench [options] [photo.jpg]
//     --repeat N    timed repeats (default 7, after 2 warm-ups)
//     --ratio N     compression ratio the slider moves around (default 25)
//     --resize N    resize percentage (default 100, the first-start value)
//     --shot FILE   save a picture of the frame after loading (PNG)
//
// Without a photo it uses the 14.7-megapixel Flow wallpaper.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPixmap>

#include "imaging/Imaging.h"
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
  return v[v.size() / 2];
}

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two previews' codec work, without widgets.
void BareUpdate(const Bitmap& source, int ratio, int resize) {
  const uint8_t quality = QualityFromRatio(ratio);
  Bitmap destination;
  {
    const JpegBytes bytes = EncodeJpeg(source, quality, false);
    destination = DecodeJpegBytes(bytes);
  }
  Bitmap target(ScaledLength(destination.width, resize), ScaledLength(destination.height, resize));
  StretchBitmap(target, destination);
  const JpegBytes bytes = EncodeJpeg(target, quality, false);
  const Bitmap shown = DecodeJpegBytes(bytes);
  if (shown.empty()) std::abort();
}

// Paints what the user sees after a move: the compression tab at once, and
// the resize pane as it would be when its tab is shown.
void ShowPictures(TScrollBoxFrame& frame) {
  QApplication::processEvents();  // layout and scroll-bar updates the event loop would run
  frame.repaint();
  (void)frame.Box_resize->viewport()->grab();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string photoPath = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg";
  std::string shot;
  int repeat = 7, ratio = 25, resize = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--ratio") ratio = std::clamp(std::atoi(next().c_str()), 0, 99);
    else if (arg == "--resize") resize = std::clamp(std::atoi(next().c_str()), 1, 100);
    else if (arg == "--shot") shot = next();
    else photoPath = arg;
  }

  QApplication app(argc, argv);
  TScrollBoxFrame frame;
  frame.resize(1000, 700);
  frame.show();
  frame.SetCompressionRatio(ratio);
  frame.SetResizePercentage(resize);
  QApplication::processEvents();

  // Memory: from just before the decode to after the loaded photo's previews
  // are computed and painted, as a double-click in the photo list does it.
  const bool reset = ResetPeak();
  const long baseKb = reset ? StatusKb("VmRSS") : StatusKb("VmHWM");
  int width = 0, height = 0;
  try {
    const Bitmap photo = DecodeJpegFile(photoPath);
    width = photo.width;
    height = photo.height;
    frame.ShowPhoto(photo, 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", photoPath.c_str(), e.what());
    return 1;
  }
  ShowPictures(frame);
  const long peakKb = StatusKb("VmHWM") - baseKb;
  const double bitmapKb = double(width) * height * 3 / 1024.0;
  if (!shot.empty()) {
    frame.grab().save(QString::fromStdString(shot));
    frame.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    frame.grab().save(QString::fromStdString(shot + ".resize.png"));
    frame.PageControl1->setCurrentIndex(0);
    QApplication::processEvents();
  }

  // Speed: alternate the slider between two neighbouring ratios so every
  // move is a new position (one change event, both previews).
  const Bitmap source = frame.Box_source->cxImage->bitmap();
  std::vector<double> preview, bare, paint;
  int step = 0;
  auto move = [&] {
    frame.SetCompressionRatio(ratio + (++step & 1));
    paint.push_back(Seconds([&] { ShowPictures(frame); }));
  };
  for (int i = 0; i < 2; ++i) {
    move();
    BareUpdate(source, ratio, resize);
  }
  paint.clear();
  for (int i = 0; i < repeat; ++i) {
    preview.push_back(Seconds(move));
    bare.push_back(Seconds([&] { BareUpdate(source, ratio + (step & 1), resize); }));
  }
  const double mp = double(width) * height / 1e6;
  const double tp = Median(preview), tb = Median(bare);

  std::printf("photo %s  %dx%d (%.1f Mpixel), ratio %d/%d, resize %d %%, median of %d\n", photoPath.c_str(), width,
              height, mp, ratio, ratio + 1, resize, repeat);
  std::printf("%-28s %10s %10s\n", "", "ms", "Mpixel/s");
  std::printf("%-28s %10.1f %10.1f\n", "bare codec work", tb * 1e3, mp / tb);
  std::printf("%-28s %10.1f %10.1f\n", "TrkAngle move + repaint", tp * 1e3, mp / tp);
  std::printf("%-28s %10.1f\n", "  of which showing pictures", Median(paint) * 1e3);
  std::printf("%-28s %10.3f %10s\n", "ratio preview/bare", tp / tb, "(<= 1.25)");
  std::printf("%-28s %10.1f MB  decoded bitmap %.1f MB  ratio %.2f (<= 8)%s\n", "peak extra memory",
              peakKb / 1024.0, bitmapKb / 1024.0, peakKb / bitmapKb, reset ? "" : "  [VmHWM not reset]");
  return 0;
}
