// zur_ini_write FILE SECTION KEY VALUE [COUNT [GO]]: one TIniFile::WriteString
// call, or with COUNT that many, of the keys KEY1 … KEY<COUNT>, each once;
// with GO, it makes the file GO-KEY when it is ready and begins only once a
// file GO exists (so that two drivers started one after another write at
// the same time). Prints "ok" or
// "error: <message>"; exits 0, 1 (error), 2 (exception not derived from
// std::exception) or 64 (usage).
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "settings/IniFile.h"
#include "DriverTestSupport.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    robust::Say(2, "usage: zur_ini_write FILE SECTION KEY VALUE [COUNT [GO]]\n");
    return 64;
  }
  const int count = argc >= 6 ? std::stoi(argv[5]) : 0;
  if (argc == 7) {
    const std::filesystem::path go = std::filesystem::u8path(argv[6]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::filesystem::path ready = go;
    ready += "-" + std::string(argv[3]);
    std::error_code ec;
    std::filesystem::create_directories(ready, ec);
    while (!std::filesystem::exists(go, ec) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return robust::ReportOutcome([&] {
    TIniFile ini(argv[1]);
    if (count == 0) ini.WriteString(argv[2], argv[3], argv[4]);
    for (int i = 1; i <= count; ++i) ini.WriteString(argv[2], argv[3] + std::to_string(i), argv[4]);
    return std::string();
  });
}
