#include "batch/core/BatchRun.h"

#include <cmath>
#include <limits>

#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "settings/Config.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the progress rounding needs a 64-bit significand (x87 extended)");

int ProgressPercent(int n, int total) {
  if (total <= 0) return 0;
  // Each step works in extended precision and is stored as a double. The
  // double nearest 0.01 lies above it, so an exact half hundredth goes down
  // (3 of 8 gives 37) and one stored above the half goes up (1 of 40 gives 3).
  const double q = double(static_cast<long double>(n) / total);
  const double f = double(1.0L / 100.0L);
  const long double k = std::nearbyint(static_cast<long double>(q) / f);
  const double r = double(k * f);
  return int(std::nearbyint(static_cast<long double>(r) * 100.0L));
}

std::filesystem::path DestinationPath(const std::filesystem::path& outputFolder, const std::filesystem::path& source) {
  return AppendName(WithTrailingSeparator(outputFolder), FileNamePart(source));
}

BatchOutcome RunBatch(const BatchInputs& inputs, const std::atomic<bool>& stop,
                      const std::function<void(int percent)>& progress) {
  BatchOutcome outcome;
  const int total = int(inputs.photos.size());
  int n = 0;
  if (inputs.outputFolder.empty()) {
    outcome.kind = BatchOutcome::Failed;
    outcome.message = kNoOutputFolderMessage;
    return outcome;
  }
  try {
    for (const auto& photo : inputs.photos) {
      if (stop.load()) {
        outcome.kind = BatchOutcome::Stopped;
        return outcome;
      }
      outcome.photo = photo;
      CompressFile(photo, DestinationPath(inputs.outputFolder, photo), inputs.ratio, inputs.resize);
      ++n;
      if (progress) progress(ProgressPercent(n, total));
    }
    outcome.photo.clear();
    WriteBatchPercentages(inputs.config, inputs.ratio, inputs.resize);
  } catch (const ImagingError& e) {
    outcome.kind = BatchOutcome::Failed;
    outcome.message = e.what();
    outcome.detail = e.detail();
  } catch (const std::exception& e) {
    outcome.kind = BatchOutcome::Failed;
    outcome.message = e.what();
  } catch (...) {
    outcome.kind = BatchOutcome::Failed;
    outcome.message = "Unknown error";
  }
  return outcome;
}
