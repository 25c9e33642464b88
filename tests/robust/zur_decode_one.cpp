// zur_decode_one FILE: DecodeJpegFile once. Prints "ok WIDTHxHEIGHT" and
// exits 0, or prints "error: <message>" and exits 1. Any other end (a
// signal, an abort, 2 for a foreign exception) is a finding.
#include <string>

#include "imaging/Imaging.h"
#include "DriverTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    robust::Say(2, "usage: zur_decode_one FILE\n");
    return 64;
  }
  return robust::ReportOutcome([&] {
    const Bitmap bitmap = DecodeJpegFile(argv[1]);
    return " " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
  });
}
