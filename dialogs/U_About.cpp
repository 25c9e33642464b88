#include "dialogs/U_About.h"
TF_About* F_About = nullptr;
TF_About::TF_About(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("关于")); }
