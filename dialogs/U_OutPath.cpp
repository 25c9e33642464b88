#include "dialogs/U_OutPath.h"
TF_OutPath* F_OutPath = nullptr;
TF_OutPath::TF_OutPath(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("输出目录")); }
