/*
 * Runs a list of stages, each on its own thread or one after another on the calling thread, and
 * passes picture rows (RowStream) and JPEG bytes (ByteStream) between them. Stages are known by
 * their index, and a stream's consumers have higher indexes than its producer. Streams and
 * pipeline share one mutex, so progress, cancellation and the end of a stage are seen
 * consistently. A failure cancels the later stages only; earlier ones run on and find that their
 * consumer has ended. On a row stream the producer calls Start before publishing, and the consumer
 * waits for that start before it asks for rows.
 */
#include "imaging/Pipeline.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "imaging/CodecSteps.h"

#include <jerror.h>

namespace {

// 0 or less means no override; UsableCores then asks the system.
std::atomic<int> coresOverride{0};

// Bytes handed from an encoder to a decoder at a time: small enough that the
// decoder starts early, large enough that the hand-offs cost nothing.
constexpr size_t kChunkBytes = 64 * 1024;

}  // namespace

void OverrideUsableCoresForTesting(int cores) { coresOverride = cores; }

int UsableCoresOfSystem();  // Cores_<platform>.cpp

int UsableCores() {
  const int forced = coresOverride.load();
  return forced > 0 ? forced : std::max(1, UsableCoresOfSystem());
}

// ------------------------------------------------------------------ Pipeline

bool Pipeline::CancelledLocked(int stage) const {
  // A stage number outside the run counts as not cancelled.
  return stage >= 0 && size_t(stage) < cancelled_.size() && cancelled_[size_t(stage)];
}

bool Pipeline::EndedLocked(int stage) const {
  // A stage number outside the run counts as ended, so a producer without a consumer stage does
  // not wait for one to release rows.
  return stage < 0 || size_t(stage) >= ended_.size() || ended_[size_t(stage)];
}

void Pipeline::ThrowIfCancelledLocked(int stage) const {
  if (CancelledLocked(stage)) throw PipelineCancelled{};
}

// Stages sleep on the condition of the stream they use, not on changed_. Each stream with real
// waits therefore registers through Watch, or a cancelled stage would sleep on.
void Pipeline::NotifyAllLocked() {
  changed_.notify_all();
  for (std::condition_variable* condition : watched_) condition->notify_all();
}

void Pipeline::Fail(size_t index, std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex);
  if (cancelled_[index]) return;  // an earlier stage failed first: its error counts
  errors_[index] = std::move(error);
  // With four stages, a failure in stage 1 cancels 2 and 3 and leaves 0 running. If stage 0 fails
  // later, both errors are kept and Run reports that of stage 0, the lower index.
  for (size_t j = index + 1; j < cancelled_.size(); ++j) cancelled_[j] = 1;
  NotifyAllLocked();
}

