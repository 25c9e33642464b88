// A photo that has restart markers decoded in strips on threads of their
// own. Internal to the image pipeline.
//
// Why the pixels are the whole-picture decode's: a restart marker resets
// the entropy decoder (its bit buffer and DC predictions), so the data
// from a restart on decodes to the same coefficients whether the decoder
// met the data before it or not. A strip is cut where a restart falls on
// the start of an MCU row; its decoder gets the photo's headers with the
// strip's height, the data of its own MCU rows and of one MCU row more on
// each side (from the restart before it), its restart markers numbered
// from 0, and an end-of-image marker. Fancy upsampling looks one chroma
// row across the strip's edges, which the overlap rows provide; the strip
// keeps only its own rows.
//
// Only a file whose markers are exactly where its header puts them is cut:
// one sequential Huffman scan of all three colour components, every
// restart marker present, in order and followed by the end of the image,
// nothing else in the data. Any other file, and any strip whose decoder
// warns of damaged data or fails, is decoded as it is today (the caller's
// part), so the picture or the error is always today's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Pipeline.h"

class RestartPlan {
 public:
  // The plan for a photo's bytes (read whole, which must outlive the run)
  // in about `strips` strips; Splits() false when they cannot be cut, or
  // are not worth cutting. Never throws: a file it cannot read is one that
  // is not cut.
  static RestartPlan Of(const uint8_t* data, size_t size, int strips);

  bool Splits() const { return !strips_.empty(); }
  int Count() const { return int(strips_.size()); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Decodes strip i into out (held whole, started by strip 0), publishing
  // its own rows as they are decoded. Throws what the decoder throws.
  void DecodeStrip(int i, RowStream& out) const;
  // After the run: whether a strip's decoder warned of damaged data.
  bool Warned() const { return warned_->load(); }

 private:
  struct Strip {
    int32_t first = 0, end = 0;               // the MCU rows it keeps
    int32_t decodeFirst = 0, decodeEnd = 0;   // the MCU rows it decodes
  };
  size_t IntervalStart(size_t n) const;
  size_t IntervalEnd(size_t n) const;
  // The bytes strip i's decoder reads.
  std::vector<uint8_t> StripBytes(int i) const;

  const uint8_t* data_ = nullptr;
  size_t headerEnd_ = 0;     // the first byte of entropy-coded data
  size_t heightAt_ = 0;      // the frame header's height bytes
  size_t eoiAt_ = 0;         // the end-of-image marker
  std::vector<size_t> markers_;  // each restart marker's position
  int32_t width_ = 0, height_ = 0;
  int32_t mcuHeight_ = 0, mcuRows_ = 0;
  uint64_t mcusPerRow_ = 0, interval_ = 0;
  std::vector<Strip> strips_;
  // Shared by copies of the plan, set from the strips' threads.
  std::shared_ptr<std::atomic<bool>> warned_ = std::make_shared<std::atomic<bool>>(false);
};

// Adds one decoding stage per strip of plan, each writing its own rows of
// out; returns the first stage's number. plan must outlive the run.
int AddRestartDecodeStages(Pipeline& pipeline, const RestartPlan& plan, RowStream& out);
