// The area-average stretch one output row at a time, for the streaming
// stages: the same taps and kernels as StretchBitmap, so a picture stretched
// row by row is bit for bit the one StretchBitmap makes. Internal to the
// image pipeline.
#pragma once

#include <cstdint>
#include <memory>

// Source rows one output row averages when `from` rows stretch to `to`
// (both above 0): RowStretcher's RowCount, the window a stream in front of
// a stretch must hold.
int32_t StretchWindowRows(int32_t from, int32_t to);

class RowStretcher {
 public:
  // Both sizes not empty.
  RowStretcher(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);
  ~RowStretcher();
  RowStretcher(const RowStretcher&) = delete;
  RowStretcher& operator=(const RowStretcher&) = delete;

  // Output row y averages the source rows FirstRow(y) .. FirstRow(y) +
  // RowCount() - 1; FirstRow never decreases with y.
  int32_t FirstRow(int32_t y) const;
  int32_t RowCount() const;
  // rows: RowCount() pointers to those source rows; out: one target row.
  void StretchRow(int32_t y, const uint8_t* const* rows, uint8_t* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
