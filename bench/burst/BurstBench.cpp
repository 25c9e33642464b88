// Slider burst benchmark, in the manner of tjbench: warm up, repeat, report
// medians beside a baseline measured in the same run. A helper thread posts
// input events to the real slider of a preview frame over a loaded photo, as
// a user's keys or wheel notches arrive while the window is busy:
//
// - one step: one event, timed from its posting to the end of its update;
// - a burst: `--steps` events `--interval` ms apart, timed from the posting
//   of the last one to the end of the update that shows its position.
//
// The figure is the burst's settling time in single steps. Each burst's
// final panes and labels are checked against a single step to the same
// position; the updates a burst ran are counted.
//
//   burst_bench [options] photo.jpg
//     --repeat N    timed bursts and steps per case (default 3, after 1 warm-up)
//     --steps N     events in a burst (default 10)
//     --interval N  milliseconds between them (default 20)
//     --today-goals hold each figure to today's instead (the 2-core run)
//
// Each figure is one line: "FIGURE <name> <value> <goal> <MET|MISSED>".

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWheelEvent>

#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"

namespace {

using Clock = std::chrono::steady_clock;

bool todayGoals = false;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Figure(const std::string& name, double value, const char* unit, double goal, double today) {
  if (todayGoals) goal = today;
  std::printf("FIGURE %-44s %8.3f%s  goal <= %.3f%s  %s\n", name.c_str(), value, unit, goal, unit,
              value <= goal ? "MET" : "MISSED");
}

// What a settled frame shows.
struct Shown {
  Bitmap destination, resized;
  QString destinationText, whText, smoothText, percentText;
  bool operator==(const Shown& o) const {
    return destination.width == o.destination.width && destination.height == o.destination.height &&
           destination.pixels == o.destination.pixels && resized.width == o.resized.width &&
           resized.height == o.resized.height && resized.pixels == o.resized.pixels &&
           destinationText == o.destinationText && whText == o.whText && smoothText == o.smoothText &&
           percentText == o.percentText;
  }
};

Shown Capture(const TScrollBoxFrame& frame) {
  return {frame.Box_destination->cxImage->bitmap(), frame.Box_resize->cxImage->bitmap(),
          frame.Lab_destination->text(), frame.Lab_WH->text(), frame.lbl_Smooth->text(), frame.Lab_Percent->text()};
}

// One input event that moves the slider one position up (up > 0) or down.
QEvent* Input(TRzTrackBar* slider, bool wheel, int up) {
  if (wheel)
    return new QWheelEvent(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, up > 0 ? 120 : -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  return new QKeyEvent(QEvent::KeyPress, up > 0 ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
}

struct Run {
  double seconds = 0;  // from the last event's posting to the end of the update showing it
  int updates = 0;     // updates that ended meanwhile, from the first event on
};

// Posts `count` events `interval` apart from a helper thread and runs the
// event loop until the update after the last event's delivery has ended
// (no event is delivered during an update: the thread is busy in it).
Run Drive(TScrollBoxFrame& frame, TRzTrackBar* slider, bool wheel, int up, int count, int intervalMs) {
  struct Counter : QObject {
    int delivered = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress || e->type() == QEvent::Wheel) ++delivered;
      return false;
    }
  } counter;
  slider->installEventFilter(&counter);
  std::atomic<int64_t> lastPosted{0};
  Run run;
  QEventLoop loop;
  Clock::time_point end;
  const auto connection = QObject::connect(&frame, &TScrollBoxFrame::PreviewsShown, &loop, [&] {
    ++run.updates;
    if (counter.delivered == count) {
      end = Clock::now();
      loop.quit();
    }
  });
  // Made here: an event's constructor may touch the widget; posting is
  // what the helper thread does.
  std::vector<QEvent*> events;
  for (int i = 0; i < count; ++i) events.push_back(Input(slider, wheel, up));
  std::thread poster([&] {
    for (int i = 0; i < count; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
      lastPosted = Clock::now().time_since_epoch().count();
      QCoreApplication::postEvent(slider, events[size_t(i)]);
    }
  });
  loop.exec();
  poster.join();
  QObject::disconnect(connection);
  slider->removeEventFilter(&counter);
  run.seconds = std::chrono::duration<double>(end - Clock::time_point(Clock::duration(lastPosted.load()))).count();
  return run;
}

// The direction of a wheel notch up on this style's slider.
int WheelSign() {
  TRzTrackBar probe;
  probe.setValue(50);
  QWheelEvent notch(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&probe, &notch);
  return probe.value() >= 50 ? 1 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string photoPath = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg";
  int repeat = 3, steps = 10, interval = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--steps") steps = std::clamp(std::atoi(next().c_str()), 2, 40);
    else if (arg == "--interval") interval = std::clamp(std::atoi(next().c_str()), 0, 1000);
    else if (arg == "--today-goals") todayGoals = true;
    else photoPath = arg;
  }

