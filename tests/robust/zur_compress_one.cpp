// zur_compress_one SRC DST RATIO RESIZE: one CompressFile call. Prints "ok"
// or "error: <message>"; exits 0 on success, 1 on an error, 2 on an
// exception that is not a std::exception, 64 on bad usage.
#include <string>

#include "imaging/Imaging.h"
#include "DriverTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    robust::Say(2, "usage: zur_compress_one SRC DST RATIO RESIZE\n");
    return 64;
  }
  return robust::ReportOutcome([&] {
    CompressFile(argv[1], argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    return std::string();
  });
}
