// A chain of stages that hand one another picture rows and JPEG bytes as
// they are made, each stage on a thread of its own. Internal to the image
// pipeline: the whole-picture operations, the preview updates and
// CompressFile are built on it (Codec.cpp, PreviewPipeline.h, Compress.cpp).
//
// A stage is added with the streams it reads and writes (Stages.h adds the
// codec's), so the pipeline knows who waits for whom without counting
// positions. Stages are ordered as added: a stage that fails cancels the
// stages added after it (their waits throw PipelineCancelled) and lets the
// earlier ones run to their end, so the error reported is the one of the
// earliest stage that failed, as if the stages had run one after another.
// Threads are started per run and joined before Run returns; none is left.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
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
// Tests: the system grants a run only this many threads, then refuses the
// next one as std::thread does when it has none (-1: no refusal).
void RefuseThreadsForTesting(int granted);

// The most rows a stage writes, or waits for, between two hand-offs.
constexpr int32_t kStreamBandRows = 16;

class Pipeline;

// What every stream shares: the pipeline it belongs to and the stages that
// read it (set by Pipeline::Add).
class Stream {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

 protected:
  explicit Stream(Pipeline& pipeline) : pipeline_(pipeline) {}
  ~Stream() = default;
  Pipeline& pipeline_;
  std::vector<int> readers_;  // none: nothing waits for this stream's rows or bytes

 private:
  friend class Pipeline;
};

class Pipeline {
 public:
  using Body = std::function<void()>;
  Pipeline();
  // Adds a stage after the ones added before; reads and writes name the
  // streams it consumes and produces. A row stream has one reader and may
  // have several writers, each publishing rows of its own; a byte stream has
  // one writer and may have several readers, each reading all the bytes.
  // Returns the stage's number, which FailedStage reports.
  int Add(Body body, std::initializer_list<Stream*> reads, std::initializer_list<Stream*> writes);
  // Before the run: called when a stage fails (on its thread, without the
  // pipeline's lock) with its number, so that stages waiting for one
  // another on conditions of their own end those waits as the pipeline's
  // own end: every stage after it is cancelled. Never throws.
  void OnFailure(std::function<void(int stage)> hook) { failureHooks_.push_back(std::move(hook)); }
  // Runs the stages, one thread each when the machine has two cores or more
  // (the caller waits), else one after another on the calling thread, with
  // every stream then holding its whole picture; so too when the system
  // refuses a thread. Never throws: see Error.
  void Run();

  // After Run: the earliest stage that failed, or -1, and its exception.
  int FailedStage() const { return failedStage_; }
  std::exception_ptr Error() const { return error_; }
  void RethrowError() const {
    if (error_) std::rethrow_exception(error_);
  }
  bool Threaded() const { return threaded_; }

  // For the streams (any thread; *Locked with the lock held). One condition
  // serves every stream of the pipeline and its stages' ends; a wait throws
  // PipelineCancelled once the stage that waits is cancelled.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
  template <class Ready>
  void WaitLocked(std::unique_lock<std::mutex>& lock, Ready ready) {
    const int stage = CurrentStage();
    changed_.wait(lock, [&] { return ready() || CancelledLocked(stage); });
    if (CancelledLocked(stage)) throw PipelineCancelled{};
  }
  void NotifyLocked() { changed_.notify_all(); }
  bool EndedLocked(int stage) const;
  // The stage running on this thread (-1 outside a run).
  static int CurrentStage();

 private:
  bool CancelledLocked(int stage) const;
  void RunStage(size_t index);
  void Fail(size_t index, std::exception_ptr error);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Body> bodies_;
  std::vector<std::function<void(int)>> failureHooks_;
  bool threaded_ = false;
  std::vector<char> cancelled_, ended_;
  std::vector<std::exception_ptr> errors_;
  int failedStage_ = -1;
  std::exception_ptr error_;
};

// Rows of one picture from the stages that write it to the stage that
// reads it. Kept whole when a pane needs the picture (or the stages run one
// after another); otherwise only a ring, whose writers wait for the reader
// to release rows before they overwrite them. Readiness is by range: a
// writer publishes rows [first, end), the reader waits for [first, end).
class RowStream : public Stream {
 public:
  enum class Keep { Whole, Ring };
  RowStream(Pipeline& pipeline, Keep keep);
  // A picture that is there already: every row published.
  RowStream(Pipeline& pipeline, const Bitmap& picture);

  // Whether a picture of that height is held whole (its kind, one thread
  // running every stage, or no taller than the ring).
  bool HoldsWhole(int32_t height) const;
  // Made as Keep::Whole (a ring may still hold its picture whole).
  bool KeptWhole() const { return keep_ == Keep::Whole; }

