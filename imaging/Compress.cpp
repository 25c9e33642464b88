#include "imaging/Imaging.h"

void CompressFile(const std::filesystem::path&, const std::filesystem::path&, int, int) {
  throw ImagingError("not implemented");
}
