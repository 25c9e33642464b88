#include <QApplication>

#include "app/U_ZURAvozodoz.h"
#include "ui/ErrorBox.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  TF_ZURAvozodoz window;
  window.show();
  return app.exec();
}