  QApplication app(argc, argv);
  TScrollBoxFrame frame;
  frame.resize(1000, 700);
  frame.show();
  frame.SetCompressionRatio(25);
  frame.SetResizePercentage(50);
  QApplication::processEvents();
  frame.ShowPhotoFile(std::filesystem::path(photoPath), 0);
  QApplication::processEvents();
  const Bitmap& photo = frame.Box_source->cxImage->bitmap();
  std::printf("photo %s  %dx%d (%.1f Mpixel), %d events %d ms apart, median of %d\n", photoPath.c_str(), photo.width,
              photo.height, double(photo.width) * photo.height / 1e6, steps, interval, repeat);

  const int wheelSign = WheelSign();
  struct Case {
    const char* name;
    TRzTrackBar* slider;
    bool wheel;
    int tab;
  };
  const Case cases[] = {{"compression slider, keys", frame.TrkAngle, false, 0},
                        {"compression slider, wheel", frame.TrkAngle, true, 0},
                        {"resize slider, keys", frame.RzTrackBar1, false, 1},
                        {"resize slider, wheel", frame.RzTrackBar1, true, 1}};
  for (const Case& c : cases) {
    frame.PageControl1->setCurrentIndex(c.tab);
    QApplication::processEvents();
    const int sign = c.wheel ? wheelSign : 1;
    // Each round: one step up and back (the program's move, which updates
    // at once), a burst up from the base, the same position reached by one
    // step from just below it, and back.
    const int base = c.slider->value();
    std::vector<double> singles, bursts;
    int mostUpdates = 0;
    bool same = true;
    for (int round = 0; round <= repeat; ++round) {
      const Run single = Drive(frame, c.slider, c.wheel, sign, 1, 0);
      c.slider->setValue(base);
      const Run burst = Drive(frame, c.slider, c.wheel, sign, steps, interval);
      const Shown merged = Capture(frame);
      c.slider->setValue(base + steps - 1);
      Drive(frame, c.slider, c.wheel, sign, 1, 0);
      same = same && Capture(frame) == merged && c.slider->value() == base + steps;
      c.slider->setValue(base);
      if (round == 0) continue;  // warm-up
      singles.push_back(single.seconds);
      bursts.push_back(burst.seconds);
      mostUpdates = std::max(mostUpdates, burst.updates);
    }
    const double single = Median(singles), burst = Median(bursts);
    std::printf("  %s: one step %.1f ms, burst settles %.1f ms after its last event, at most %d updates a burst, "
                "final panes %s a single step's\n",
                c.name, single * 1e3, burst * 1e3, mostUpdates, same ? "equal" : "DIFFER FROM");
    Figure(std::string("burst settling / one step (") + c.name + ")", burst / single, "x", 2.5, 8.5);
    if (!same) std::printf("FIGURE %-44s panes differ  MISSED\n", (std::string("burst panes (") + c.name + ")").c_str());
  }
  return 0;
}
