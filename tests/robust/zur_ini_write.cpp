// zur_ini_write FILE SECTION KEY VALUE [COUNT]: one TIniFile::WriteString
// call, or with COUNT that many, of the keys KEY1 … KEY<COUNT>, each once.
// Prints "ok" or "error: <message>"; exits 0, 1 (error), 2 (exception not
// derived from std::exception) or 64 (usage).
#include <string>

#include "settings/IniFile.h"
#include "DriverTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    robust::Say(2, "usage: zur_ini_write FILE SECTION KEY VALUE [COUNT]\n");
    return 64;
  }
  const int count = argc == 6 ? std::stoi(argv[5]) : 0;
  return robust::ReportOutcome([&] {
    TIniFile ini(argv[1]);
    if (count == 0) ini.WriteString(argv[2], argv[3], argv[4]);
    for (int i = 1; i <= count; ++i) ini.WriteString(argv[2], argv[3] + std::to_string(i), argv[4]);
    return std::string();
  });
}