  // The least rows a ring holds: enough that hand-offs are rare.
  static constexpr int32_t kMinRingRows = 96;
  // Before the run, by the reader: the most rows it holds at once (released
  // rows excluded) while it waits for the last of them, for a picture of
  // that height. The ring holds that window and the writers' rows beside
  // it (SetWriterRows), so reader and writers can never wait for each other.
  void SetReaderWindow(std::function<int32_t(int32_t height)> window) { window_ = std::move(window); }
  // Before Start, by the writer that starts the stream: the most rows its
  // writers hold at once, together (default one band, kStreamBandRows).
  void SetWriterRows(int32_t rows) { writerRows_ = std::max(kStreamBandRows, rows); }

  // Writer. Start allocates (the whole picture, or the ring); it throws
  // ImagingError when memory is short. A zero width or height is an empty
  // picture. With several writers the first one starts the stream and the
  // others wait for it (WaitForStart).
  void Start(int32_t width, int32_t height);
  uint8_t* Row(int32_t y);
  // Returns once rows below end may be written (ring: released by the
  // reader, or the reader has ended).
  void WaitForSpace(int32_t end);
  // Rows [first, end) are written.
  void Publish(int32_t first, int32_t end);

  // Reader. WaitForStart gives the size; WaitForRows waits until rows
  // [first, min(end, height)) are published and returns the end of the
  // published rows that follow first without a gap.
  void WaitForStart(int32_t* width, int32_t* height);
  int32_t WaitForRows(int32_t first, int32_t end);
  const uint8_t* ReadRow(int32_t y) const { return base_ + size_t(y % capacity_) * stride_; }
  // Rows below `below` are read: a ring may overwrite them.
  void Release(int32_t below);

  // Readers of a picture held whole, any number of them on any stages: the
  // picture (its rows valid once published), and, with the pipeline's lock
  // held (to wait with Pipeline::WaitLocked), whether the stream has
  // started and rows [first, min(end, height)) are published.
  const Bitmap& WholePicture() const { return external_ ? *external_ : picture_; }
  bool PublishedLocked(int32_t first, int32_t end) const {
    return started_ && PublishedFromLocked(first) >= std::min(end, height_);
  }

  // After the run: the whole picture (Keep::Whole only).
  Bitmap TakePicture() { return std::move(picture_); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  int32_t RingRows(int32_t height) const;
  // The end of the published range that holds row first, or first.
  int32_t PublishedFromLocked(int32_t first) const;

  const Keep keep_;
  std::function<int32_t(int32_t)> window_;
  int32_t writerRows_ = kStreamBandRows;
  Bitmap picture_;  // the whole picture, or the ring
  const Bitmap* external_ = nullptr;
  int32_t width_ = 0, height_ = 0, capacity_ = 1;
  size_t stride_ = 0;
  uint8_t* base_ = nullptr;
  // Under the pipeline's lock: the published ranges, disjoint, sorted and
  // merged where they touch.
  bool started_ = false;
  std::vector<std::pair<int32_t, int32_t>> published_;
  int32_t released_ = 0;
  // Each side's own copy, to lock only when it runs short (the writers'
  // shared by them all, and only ever raised).
  std::atomic<int32_t> writerSpace_{0};
  int32_t readerFirst_ = 0, readerEnd_ = 0;
};

// JPEG bytes from an encoding stage, either collected whole for the caller
// (EncodeJpeg returns them, CompressFile writes them) or handed in chunks to
// the decoding stage that reads the stream, which frees each chunk once it
// has read it.
class ByteStream : public Stream {
 public:
  enum class Use { Collect, Hand };
  // Collecting starts with a buffer of initialBytes (0: a quarter byte per
  // pixel, which holds most photos at usual qualities) and doubles it when
  // it is full.
  ByteStream(Pipeline& pipeline, Use use, size_t initialBytes = 0);
  ~ByteStream();

  // The encoder's destination; a decoder's source (NewReader, before the
  // run, gives each reader its own; a chunk is freed once all have read it).
  jpeg_destination_mgr* Destination();
  int NewReader();
  jpeg_source_mgr* Source(int reader);
  // An encoding of an empty picture: zero bytes, at once.
  void FinishEmpty();

  // After the run.
  size_t TotalBytes() const { return total_; }
  JpegBytes TakeBytes() { return std::move(collected_); }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  const bool collect_;
  const size_t initialBytes_;
  JpegBytes collected_;
  size_t total_ = 0;
  friend struct ByteStreamCallbacks;
};
