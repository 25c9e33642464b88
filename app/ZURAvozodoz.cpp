#include <QApplication>

#include "app/U_ZURAvozodoz.h"
#include "batch/TCompressThread.h"
#include "ui/ErrorBox.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  int result = 0;
  {
    TF_ZURAvozodoz window;
    window.show();
    result = app.exec();
  }
  // A batch may still be writing a photo when the window closes.
  TCompressThread::WaitForAll();
  return result;
}
