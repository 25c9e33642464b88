#include "imaging/Imaging.h"

int32_t ScaledLength(int32_t length, int percentage) { return int32_t(int64_t(length) * percentage / 100); }
void StretchBitmap(Bitmap& destination, const Bitmap&) { (void)destination; }
