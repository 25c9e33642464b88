// zur_ini_write FILE SECTION KEY VALUE: one TIniFile::WriteString call.
// Prints "ok" or "error: <message>"; exits 0, 1 (error), 2 (exception not
// derived from std::exception) or 64 (usage).
#include <exception>
#include <string>

#include "settings/IniFile.h"
#include "tests/robust/Driver.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    robust::Say(2, "usage: zur_ini_write FILE SECTION KEY VALUE\n");
    return 64;
  }
  try {
    TIniFile ini(argv[1]);
    ini.WriteString(argv[2], argv[3], argv[4]);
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
