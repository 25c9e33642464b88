// One batch over the selected photos, without Qt: what the worker thread
// runs, and the rules it follows.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "settings/Config.h"

struct BatchInputs {
  std::vector<std::filesystem::path> photos;  // list order
  std::filesystem::path outputFolder;         // folder text; a file name is appended
  int ratio = 0;  // slider positions; the sliders start at 0
  int resize = 0;
  ConfigLocation config;                      // the settings written after a complete batch
};

// Percentage after the n-th of total photos, with the exact rounding steps.
int ProgressPercent(int n, int total);

// Output folder + the file-name part of the source, as texts. A non-empty
// folder without its final separator (a hand-edited setting) gets one
// through the trailing-separator rule, so it still names the folder; an
// empty one leaves the bare file name.
std::filesystem::path DestinationPath(const std::filesystem::path& outputFolder, const std::filesystem::path& source);

// A photo left as it is on purpose (FailureDetail::kept): its source, the
// refusal's message and its parts.
struct KeptPhoto {
  std::filesystem::path photo;
  std::string message;
  FailureDetail detail;
};

// How one run of the batch ended. For Failed, photo is the source that
// failed (empty when the settings write failed), message the error text and
// detail the parts an ImagingError carries (empty for other errors). kept
// lists, in list order, the photos left as they were before the run ended.
struct BatchOutcome {
  enum Kind { Completed, Stopped, Failed } kind = Completed;
  std::filesystem::path photo;
  std::string message;
  FailureDetail detail;
  std::vector<KeptPhoto> kept;
};

// The message of a batch without an output folder (an OutPath that the
// first start left for the user to choose, or none at all): no photo is
// touched, rather than each written to wherever the process happens to be.
inline constexpr const char* kNoOutputFolderMessage = "未选择输出目录，请先在“系统设置”中选择输出目录";

// The batch itself, on the calling thread: an empty output folder fails at
// once with kNoOutputFolderMessage; stop is read before each photo
// (another thread may set it at any time), progress gets the percentage
// after each one, and the two percentages are written to inputs.config
// only when every photo is done. A photo that CompressFile keeps as it is
// (detail().kept) counts as processed and the batch goes on; any other
// failure ends it. Never throws.
BatchOutcome RunBatch(const BatchInputs& inputs, const std::atomic<bool>& stop,
                      const std::function<void(int percent)>& progress);
