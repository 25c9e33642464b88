// zur_ini_write FILE SECTION KEY VALUE: one TIniFile::WriteString call.
// Prints "ok" or "error: <message>"; exits 0, 1 (error), 2 (exception not
// derived from std::exception) or 64 (usage).
#include <string>

#include "settings/IniFile.h"
#include "DriverTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    robust::Say(2, "usage: zur_ini_write FILE SECTION KEY VALUE\n");
    return 64;
  }
  return robust::ReportOutcome([&] {
    TIniFile ini(argv[1]);
    ini.WriteString(argv[2], argv[3], argv[4]);
    return std::string();
  });
}
