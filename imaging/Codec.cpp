#include "imaging/Imaging.h"
#include "imaging/JpegMeta.h"

Bitmap::Bitmap(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3) {}

uint8_t QualityFromRatio(int ratio) { return uint8_t(100 - ratio); }
JpegBytes EncodeJpeg(const Bitmap&, uint8_t, bool) { throw ImagingError("not implemented"); }
Bitmap DecodeJpegBytes(const JpegBytes&) { throw ImagingError("not implemented"); }
Bitmap DecodeJpegFile(const std::filesystem::path&, bool*) { throw ImagingError("not implemented"); }
void WriteJpegFile(const std::filesystem::path&, const JpegBytes&) { throw ImagingError("not implemented"); }
Bitmap DecodeJpegFileWithMetadata(const std::filesystem::path&, bool*, JpegMetadata*) { throw ImagingError("not implemented"); }
JpegBytes EncodeJpegWithMetadata(const Bitmap&, uint8_t, bool, const JpegMetadata&) { throw ImagingError("not implemented"); }
