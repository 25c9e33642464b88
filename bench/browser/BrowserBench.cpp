// Listing speed of the photo list, the cost of select-all, and the folder
// picker's tree on a folder of many subfolders.
//
//   browser_bench [repeats]
//
// Folders are built in a temporary folder that is removed at the end:
// 5,000 photos (hard links to one small JPEG), 100,000 empty files of which
// one in ten is named .jpg, 100,000 empty .jpg files, and 20,000 empty
// subfolders. Each figure is the
// median of the repeats after one warm-up, beside the bare readdir() of the
// same folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "app/PhotoList.h"
#include "app/U_ZURAvozodoz.h"
#include "imaging/Imaging.h"
#include "settings/Config.h"
#include "ui/Desktop.h"
#include "ui/ErrorBox.h"
#include "ui/FolderPickerDialog.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMs(int repeats, const std::function<void()>& body) {
  body();  // warm-up: page cache, dentry cache, first allocations
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The baseline: names only, as cheap as enumerating a folder gets.
size_t BareReaddir(const QByteArray& folder) {
  size_t n = 0;
  if (DIR* dir = ::opendir(folder.constData())) {
    while (::readdir(dir)) ++n;
    ::closedir(dir);
  }
  return n;
}

bool MakeFolder(const QString& folder, int count, const std::function<QString(int)>& name, const QByteArray& linkTo) {
  if (!QDir().mkpath(folder)) return false;
  for (int i = 0; i < count; ++i) {
    const QByteArray path = QFile::encodeName(folder + "/" + name(i));
    if (!linkTo.isEmpty()) {
      if (::link(linkTo.constData(), path.constData()) != 0) return false;
    } else {
      const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      ::close(fd);
    }
  }
  return true;
}

void ReportListing(const char* label, const QString& folder, int repeats) {
  TPhotoListModel model;
  int rows = 0;
  const double fill = MedianMs(repeats, [&] {
    model.Fill(PathFromDisplay(folder));
    rows = model.rowCount();
  });
  const QByteArray bytes = QFile::encodeName(folder);
  size_t names = 0;
  const double bare = MedianMs(repeats, [&] { names = BareReaddir(bytes); });
  std::printf("%-34s %8.2f ms  (%d rows of %zu entries; bare readdir %.2f ms)\n", label, fill, rows, names - 2, bare);
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  QTemporaryDir temp;
  if (!temp.isValid()) return 1;
  const QByteArray photo = QFile::encodeName(QStringLiteral(ZUR_BENCH_PHOTO));
  const QString photos = temp.filePath("photos5000");
  const QString mixed = temp.filePath("mixed100000");
  const QString alljpg = temp.filePath("jpg100000");
  if (!MakeFolder(photos, 5000, [](int i) { return QString("IMG_%1.jpg").arg(i); }, photo) ||
      !MakeFolder(mixed, 100000, [](int i) { return QString(i % 10 ? "file_%1.txt" : "IMG_%1.JPG").arg(i); }, {}) ||
      !MakeFolder(alljpg, 100000, [](int i) { return QString("DSC%1.jpg").arg(i); }, {})) {
    std::fprintf(stderr, "cannot build the folders in %s\n", qPrintable(temp.path()));
    return 1;
  }

  std::printf("photo list fill (median of %d):\n", repeats);
  ReportListing("5,000 photos", photos, repeats);
  ReportListing("100,000 files, 10,000 .JPG", mixed, repeats);
  ReportListing("100,000 .jpg files", alljpg, repeats);

  // The whole window: tree selection, refill, view reset.
  SetExecutableFolderForTests(PathFromDisplay(temp.path()));
  // Not the user's own settings, which reads would prefer where they exist.
  SetUserFoldersForTests(PathFromDisplay(temp.filePath("user-settings")), PathFromDisplay(temp.path()));
  SetErrorBoxHookForTests([](const QString& text) { std::fprintf(stderr, "error box: %s\n", qPrintable(text)); });
  TF_ZURAvozodoz window;
  window.show();
  QCoreApplication::processEvents();
  const QString empty = temp.filePath("empty");
  QDir().mkpath(empty);
  const double show = MedianMs(repeats, [&] {
    window.ShowFolder(PathFromDisplay(empty));  // a change of folder each time
    window.ShowFolder(PathFromDisplay(photos));
    QCoreApplication::processEvents();
  });
  std::printf("%-34s %8.2f ms  (empty folder, then 5,000 photos, painted)\n", "window shows folder", show);

  // Ctrl+A on 5,000 rows: one selection, one thumbnail.
  int loads = 0;
  const double selectAll = MedianMs(repeats, [&] {
    window.ShellListView1->clearSelection();
    const int before = TF_ZURAvozodoz::ThumbnailLoads();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(window.ShellListView1, &press);
    loads = TF_ZURAvozodoz::ThumbnailLoads() - before;
  });
  const double decode = MedianMs(repeats, [&] { (void)DecodeJpegFile(PathFromDisplay(QFile::decodeName(photo))); });
  std::printf("%-34s %8.2f ms  (%zu rows selected, %d thumbnail load(s); one bare decode %.2f ms)\n",
              "Ctrl+A on 5,000 rows", selectAll, window.SelectedPaths().size(), loads, decode);

  // The folder picker: opened, then a folder of 20,000 subfolders expanded
  // and painted. Only the rows in view ask whether they have subfolders.
  const QString many = temp.filePath("folders20000");
  QDir().mkpath(many);
  for (int i = 0; i < 20000; ++i) {
    if (::mkdir(QFile::encodeName(many + QString("/dir_%1").arg(i)).constData(), 0755) != 0) return 1;
  }
  int shown = 0;
  const double pick = MedianMs(repeats, [&] {
    TFolderPickerDialog picker(nullptr, QStringLiteral("另存为"), {});
    picker.show();
    auto* model = static_cast<TFolderTreeModel*>(picker.Tree->model());
    const QModelIndex node = model->IndexForPath(PathFromDisplay(many));
    picker.Tree->expand(node);
    picker.Tree->scrollTo(node, QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    shown = model->rowCount(node);
  });
  size_t entries = 0;
  const double bareMany = MedianMs(repeats, [&] { entries = BareReaddir(QFile::encodeName(many)); });
  std::printf("%-34s %8.2f ms  (%d of %zu folders; bare readdir %.2f ms)\n", "picker expands 20,000 folders", pick,
              shown, entries - 2, bareMany);
  return 0;
}
