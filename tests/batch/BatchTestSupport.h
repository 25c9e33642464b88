// Files for the batch tests beside the shared ones: photo folders made from
// the committed fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchPhotosTestSupport.h"
#include "ImagingTestSupport.h"
#include "QtTestSupport.h"

namespace batch_test {

namespace fs = std::filesystem;

using zur_test::CheckDialogFrame;
using zur_test::CompressFailure;
using zur_test::CompressFailureDetail;
using zur_test::ConfigText;
using zur_test::Fixture;
using zur_test::FreeDialog;
using zur_test::ProgramFolder;
using zur_test::ReadFileBytes;
using zur_test::ReferenceOutput;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

}  // namespace batch_test
