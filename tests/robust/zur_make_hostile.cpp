// zur_make_hostile DATA_DIR OUT_DIR: writes the hostile shapes of
// HostileShapes.h, made from the photos in DATA_DIR (tests/data), as
// OUT_DIR/<name>.jpg, and lists them in OUT_DIR/shapes.txt, one line each:
// name, a tab, "refused" or "decodes", a tab, what the file is.
#include <string>

#include "HostileShapes.h"
#include "DriverTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    robust::Say(2, "usage: zur_make_hostile DATA_DIR OUT_DIR\n");
    return 64;
  }
  return robust::ReportOutcome([&] {
    const robust::fs::path out = argv[2];
    robust::fs::create_directories(out);
    std::string list;
    for (const robust::HostileShape& shape : robust::HostileShapes(argv[1])) {
      robust::WriteBytes(out / (shape.name + ".jpg"), shape.bytes);
      list += shape.name + "\t" + (shape.refusal.empty() ? "decodes" : "refused") + "\t" + shape.what + "\n";
    }
    robust::WriteBytes(out / "shapes.txt", robust::Bytes(list));
    return std::string();
  });
}
