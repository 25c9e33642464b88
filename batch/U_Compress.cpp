#include "batch/U_Compress.h"

TF_Compress* F_Compress = nullptr;

TF_Compress::TF_Compress(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("压缩图片")); }
