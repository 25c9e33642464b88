// A chain of stages that hand one another picture rows and JPEG bytes as
// they are made, each stage on a thread of its own. Internal to the image
// pipeline: the preview updates and CompressFile are built on it
// (PreviewPipeline.h, Compress.cpp).
//
// Stage i reads what stage i - 1 writes. A stage that fails cancels the
// stages after it (their waits throw PipelineCancelled) and lets the stages
// before it run to their end, so the error reported is the one of the
// earliest stage that failed, as if the stages had run one after another.
// Threads are started per run and joined before Run returns; none is left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/Imaging.h"

struct jpeg_destination_mgr;
struct jpeg_source_mgr;

// Thrown by a wait of a stage that an earlier stage's failure cancelled.
struct PipelineCancelled {};

// Processors this process may run on (its affinity mask), at least 1.
int UsableCores();
// Tests: treat the machine as having this many cores (0: the real count).
void OverrideUsableCoresForTesting(int cores);

class Pipeline {
 public:
  using Stage = std::function<void()>;
  // Runs the stages, one thread each when the machine has two cores or more
  // (the caller waits), else one after another on the calling thread, with
  // every stream then holding its whole picture. Never throws: see Error.
  void Run(std::vector<Stage> stages);

  // After Run: the index of the earliest stage that failed, or -1, and its
  // exception.
  int FailedStage() const { return failedStage_; }
  std::exception_ptr Error() const { return error_; }
  void RethrowError() const {
    if (error_) std::rethrow_exception(error_);
  }

  // For the streams (any thread, with the lock held where named *Locked).
  // Each stream waits on its own condition, which the pipeline also wakes
  // when a stage fails or ends.
  std::mutex mutex;
  void Watch(std::condition_variable* condition) { watched_.push_back(condition); }
  bool Threaded() const { return threaded_; }
  bool CancelledLocked(int stage) const;
  bool EndedLocked(int stage) const;
  // Throws PipelineCancelled when the stage has been cancelled.
  void ThrowIfCancelledLocked(int stage) const;

 private:
  void RunStage(size_t index, const Stage& stage);
  void Fail(size_t index, std::exception_ptr error);

  void NotifyAllLocked();

  std::condition_variable changed_;  // the threads' start
  std::vector<std::condition_variable*> watched_;
  bool threaded_ = false;
  std::vector<char> cancelled_, ended_;
  std::vector<std::exception_ptr> errors_;
  int failedStage_ = -1;
  std::exception_ptr error_;
};

// Rows of one picture from the stage `producer` to the stage after it.
// Kept whole when a pane needs the picture (or the stages run one after
// another); otherwise only a ring of rows, where the producer waits for the
// consumer to release rows before it overwrites them.
class RowStream {
 public:
  RowStream(Pipeline& pipeline, int producer, bool keepWhole, int32_t ringRows = kDefaultRingRows);
  // A picture that is there already: every row published.
  RowStream(Pipeline& pipeline, int producer, const Bitmap& picture);

  static constexpr int32_t kDefaultRingRows = 96;
  // The ring a stretch to percentage needs in front of it: its widest window
  // of source rows, plus the bands being written.
  static int32_t RingRowsForStretch(int percentage);

  // Two producers: stage producer writes the rows above a split row that it
  // chooses at Start, stage producer + 1 the rows from it on, which are held
  // whole; the consumer is the stage after both. Before the run.
  void EnableSplit() { producers_ = 2; }
  bool SplitEnabled() const { return producers_ == 2; }

  // Producer. Start allocates (the whole picture, or the ring); it throws
  // ImagingError when memory is short. A zero width or height is an empty
  // picture. split: the first row the second producer writes (height: all
  // rows are the first producer's).
  void Start(int32_t width, int32_t height) { Start(width, height, height); }
  void Start(int32_t width, int32_t height, int32_t split);
  uint8_t* Row(int32_t y);
  // Returns once rows below end may be written (ring: released by the
  // consumer, or the consumer has ended).
  void WaitForSpace(int32_t end);
  void Publish(int32_t end);
  // The second producer: waits for the first one's Start; then writes rows
  // split .. height - 1 without waiting for space.
  void WaitForSplit(int32_t* width, int32_t* height, int32_t* split);
  void PublishBottom(int32_t end);

  // Consumer. WaitForStart gives the size; WaitForRows returns the number
  // of rows published, at least min(end, height).
  void WaitForStart(int32_t* width, int32_t* height);
  int32_t WaitForRows(int32_t end);
  // A whole stream read by a split stretch (stage Consumer() + part): waits
  // for rows first .. end - 1 alone, which the second producer may have
  // written before the first producer's rows above them.
  void WaitForRange(int32_t first, int32_t end, int part);
  // The first row of the second producer (Height() when not split).
  int32_t SplitRow() const { return split_; }
  const uint8_t* ReadRow(int32_t y) const;
  void Release(int32_t below);

  // After the run: the whole picture (keepWhole only).
  Bitmap TakePicture() { return std::move(picture_); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Rows the consumer may hold at once (the whole height when whole).
  int32_t Capacity() const { return capacity_; }

 private:
  Pipeline& pipeline_;
  const int producer_;
  const bool keepWhole_;
  const int32_t ringRows_;
  const Bitmap* external_ = nullptr;
  int Consumer() const { return producer_ + producers_; }
  int32_t VisibleLocked() const { return published_ < split_ ? published_ : bottomPublished_; }

  int producers_ = 1;
  Bitmap picture_;  // the whole picture, or the ring
  Bitmap bottom_;   // a split ring's rows from split_ on
  int32_t width_ = 0, height_ = 0, capacity_ = 0, split_ = 0;
  size_t stride_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* bottomBase_ = nullptr;  // row split_
  // Under the pipeline's mutex.
  bool started_ = false;
  int32_t published_ = 0, released_ = 0, bottomPublished_ = 0;
  // Each side's own copy, to lock only when it runs short.
  int32_t producerSpace_ = 0, consumerRows_ = 0;
  std::condition_variable changed_;
};

// JPEG bytes from an encoding stage, either collected whole for the caller
// (CompressFile writes them) or handed in chunks to a decoding stage, which
// frees each chunk once it has read it.
class ByteStream {
 public:
  // consumers: the stages producer + 1 .. producer + consumers each read all
  // the bytes (a split decode); a chunk is freed once every one has read it.
  ByteStream(Pipeline& pipeline, int producer, bool collect, int consumers = 1);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The encoder's destination and the decoder's source (one each).
  jpeg_destination_mgr* Destination();
  jpeg_source_mgr* Source(int consumer = 0);
  // An encoding of an empty picture: zero bytes, at once.
  void FinishEmpty();

  // After the run.
  size_t TotalBytes() const { return total_; }
  JpegBytes TakeBytes() { return std::move(collected_); }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  Pipeline& pipeline_;
  const int producer_;
  const bool collect_;
  JpegBytes collected_;
  size_t total_ = 0;
  std::condition_variable changed_;
  friend struct ByteStreamCallbacks;
};
