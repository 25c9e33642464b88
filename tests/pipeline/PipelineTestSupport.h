// The shared file helpers, as the pipeline tests name them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace pipeline_test {

namespace fs = std::filesystem;

using zur_test::Fixture;
using zur_test::Leftovers;
using zur_test::ReadFileBytes;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

}  // namespace pipeline_test
