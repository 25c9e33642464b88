// The batch worker on its own, without a window: what it writes, what it
// signals and when it touches the settings file.
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "BatchTestSupport.h"
#include "batch/TCompressThread.h"
#include "fileio/PathText.h"
#include "ui/PathDisplay.h"
#include "settings/IniFile.h"

using namespace batch_test;

namespace {

// Lives on the test (UI) thread; records what reaches it through queued calls.
class Recorder : public QObject {
  Q_OBJECT
 public:
  QList<int> progress;
  int completed = 0;
  QList<QPair<QString, QString>> failed;
  // Once false it stays false, so one stray call is enough to fail a test.
  bool allOnOwnThread = true;
  // Holds progress and completion only; failures are kept in failed.
  QStringList order;

  void Watch(TCompressThread* worker) {
    // The default connection type compares threads at emit time. The worker emits on its own
    // thread and the recorder lives on the test thread, so the calls are queued and the lists need
    // no lock.
    connect(worker, &TCompressThread::Progress, this, &Recorder::OnProgress);
    connect(worker, &TCompressThread::Completed, this, &Recorder::OnCompleted);
    connect(worker, &TCompressThread::Failed, this, &Recorder::OnFailed);
  }
  void OnProgress(int percent) {
    Note();
    progress << percent;
    order << QStringLiteral("progress");
  }
  void OnCompleted() {
    Note();
    ++completed;
    order << QStringLiteral("completed");
  }
  void OnFailed(const QString& photo, const QString& message) {
    Note();
    failed << qMakePair(photo, message);
  }

 private:
  // thread() is the thread the recorder belongs to, currentThread() the one executing the slot.
  // They differ if a signal is delivered directly from the worker.
  void Note() { allOnOwnThread = allOnOwnThread && QThread::currentThread() == thread(); }
};

// Starts the worker and returns once it has deleted itself, which happens
// after every signal it queued has been delivered.
bool RunToEnd(TCompressThread* worker) {
  // Turns null when the worker is destroyed, so the end can be detected without touching a deleted
  // object.
  QPointer<TCompressThread> alive(worker);
  worker->start();
  // qWaitFor processes events while it waits, which the queued signals and the deferred deletion
  // depend on. After 30 seconds it gives up and returns false.
  return QTest::qWaitFor([&] { return alive.isNull(); }, 30000);
}

std::string Setting(const fs::path& config, const std::string& key) {
  return TIniFile(config).ReadString("ZurAvozodoz", key, "<missing>");
}

}  // namespace

class WorkerTest : public QObject {
  Q_OBJECT
 private slots:
  void completeBatchWritesEveryPhotoThenSettingsThenCompletes();
  // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
  // each row.
  void stopIsCheckedBeforeEachPhoto_data();
  void stopIsCheckedBeforeEachPhoto();
  void stopBeforeTheFirstPhotoTouchesNothing();
  void failingPhotoEndsTheBatchAndIsReported();
  void unwritableSettingsEndTheBatchWithoutCompletion();
  void waitForAllLetsRunningWorkersFinish();
};

