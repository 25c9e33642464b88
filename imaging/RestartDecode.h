// A photo that has restart markers decoded in strips on threads of their
// own. Internal to the image pipeline.
//
// Why the pixels are the whole-picture decode's: a restart marker resets
// the entropy decoder (its bit buffer and DC predictions), so the data
// from a restart on decodes to the same coefficients whether the decoder
// met the data before it or not. A strip is cut where a restart falls on
// the start of an MCU row; its decoder gets the photo's headers (the
// segments libjpeg reads) with the strip's height, the data of its own MCU
// rows and of one MCU row more on each side (from the restart before it),
// its restart markers numbered from 0, and an end-of-image marker. Fancy
// upsampling looks one chroma row across the strip's edges, which the
// overlap rows provide; the strip keeps only its own rows.
//
// A grayscale photo's strips decode its gray samples; libjpeg's
// Floyd-Steinberg dither to the 236 gray levels, whose error runs through
// the whole picture, follows them row by row on a stage of its own, as
// libjpeg's one-pass quantiser works it. A grayscale photo that cannot be
// cut (no restart markers, several scans, too small) is planned as one
// strip, the whole file decoded to its samples on one stage with the file's
// own bounds, so that the dither runs beside the decode instead of after
// it: the same samples, dithered the same way, as the whole decode's.
//
// Only a file whose markers are exactly where its header puts them is cut:
// one sequential Huffman scan of all three colour components (or of a
// grayscale photo's one), every restart marker present, in order and
// followed by the end of the image, nothing else in the data. Any other file
// (but a grayscale one, decoded whole), any cut strip whose decoder warns of
// damaged data, and any plan whose decoder fails, is decoded as it is today
// (the caller's part), so the picture or the error is always today's.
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
  // in about `strips` strips, for one run; Splits() false when they cannot
  // be cut, or are not worth cutting, and then Runs() false too unless it
  // is a grayscale photo, decoded whole. Never throws: a file it cannot
  // read is one that is not planned.
  static RestartPlan Of(const uint8_t* data, size_t size, int strips);

  bool Splits() const { return strips_.size() > 1; }
  bool Runs() const { return !strips_.empty(); }
  int Count() const { return int(strips_.size()); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  bool Gray() const { return gray_; }

  // Decodes strip i into out (held whole, started by strip 0), publishing
  // its own rows as they are decoded; a grayscale photo's into the gray
  // samples, for Dither. Throws what the decoder throws.
  void DecodeStrip(int i, Pipeline& pipeline, RowStream& out) const;
  // A grayscale photo's rows into out (its only writer), each once the
  // strips have decoded its samples.
  void Dither(Pipeline& pipeline, RowStream& out) const;
  // After the run: whether a strip's decoder warned of damaged data.
  bool Warned() const { return run_->warned.load(); }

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
  size_t size_ = 0;
  bool whole_ = false;       // one strip: the file's own bytes
  size_t headerEnd_ = 0;     // the first byte of entropy-coded data
  std::vector<uint8_t> header_;  // the strips' header
  size_t heightAt_ = 0;      // its frame height's bytes
  size_t eoiAt_ = 0;         // the end-of-image marker
  std::vector<size_t> markers_;  // each restart marker's position
  int32_t width_ = 0, height_ = 0;
  int32_t mcuHeight_ = 0, mcuRows_ = 0;
  uint64_t mcusPerRow_ = 0, interval_ = 0;
  bool gray_ = false;
  std::vector<Strip> strips_;
  // What the stages share in a run, shared by copies of the plan.
  struct Run {
    std::atomic<bool> warned{false};
    // A grayscale photo's samples, made by strip 0; under the pipeline's
    // lock, whether they are, and the end of the rows each strip decoded.
    std::vector<uint8_t> samples;
    bool started = false;
    std::vector<int32_t> decoded;
  };
  std::shared_ptr<Run> run_ = std::make_shared<Run>();
};

// Adds one decoding stage per strip of plan, each writing its own rows of
// out (for a grayscale photo, then the dither's stage, which writes them);
// returns the first stage's number. plan must outlive the run.
int AddRestartDecodeStages(Pipeline& pipeline, const RestartPlan& plan, RowStream& out);
