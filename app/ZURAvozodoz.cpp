#include <QApplication>

#include "app/AppStart.h"
#include "app/StartArguments.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/TCompressThread.h"
#include "ui/Desktop.h"

int main(int argc, char** argv) {
  // Before any window: the shell's calls need the thread prepared.
  DesktopThread desktopThread;
  // Before the application object takes its own options out of argv.
  const StartCommandLine commandLine(argc, argv);
  QApplication app(argc, argv);
  StartApplication(app);
  int result = 0;
  {
    TF_ZURAvozodoz window;
    window.show();
    // Photos or a folder given (Open with, Send to): shown once the loop runs.
    window.OpenLater(commandLine.Arguments(argc, argv));
    result = app.exec();
  }
  // A batch may still be writing a photo when the window closes.
  TCompressThread::WaitForAll();
  return result;
}