void WorkerTest::completeBatchWritesEveryPhotoThenSettingsThenCompletes() {
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 3);
  const fs::path out = temp.Sub("out");
  const fs::path config = temp / "Config.ini";
  WriteFileBytes(config, ConfigText(StoredText(out / "")));

  BatchInputs inputs{photos, out / "", 40, 50, ConfigLocation{temp.path(), {}}};
  auto* worker = new TCompressThread(inputs);
  Recorder recorder;
  recorder.Watch(worker);
  // Seen on the worker thread right after each photo: the settings must
  // still hold the old values, even after the last one.
  QStringList settingsDuringBatch;
  // A direct connection runs the lambda inside the emit, so the worker cannot move on until the
  // file has been read. A queued one could read it after the final settings write.
  connect(worker, &TCompressThread::Progress, worker, [&](int) {
    settingsDuringBatch << QString::fromStdString(Setting(config, "CompressPre") + "/" + Setting(config, "ResizePre"));
  }, Qt::DirectConnection);
  QVERIFY(RunToEnd(worker));

  QCOMPARE(recorder.progress, (QList<int>{33, 67, 100}));
  // Completion must arrive after the last progress report, not merely arrive.
  QCOMPARE(recorder.order.last(), QStringLiteral("completed"));
  QCOMPARE(recorder.completed, 1);
  QVERIFY(recorder.failed.isEmpty());
  QVERIFY(recorder.allOnOwnThread);
  // Three readings for three photos: the last is taken at 100 percent and must still show the old
  // values.
  QCOMPARE(settingsDuringBatch, (QStringList{"75/100", "75/100", "75/100"}));

  for (const auto& photo : photos)
    QVERIFY2(ReadFileBytes(out / photo.filename()) == ReferenceOutput(photo, 40, 50), qPrintable(DisplayText(photo)));
  QCOMPARE(Setting(config, "CompressPre"), std::string("40"));
  QCOMPARE(Setting(config, "ResizePre"), std::string("50"));
  // The write may replace the two percentages only; the folder and the unrelated section have to
  // survive it.
  QCOMPARE(Setting(config, "OutPath"), StoredText(out / ""));
  QCOMPARE(TIniFile(config).ReadString("Other", "Keep", ""), std::string("1"));
}

void WorkerTest::stopIsCheckedBeforeEachPhoto_data() {
  // Number of progress reports after which the stop is requested, which is also the number of
  // photos expected in the output folder.
  QTest::addColumn<int>("stopAfter");
  QTest::addColumn<bool>("completes");
  QTest::newRow("after the first") << 1 << false;
  QTest::newRow("after the third") << 3 << false;
  // Once the last photo has begun, a stop changes nothing.
  QTest::newRow("after the last") << 5 << true;
}

void WorkerTest::stopIsCheckedBeforeEachPhoto() {
  QFETCH(int, stopAfter);
  QFETCH(bool, completes);
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 5);
  const fs::path out = temp.Sub("out");
  const fs::path config = temp / "Config.ini";
  WriteFileBytes(config, ConfigText(StoredText(out / "")));
  // Comparing raw bytes also catches a rewrite that leaves the values alike but changes the
  // layout.
  const auto configBefore = ReadFileBytes(config);

  auto* worker = new TCompressThread(BatchInputs{photos, out / "", 30, 80, ConfigLocation{temp.path(), {}}});
  Recorder recorder;
  recorder.Watch(worker);
  // Direct: the request lands on the worker thread before it looks at the next photo.
  int seen = 0;
  connect(worker, &TCompressThread::Progress, worker, [&, worker](int) {
    // With stopAfter = 3 the request is made during the third report, so photos[0] to photos[2]
    // exist and photos[3] is never begun. With 5 no photo is left to check before, and the batch
    // completes.
    if (++seen == stopAfter) worker->RequestStop();
  }, Qt::DirectConnection);
  QVERIFY(RunToEnd(worker));

  QCOMPARE(int(recorder.progress.size()), stopAfter);
  for (int i = 0; i < 5; ++i) QCOMPARE(fs::exists(out / photos[size_t(i)].filename()), i < stopAfter);
  QCOMPARE(recorder.completed, completes ? 1 : 0);
  QVERIFY(recorder.failed.isEmpty());
  if (completes)
    QCOMPARE(Setting(config, "CompressPre"), std::string("30"));
  else
    QVERIFY(ReadFileBytes(config) == configBefore);
}

void WorkerTest::stopBeforeTheFirstPhotoTouchesNothing() {
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 2);
  const fs::path out = temp.Sub("out");
  auto* worker = new TCompressThread(BatchInputs{photos, out / "", 30, 80, ConfigLocation{temp.path(), {}}});
  Recorder recorder;
  recorder.Watch(worker);
  // Requested before start(), so this also requires that starting the thread does not clear the
  // request.
  worker->RequestStop();
  QVERIFY(RunToEnd(worker));
  QVERIFY(recorder.progress.isEmpty());
  QCOMPARE(recorder.completed, 0);
  QVERIFY(recorder.failed.isEmpty());
  QVERIFY(fs::is_empty(out));
  // The test never creates a settings file, so its presence would mean that the stopped batch
  // wrote one.
  QVERIFY(!fs::exists(temp / "Config.ini"));
}

