// zur_decode_one FILE: DecodeJpegFile once. Prints "ok WIDTHxHEIGHT" and
// exits 0, or prints "error: <message>" and exits 1. Any other end (a
// signal, an abort, 2 for a foreign exception) is a finding.
#include <exception>
#include <string>

#include "imaging/Imaging.h"
#include "tests/robust/Driver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    robust::Say(2, "usage: zur_decode_one FILE\n");
    return 64;
  }
  try {
    const Bitmap bitmap = DecodeJpegFile(argv[1]);
    robust::Say(1, "ok " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) + "\n");
    return 0;
  } catch (const std::exception& e) {
    robust::Say(1, std::string("error: ") + e.what() + "\n");
    return 1;
  } catch (...) {
    return 2;
  }
}