void Pipeline::RunStage(size_t index, const Stage& stage) {
  bool skip = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    skip = cancelled_[index] != 0;
  }
  if (!skip) {
    try {
      stage();
    } catch (const PipelineCancelled&) {
    } catch (const std::bad_alloc&) {
      Fail(index, std::make_exception_ptr(ImagingError(kOutOfMemoryMessage)));
    } catch (...) {
      Fail(index, std::current_exception());
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  // Set on every path, also for a skipped or failed stage: a producer blocked on a full ring waits
  // for either a release or this flag.
  ended_[index] = 1;
  NotifyAllLocked();
}

// Errors are stored in error_ and failedStage_, not thrown, so the caller has to look at them
// after the run. The stage functions are used by reference from the threads, which is sound
// because the threads are joined before this returns.
void Pipeline::Run(std::vector<Stage> stages) {
  const size_t n = stages.size();
  cancelled_.assign(n, 0);
  ended_.assign(n, 0);
  errors_.assign(n, nullptr);
  threaded_ = n > 1 && UsableCores() > 1;
  if (threaded_) {
    // Every thread is made before any stage starts, so that a thread the
    // system refuses sends the whole run to the calling thread instead.
    bool go = false, abandon = false;
    std::vector<std::thread> threads;
    try {
      threads.reserve(n);
      for (size_t i = 0; i < n; ++i)
        threads.emplace_back([this, i, &stages, &go, &abandon] {
          {
            std::unique_lock<std::mutex> lock(mutex);
            changed_.wait(lock, [&] { return go; });
            if (abandon) return;
          }
          RunStage(i, stages[i]);
        });
    } catch (const std::exception&) {  // std::system_error, or the vector's bad_alloc
      // Written without the lock, yet visible to the threads: they read it only after seeing go,
      // which is set later under the mutex.
      abandon = true;
    }
    {
      // Needed after a failed start too. The threads already made wait for go, and each must
      // finish and be joined before the vector is destroyed.
      std::lock_guard<std::mutex> lock(mutex);
      go = true;
      changed_.notify_all();
    }
    for (auto& thread : threads) thread.join();
    if (abandon) {
      // No stage has run yet, so the run can still fall back. Streams ask Threaded() in Start and
      // then keep the whole picture.
      threaded_ = false;
      std::fill(ended_.begin(), ended_.end(), char(0));
    }
  }
  // In sequence each producer finishes before its consumer begins, so a ring would block for good;
  // Start avoids one when the pipeline is not threaded.
  if (!threaded_)
    for (size_t i = 0; i < n; ++i) RunStage(i, stages[i]);
  // The lowest failed index wins, whichever stage failed first in time.
  for (size_t i = 0; i < n; ++i) {
    if (errors_[i]) {
      failedStage_ = int(i);
      error_ = errors_[i];
      break;
    }
  }
}

// ----------------------------------------------------------------- RowStream

RowStream::RowStream(Pipeline& pipeline, int producer, bool keepWhole, int32_t ringRows)
    : pipeline_(pipeline), producer_(producer), keepWhole_(keepWhole), ringRows_(ringRows) {
  // Registers the condition so that a cancellation or the end of a stage wakes the waits on this
  // stream.
  pipeline.Watch(&changed_);
}

RowStream::RowStream(Pipeline& pipeline, int producer, const Bitmap& picture)
    : pipeline_(pipeline), producer_(producer), keepWhole_(true), ringRows_(0), external_(&picture) {
  // Wraps a finished picture: everything counts as started and published, so the consumer's waits
  // are met at once. The pixels are borrowed, and the picture must outlive the stream.
  width_ = picture.width;
  height_ = picture.height;
  stride_ = size_t(std::max(0, width_)) * 3;
  capacity_ = height_;
  started_ = true;
  published_ = consumerRows_ = split_ = bottomPublished_ = height_;
}

// Example: 10 percent gives 150 / 10 + 2 + 48 = 65 rows and 1 percent gives 200, unless
// kDefaultRingRows is larger. A percentage of 0 is taken as 1, which avoids a division by zero.
int32_t RowStream::RingRowsForStretch(int percentage) {
  // A target row covers at most 1.5 * 100 / percentage source rows (the
  // target length rounds down by up to a half once the source is taller
  // than a ring), plus one row each side.
  return std::max(kDefaultRingRows, 150 / std::max(1, percentage) + 2 + 3 * 16);
}

// Rows below split go through the ring, rows from split on into a separate bitmap that is never
// overwritten. With height 1000, split 600 and a ring of 64, picture_ has 64 rows and bottom_ has
// 400.
void RowStream::Start(int32_t width, int32_t height, int32_t split) {
  const int32_t ringRows = ringRows_;
  width = std::max(0, width);
  height = std::max(0, height);
  split = std::clamp(split, 0, height);
  // A ring is used only if it saves memory and both sides run at once. If the rows above split fit
  // into it anyway, one whole picture is simpler and needs no waiting for space.
  const bool whole = keepWhole_ || !pipeline_.Threaded() || split <= ringRows;
  try {
    picture_ = Bitmap::Uninitialised(width, whole ? height : ringRows);
    if (!whole && split < height) bottom_ = Bitmap::Uninitialised(width, height - split);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  // These fields are written without the lock because consumers read them only after started_,
  // which is set last under the mutex. Setting it earlier would expose half-filled geometry.
  width_ = width;
  height_ = height;
  split_ = split;
  capacity_ = whole ? height : ringRows;
  stride_ = size_t(width) * 3;
  base_ = picture_.pixels.data();
  bottomBase_ = whole ? base_ + size_t(split) * stride_ : bottom_.pixels.data();
  // For a whole picture WaitForSpace then returns without taking the lock.
  producerSpace_ = whole ? INT32_MAX : capacity_;
  std::lock_guard<std::mutex> lock(pipeline_.mutex);
  // Row numbers are absolute, so an empty bottom part stands at split, not at 0.
  bottomPublished_ = split;
  started_ = true;
  changed_.notify_all();
}

// In a ring of 64, row 70 lies in slot 6 and is overwritten by row 134. The producer must have got
// the space from WaitForSpace first.
uint8_t* RowStream::Row(int32_t y) {
  if (y >= split_) return bottomBase_ + size_t(y - split_) * stride_;
  return base_ + size_t(y % capacity_) * stride_;
}

// Does not wait or check: the row must have been waited for and not yet released.
const uint8_t* RowStream::ReadRow(int32_t y) const {
  if (external_) return external_->pixels.data() + size_t(y) * stride_;
  if (y >= split_) return bottomBase_ + size_t(y - split_) * stride_;
  return base_ + size_t(y % capacity_) * stride_;
}

void RowStream::WaitForSplit(int32_t* width, int32_t* height, int32_t* split) {
  std::unique_lock<std::mutex> lock(pipeline_.mutex);
  // This wait belongs to the stage numbered producer_ + 1, so it follows that stage's cancellation
  // and not that of Consumer().
  changed_.wait(lock, [&] { return started_ || pipeline_.CancelledLocked(producer_ + 1); });
  pipeline_.ThrowIfCancelledLocked(producer_ + 1);
  *width = width_;
  *height = height_;
  *split = split_;
}

// The end is an absolute, exclusive row number: rows from split up to it must be completely
// written before the call.
void RowStream::PublishBottom(int32_t end) {
  std::lock_guard<std::mutex> lock(pipeline_.mutex);
  bottomPublished_ = end;
  changed_.notify_all();
}

void RowStream::WaitForSpace(int32_t end) {
  // producerSpace_ is the producer's private copy of the limit, so most calls cost no lock.
  if (end <= producerSpace_) return;
  std::unique_lock<std::mutex> lock(pipeline_.mutex);
  changed_.wait(lock, [&] {
    // With 10 rows released and a capacity of 64, rows below 74 may be written: row 73 reuses the
    // slot of row 9, the last one released.
    return released_ + capacity_ >= end || pipeline_.EndedLocked(Consumer()) ||
           pipeline_.CancelledLocked(producer_);
  });
  pipeline_.ThrowIfCancelledLocked(producer_);
  // A consumer that has ended reads nothing more: the ring may be overwritten.
  producerSpace_ = pipeline_.EndedLocked(Consumer()) ? INT32_MAX : released_ + capacity_;
}

// Rows below end must be complete. Passing the mutex also makes their pixels visible to the
// consumer that sees the new count.
void RowStream::Publish(int32_t end) {
  std::lock_guard<std::mutex> lock(pipeline_.mutex);
  published_ = end;
  changed_.notify_all();
}

void RowStream::WaitForStart(int32_t* width, int32_t* height) {
  std::unique_lock<std::mutex> lock(pipeline_.mutex);
  // Only Start or a cancellation ends this wait, so a producer has to call Start even for an empty
  // picture. If it fails before that, Fail cancels this stage and the wait throws.
  changed_.wait(lock, [&] { return started_ || pipeline_.CancelledLocked(Consumer()); });
  pipeline_.ThrowIfCancelledLocked(Consumer());
  *width = width_;
  *height = height_;
}

int32_t RowStream::WaitForRows(int32_t end) {
  // Clamped, since a request past the last row could never be met. It relies on height_, so
  // WaitForStart comes first.
  end = std::min(end, height_);
  if (consumerRows_ >= end) return consumerRows_;
  std::unique_lock<std::mutex> lock(pipeline_.mutex);
  changed_.wait(lock, [&] { return VisibleLocked() >= end || pipeline_.CancelledLocked(Consumer()); });
  pipeline_.ThrowIfCancelledLocked(Consumer());
  // Keeps everything visible now, not just what was asked for: a request for 20 rows with 48
  // visible returns 48, and requests up to 48 then skip the lock.
  consumerRows_ = VisibleLocked();
  return consumerRows_;
}

void RowStream::WaitForRange(int32_t first, int32_t end, int part) {
  end = std::min(end, height_);
  // Several consumer stages can read parts of one stream; part selects whose cancellation ends the
  // wait.
  const int stage = Consumer() + part;
  std::unique_lock<std::mutex> lock(pipeline_.mutex);
  auto ready = [&] {
    // Example with split 600: rows 500 to 600 need only published_ at 600; rows 590 to 620 need
    // published_ at 600 and bottomPublished_ at 620; rows 700 to 720 need only bottomPublished_ at
    // 720.
    if (end <= split_) return published_ >= end;
    return bottomPublished_ >= end && (first >= split_ || published_ >= split_);
  };
  changed_.wait(lock, [&] { return ready() || pipeline_.CancelledLocked(stage); });
  pipeline_.ThrowIfCancelledLocked(stage);
}

// The consumer promises not to read rows below this number again, because the producer may
// overwrite them at once.
void RowStream::Release(int32_t below) {
  if (capacity_ >= split_) return;  // whole: nothing is overwritten
  std::lock_guard<std::mutex> lock(pipeline_.mutex);
  // The limit only grows; a repeated or lower value changes nothing.
  if (below <= released_) return;
  released_ = below;
  changed_.notify_all();
}

// ---------------------------------------------------------------- ByteStream

struct ByteStream::Impl {
  // libjpeg's managers, each the first member of a plain struct that leads
  // back to this stream.
  struct Destination {
    jpeg_destination_mgr pub{};
    Impl* impl = nullptr;
  } destination;
  // One per consumer, with what only that consumer touches.
  struct Source {
    jpeg_source_mgr pub{};
    Impl* impl = nullptr;
    int index = 0;
    // Tells a stream with no bytes at all, an error, from one that stops early, a warning.
    bool gotAny = false;
    JOCTET eoi[2] = {0xFF, JPEG_EOI};
  };
  jpeg_destination_mgr& dest = destination.pub;
  // A deque, because libjpeg holds pointers to the managers and appending to a deque does not move
  // existing elements.
  std::deque<Source> sources;
  ByteStream* owner = nullptr;
  // Producer: the chunk being filled.
  std::vector<uint8_t> filling;
  // Shared, under the pipeline's mutex: every chunk handed over (the ones
  // all consumers have read emptied), and how many each consumer has read.
  std::deque<std::vector<uint8_t>> chunks;
  std::vector<size_t> read;
  // Number of leading chunks already emptied. The emptied entries stay in the deque, so the
  // indexes in read remain valid.
  size_t freed = 0;
  bool finished = false;
};

namespace {

ByteStream::Impl* DestinationImpl(j_compress_ptr cinfo) {
  // The cast holds only while pub is the first member of Destination; the same goes for Source
  // below.
  return reinterpret_cast<ByteStream::Impl::Destination*>(cinfo->dest)->impl;
}
ByteStream::Impl::Source* SourceOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<ByteStream::Impl::Source*>(cinfo->src);
}

}  // namespace

// libjpeg's callbacks; they reach the stream through Impl::owner and never throw.
struct ByteStreamCallbacks {
  // Collecting: one growing buffer, as the codec's own destination does.
  static bool GrowCollected(j_compress_ptr cinfo, size_t newSize) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    JpegBytes& out = impl->owner->collected_;
    // Computed before the resize, which may move the buffer. Callers set free_in_buffer to 0 first
    // when the whole buffer is in use.
    const size_t used = out.size() - impl->dest.free_in_buffer;
    try {
      out.resize(newSize);
    } catch (const std::exception&) {
      return false;
    }
    impl->dest.next_output_byte = out.data() + used;
    impl->dest.free_in_buffer = out.size() - used;
    return true;
  }

  static bool NewChunk(ByteStream::Impl* impl) {
    try {
      impl->filling.resize(kChunkBytes);
    } catch (const std::exception&) {
      return false;
    }
    impl->dest.next_output_byte = impl->filling.data();
    impl->dest.free_in_buffer = impl->filling.size();
    return true;
  }

  // Hands the filled part of the chunk to the consumer.
  static void Hand(ByteStream::Impl* impl, bool last) {
    // Cuts the unused tail: 65536 bytes with 1536 free leave 64000.
    impl->filling.resize(impl->filling.size() - impl->dest.free_in_buffer);
    Pipeline& pipeline = impl->owner->pipeline_;
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    impl->owner->total_ += impl->filling.size();
    // An empty chunk is not queued, since the decoder would be handed a buffer of zero bytes.
    if (!impl->filling.empty()) impl->chunks.push_back(std::move(impl->filling));
    impl->filling = std::vector<uint8_t>();
    // Set under the same lock as the last chunk, so a consumer cannot see the end without that
    // chunk.
    impl->finished = last;
    impl->owner->changed_.notify_all();
  }

  static void InitDestination(j_compress_ptr cinfo) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    bool ok = false;
    if (impl->owner->collect_) {
      impl->owner->collected_.clear();
      impl->dest.free_in_buffer = 0;
      ok = GrowCollected(cinfo, 256 * 1024);
    } else {
      ok = NewChunk(impl);
    }
    // The helpers report failure by return value, so their try blocks are already left when
    // FailWith is called.
    if (!ok) FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
  }

  static boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    bool ok = false;
    if (impl->owner->collect_) {
      // libjpeg calls this when the buffer is full and expects all of it to be taken, whatever
      // free_in_buffer says. Doubling from 256 KiB keeps the number of copies low.
      impl->dest.free_in_buffer = 0;
      ok = GrowCollected(cinfo, impl->owner->collected_.size() * 2);
    } else {
      impl->dest.free_in_buffer = 0;
      Hand(impl, false);
      ok = NewChunk(impl);
    }
    if (!ok) FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
    return TRUE;
  }

  static void TermDestination(j_compress_ptr cinfo) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    if (impl->owner->collect_) {
      JpegBytes& out = impl->owner->collected_;
      // Here free_in_buffer does count, as the part after the last byte written.
      out.resize(out.size() - impl->dest.free_in_buffer);
      impl->owner->total_ = out.size();
    } else {
      Hand(impl, true);
    }
  }

  enum class Next { Chunk, End, Cancelled };

  // Waits for the consumer's next chunk; the lock is gone before the caller
  // can jump. The chunk it had read is done with.
  static Next WaitForChunk(ByteStream::Impl::Source* source, const uint8_t** data, size_t* size) {
    ByteStream::Impl* impl = source->impl;
    Pipeline& pipeline = impl->owner->pipeline_;
    const int consumer = impl->owner->producer_ + 1 + source->index;
    std::vector<uint8_t> done;  // freed outside the lock
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    size_t& read = impl->read[size_t(source->index)];
    // Another consumer may still read the last chunk it was handed.
    const size_t handed = *std::min_element(impl->read.begin(), impl->read.end());
    // At most one chunk is emptied per call, and the last one handed to the slowest consumer
    // stays. With read counts 3 and 5, chunks 0 and 1 may go while chunk 2 is kept.
    if (impl->freed + 1 < handed) done = std::move(impl->chunks[impl->freed++]);
    impl->owner->changed_.wait(lock, [&] {
      return impl->chunks.size() > read || impl->finished || pipeline.CancelledLocked(consumer);
    });
    // Checked before the data, so a cancelled consumer stops even if chunks are left.
    if (pipeline.CancelledLocked(consumer)) return Next::Cancelled;
    if (impl->chunks.size() <= read) return Next::End;
    // The deque never moves its elements, and a chunk is emptied only once
    // every consumer has asked for the one after it.
    *data = impl->chunks[read].data();
    *size = impl->chunks[read].size();
    ++read;
    return Next::Chunk;
  }

  static void InitSource(j_decompress_ptr) {}

  // As jpeg_mem_src behaves: no bytes at all is JERR_INPUT_EMPTY, and the end
  // of the data reads as an end-of-image marker after a warning.
  static boolean FillInputBuffer(j_decompress_ptr cinfo) {
    ByteStream::Impl::Source* source = SourceOf(cinfo);
    const uint8_t* data = nullptr;
    size_t size = 0;
    const Next next = WaitForChunk(source, &data, &size);
    // The resulting error is not reported: Fail ignores errors of a stage that is already
    // cancelled.
    if (next == Next::Cancelled) FailWith(reinterpret_cast<j_common_ptr>(cinfo), "Cancelled");
    if (next == Next::End) {
      if (!source->gotAny) ERREXIT(cinfo, JERR_INPUT_EMPTY);
      WARNMS(cinfo, JWRN_JPEG_EOF);
      // The made-up marker lets the decoder finish with the data it has. Later calls supply it
      // again.
      source->pub.next_input_byte = source->eoi;
      source->pub.bytes_in_buffer = 2;
      return TRUE;
    }
    source->gotAny = true;
    source->pub.next_input_byte = data;
    source->pub.bytes_in_buffer = size;
    return TRUE;
  }

  static void SkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    // A skip may span chunks: 100 bytes with 30 buffered uses those up and goes on with 70. Past
    // the end each refill brings two marker bytes, so the loop still ends.
    while (count > long(src->bytes_in_buffer)) {
      count -= long(src->bytes_in_buffer);
      (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += size_t(count);
    src->bytes_in_buffer -= size_t(count);
  }

  static void TermSource(j_decompress_ptr) {}
};