void WorkerTest::failingPhotoEndsTheBatchAndIsReported() {
  TempFolder temp;
  // The broken photo is counted from one: {3} is photos[2], named IMG_03.JPG.
  const auto photos = MakePhotos(temp.Sub("src"), 5, {3});
  const fs::path out = temp.Sub("out");
  const fs::path config = temp / "Config.ini";
  WriteFileBytes(config, ConfigText(StoredText(out / "")));
  const auto configBefore = ReadFileBytes(config);
  // Taken from the same broken photo before the batch runs, so the test does not depend on the
  // wording of the message.
  const std::string expected = CompressFailure(photos[2]);
  QVERIFY(!expected.empty());

  auto* worker = new TCompressThread(BatchInputs{photos, out / "", 50, 100, ConfigLocation{temp.path(), {}}});
  Recorder recorder;
  recorder.Watch(worker);
  QVERIFY(RunToEnd(worker));

  // Each of five photos is worth 20 percent. The third fails before it can report 60.
  QCOMPARE(recorder.progress, (QList<int>{20, 40}));
  QCOMPARE(recorder.completed, 0);
  QCOMPARE(int(recorder.failed.size()), 1);
  QCOMPARE(recorder.failed[0].first, DisplayText(photos[2]));
  QCOMPARE(recorder.failed[0].second, QString::fromStdString(expected));
  QVERIFY(fs::exists(out / "IMG_01.JPG"));
  QVERIFY(fs::exists(out / "IMG_02.JPG"));
  QVERIFY(!fs::exists(out / "IMG_03.JPG"));
  QVERIFY(!fs::exists(out / "IMG_04.JPG"));
  QVERIFY(!fs::exists(out / "IMG_05.JPG"));
  QVERIFY(ReadFileBytes(config) == configBefore);
}

void WorkerTest::unwritableSettingsEndTheBatchWithoutCompletion() {
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 2);
  const fs::path out = temp.Sub("out");
  // A folder where the settings file should be: no write can succeed.
  const fs::path config = temp.Sub("Config.ini");
  // The same kind of write is made to fail here first, which yields the text the worker should
  // report on this platform.
  std::string expected;
  try {
    TIniFile(config).WriteString("ZurAvozodoz", "CompressPre", "10");
  } catch (const std::exception& e) {
    expected = e.what();
  }
  QVERIFY(!expected.empty());

  auto* worker = new TCompressThread(BatchInputs{photos, out / "", 10, 100, ConfigLocation{temp.path(), {}}});
  Recorder recorder;
  recorder.Watch(worker);
  QVERIFY(RunToEnd(worker));
  // Both photos are finished before the settings are tried, so progress reaches 100 even though
  // the batch fails.
  QCOMPARE(recorder.progress, (QList<int>{50, 100}));
  QCOMPARE(recorder.completed, 0);
  QCOMPARE(int(recorder.failed.size()), 1);
  // An empty photo name marks a failure that belongs to no photo, here the settings write.
  QVERIFY(recorder.failed[0].first.isEmpty());
  QCOMPARE(recorder.failed[0].second, QString::fromStdString(expected));
  QVERIFY(fs::exists(out / "IMG_02.JPG"));
}

void WorkerTest::waitForAllLetsRunningWorkersFinish() {
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 6);
  const fs::path out = temp.Sub("out");
  // A plain pointer would dangle after WaitForAll, since the worker is deleted by then.
  QPointer<TCompressThread> worker = new TCompressThread(BatchInputs{photos, out / "", 20, 100, ConfigLocation{temp.path(), {}}});
  worker->start();
  // As at program exit: no event loop runs any more, nothing is stopped.
  TCompressThread::WaitForAll();
  // No events have been processed since start(), so the deletion cannot have come from the event
  // loop.
  QVERIFY(worker.isNull());
  for (const auto& photo : photos) QVERIFY(fs::exists(out / photo.filename()));
  QCoreApplication::processEvents();  // the dropped deleteLater must not fire
}

// Supplies a QCoreApplication without a GUI: the queued signals need its event handling, but no
// display is required.
QTEST_GUILESS_MAIN(WorkerTest)
#include "WorkerTest.moc"
