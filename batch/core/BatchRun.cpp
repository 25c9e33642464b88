/*
 * Works through the photos in list order on the calling thread and reports the end of the run in
 * the returned outcome, not by exceptions. Each photo passes a stop check, is compressed to its
 * destination and then moves the progress on. The settings are written after the last photo.
 */
#include "batch/core/BatchRun.h"

#include "fileio/PathText.h"
#include "imaging/ExactRounding.h"
#include "imaging/Imaging.h"
#include "settings/Config.h"

int ProgressPercent(int n, int total) {
  // Also keeps a zero total out of the division below.
  if (total <= 0 || n <= 0) return 0;
  // Each step is an x87 extended operation stored as a double, worked in
  // exact integers (the worker thread's floating-point state plays no part).
  // The double nearest 0.01 lies above it, so an exact half hundredth goes
  // down (3 of 8 gives 37) and one stored above the half goes up (1 of 40
  // gives 3).
  const auto stored = [](BinaryValue extended) { return Rounded(extended, kDoubleBits); };
  const BinaryValue q = stored(RoundedQuotient(uint64_t(n), uint64_t(total), kExtendedBits));
  const BinaryValue f = stored(RoundedQuotient(1, 100, kExtendedBits));
  // The share in hundredths, dividing significands and subtracting exponents. For 1 of 3 it is
  // about 33.33, so k is 33; the next steps make that 0.33 and then 33 again.
  const int64_t k = RoundedToInteger(
      Scaled(RoundedQuotient(q.significand, f.significand, kExtendedBits), q.exponent - f.exponent));
  const BinaryValue r = stored(Scaled(RoundedProduct(uint64_t(k), f.significand, kExtendedBits), f.exponent));
  return int(RoundedToInteger(Scaled(RoundedProduct(r.significand, 100, kExtendedBits), r.exponent)));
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
      // Not read after the last photo: a stop requested during that one still ends as Completed,
      // with the settings written.
      if (stop.load()) {
        outcome.kind = BatchOutcome::Stopped;
        return outcome;
      }
      outcome.photo = photo;
      try {
        CompressFile(photo, DestinationPath(inputs.outputFolder, photo), inputs.ratio, inputs.resize);
      } catch (const ImagingError& e) {
        // Rethrown to the outer handlers, which end the batch while outcome.photo still names this
        // photo.
        if (!e.detail().kept) throw;
        outcome.kept.push_back({photo, e.what(), e.detail()});
      }
      ++n;
      if (progress) progress(ProgressPercent(n, total));
    }
    // Cleared before the write, so that an error there is not reported against the last photo.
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