// Links the managers back to the heap-allocated Impl. Codecs keep these raw pointers, so the
// stream must outlive their use. A consumer count below 1 is treated as 1.
ByteStream::ByteStream(Pipeline& pipeline, int producer, bool collect, int consumers)
    : impl_(std::make_unique<Impl>()), pipeline_(pipeline), producer_(producer), collect_(collect) {
  pipeline.Watch(&changed_);
  impl_->owner = this;
  impl_->destination.impl = impl_.get();
  impl_->dest.init_destination = ByteStreamCallbacks::InitDestination;
  impl_->dest.empty_output_buffer = ByteStreamCallbacks::EmptyOutputBuffer;
  impl_->dest.term_destination = ByteStreamCallbacks::TermDestination;
  impl_->read.assign(size_t(std::max(1, consumers)), 0);
  for (int c = 0; c < std::max(1, consumers); ++c) {
    impl_->sources.emplace_back();
    Impl::Source& source = impl_->sources.back();
    source.impl = impl_.get();
    source.index = c;
    source.pub.init_source = ByteStreamCallbacks::InitSource;
    source.pub.fill_input_buffer = ByteStreamCallbacks::FillInputBuffer;
    source.pub.skip_input_data = ByteStreamCallbacks::SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = ByteStreamCallbacks::TermSource;
  }
}

ByteStream::~ByteStream() = default;

jpeg_destination_mgr* ByteStream::Destination() { return &impl_->dest; }
// Consumers count from 0, and number c belongs to stage producer_ + 1 + c; each needs its own
// manager because read positions differ.
jpeg_source_mgr* ByteStream::Source(int consumer) { return &impl_->sources[size_t(consumer)].pub; }

// Ends the stream for a producer that runs no encoder. A consumer that has received nothing then
// gets JERR_INPUT_EMPTY instead of waiting on.
void ByteStream::FinishEmpty() {
  std::lock_guard<std::mutex> lock(pipeline_.mutex);
  impl_->finished = true;
  changed_.notify_all();
}
