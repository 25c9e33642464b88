// zur_decode_one FILE [PPM]: DecodeJpegFile once. Prints "ok WIDTHxHEIGHT"
// and exits 0, or prints "error: <message>" and exits 1. Any other end (a
// signal, an abort, 2 for a foreign exception) is a finding. With PPM the
// pixels are written there as a binary PPM, to compare with djpeg's.
// zur_decode_one --thumbnail FILE: the thumbnail's decode instead
// (DecodeJpegFileToFit into a box of 400 x 300 pixels).
#include <string>

#include "imaging/Imaging.h"
#include "DriverTestSupport.h"
#include "RobustTestSupport.h"

int main(int argc, char** argv) {
  const bool thumbnail = argc == 3 && std::string(argv[1]) == "--thumbnail";
  if (argc != 2 && argc != 3) {
    robust::Say(2, "usage: zur_decode_one FILE [PPM] | zur_decode_one --thumbnail FILE\n");
    return 64;
  }
  return robust::ReportOutcome([&] {
    if (thumbnail) {
      const Bitmap bitmap = DecodeJpegFileToFit(argv[2], 400, 300);
      return " " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
    }
    const Bitmap bitmap = DecodeJpegFile(argv[1]);
    if (argc == 3) {
      const std::string header = "P6\n" + std::to_string(bitmap.width) + " " + std::to_string(bitmap.height) + "\n255\n";
      std::vector<uint8_t> bytes(header.begin(), header.end());
      bytes.insert(bytes.end(), bitmap.pixels.begin(), bitmap.pixels.end());
      robust::WriteBytes(argv[2], bytes);
    }
    return " " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
  });
}
