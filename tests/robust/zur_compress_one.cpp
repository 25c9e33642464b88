// zur_compress_one SRC DST RATIO RESIZE: one CompressFile call. Prints "ok"
// or "error: <message>"; exits 0 on success, 1 on an error, 2 on an
// exception that is not a std::exception, 64 on bad usage.
#include <exception>
#include <string>

#include "imaging/Imaging.h"
#include "tests/robust/Driver.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    robust::Say(2, "usage: zur_compress_one SRC DST RATIO RESIZE\n");
    return 64;
  }
  try {
    CompressFile(argv[1], argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
  } catch (const std::exception& e) {
    robust::Say(1, std::string("error: ") + e.what() + "\n");
    return 1;
  } catch (...) {
    robust::Say(1, "error: an exception that is not a std::exception\n");
    return 2;
  }
  robust::Say(1, "ok\n");
  return 0;
}
