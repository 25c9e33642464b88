// Prints the names the program takes from its command line, as main takes
// them (the application object in between, which removes its own options),
// one a line in hexadecimal: the native bytes on POSIX, the UTF-16 units on
// Windows.
#include <cstdio>
#include <type_traits>
#include <QGuiApplication>

#include "app/StartArguments.h"

int main(int argc, char** argv) {
  const StartCommandLine commandLine(argc, argv);
  QGuiApplication app(argc, argv);
  using Unit = std::make_unsigned_t<std::filesystem::path::value_type>;
  for (const std::filesystem::path& name : commandLine.Arguments(argc, argv)) {
    for (const auto unit : name.native()) std::printf("%0*x", int(sizeof(Unit) * 2), unsigned(Unit(unit)));
    std::printf("\n");
  }
  return 0;
}
