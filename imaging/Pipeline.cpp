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

std::atomic<int> coresOverride{0};
std::atomic<int> threadsGranted{-1};

thread_local int currentStage = -1;

// Bytes handed from an encoder to a decoder at a time: small enough that the
// decoder starts early, large enough that the hand-offs cost nothing.
constexpr size_t kChunkBytes = 64 * 1024;

// Made while memory is plentiful, so that reporting a shortage of it needs
// none (making it then could throw std::bad_alloc out of a thread).
const std::exception_ptr kOutOfMemoryError = std::make_exception_ptr(ImagingError(kOutOfMemoryMessage));

}  // namespace

void OverrideUsableCoresForTesting(int cores) { coresOverride = cores; }
void RefuseThreadsForTesting(int granted) { threadsGranted = granted; }

int UsableCoresOfSystem();  // Cores_<platform>.cpp

int UsableCores() {
  const int forced = coresOverride.load();
  return forced > 0 ? forced : std::max(1, UsableCoresOfSystem());
}

// ------------------------------------------------------------------ Pipeline

Pipeline::Pipeline() = default;

int Pipeline::Add(Body body, std::initializer_list<Stream*> reads, std::initializer_list<Stream*> writes) {
  const int stage = int(bodies_.size());
  bodies_.push_back(std::move(body));
  for (Stream* stream : reads) stream->readers_.push_back(stage);
  (void)writes;  // a writer is known by the rows it publishes; it waits as the stage that runs it
  return stage;
}

int Pipeline::CurrentStage() { return currentStage; }

bool Pipeline::CancelledLocked(int stage) const {
  // A stage number outside the run counts as not cancelled.
  return stage >= 0 && size_t(stage) < cancelled_.size() && cancelled_[size_t(stage)];
}

bool Pipeline::EndedLocked(int stage) const {
  return size_t(stage) >= ended_.size() || ended_[size_t(stage)];
}

void Pipeline::Fail(size_t index, std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_[index]) return;  // an earlier stage failed first: its error counts
    errors_[index] = std::move(error);
    for (size_t j = index + 1; j < cancelled_.size(); ++j) cancelled_[j] = 1;
    changed_.notify_all();
  }
  for (const auto& hook : failureHooks_) hook(int(index));
}

void Pipeline::RunStage(size_t index) {
  bool skip = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    skip = cancelled_[index] != 0;
  }
  if (!skip) {
    const int outer = currentStage;
    currentStage = int(index);
    // The handlers only take the error; it is recorded after them, so that
    // nothing runs inside a handler that could itself fail.
    std::exception_ptr error;
    try {
      bodies_[index]();
    } catch (const PipelineCancelled&) {
    } catch (const std::bad_alloc&) {
      error = kOutOfMemoryError;
    } catch (...) {
      error = std::current_exception();
    }
    currentStage = outer;
    if (error) Fail(index, std::move(error));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_[index] = 1;
  changed_.notify_all();
}

void Pipeline::Run() {
  const size_t n = bodies_.size();
  cancelled_.assign(n, 0);
  ended_.assign(n, 0);
  errors_.assign(n, nullptr);
  failedStage_ = -1;
  error_ = nullptr;
  threaded_ = n > 1 && UsableCores() > 1;
  if (threaded_) {
    // Every thread is made before any stage starts, so that a thread the
    // system refuses sends the whole run to the calling thread instead.
    bool go = false, abandon = false;
    std::vector<std::thread> threads;
    try {
      threads.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        const int granted = threadsGranted.load();
        if (granted >= 0 && i >= size_t(granted))
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        threads.emplace_back([this, i, &go, &abandon] {
          {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return go; });
            if (abandon) return;
          }
          RunStage(i);
        });
      }
    } catch (const std::exception&) {  // std::system_error, or the vector's bad_alloc
      abandon = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      go = true;
      changed_.notify_all();
    }
    for (auto& thread : threads) thread.join();
    if (abandon) {
      threaded_ = false;
      std::fill(ended_.begin(), ended_.end(), char(0));
    }
  }
  if (!threaded_)
    for (size_t i = 0; i < n; ++i) RunStage(i);
  for (size_t i = 0; i < n; ++i) {
    if (errors_[i]) {
      failedStage_ = int(i);
      error_ = errors_[i];
      break;
    }
  }
}

// ----------------------------------------------------------------- RowStream

RowStream::RowStream(Pipeline& pipeline, Keep keep) : Stream(pipeline), keep_(keep) {}

RowStream::RowStream(Pipeline& pipeline, const Bitmap& picture)
    : Stream(pipeline), keep_(Keep::Whole), external_(&picture) {
  width_ = picture.width;
  height_ = picture.height;
  stride_ = size_t(std::max(0, width_)) * 3;
  capacity_ = std::max(1, height_);
  base_ = const_cast<uint8_t*>(picture.pixels.data());  // read only: this stream has no writer
  started_ = true;
  published_.emplace_back(0, height_);
  readerEnd_ = height_;
}

int32_t RowStream::RingRows(int32_t height) const {
  const int32_t window = window_ ? window_(height) : kStreamBandRows;
  return std::max(kMinRingRows, window + writerRows_);
}

bool RowStream::HoldsWhole(int32_t height) const {
  return keep_ == Keep::Whole || !pipeline_.Threaded() || height <= RingRows(height);
}

void RowStream::Start(int32_t width, int32_t height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const int32_t ringRows = RingRows(height);
  const bool whole = HoldsWhole(height);
  try {
    picture_ = Bitmap::Uninitialised(width, whole ? height : ringRows);
    published_.reserve(16);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  width_ = width;
  height_ = height;
  capacity_ = std::max(1, whole ? height : ringRows);
  stride_ = size_t(width) * 3;
  base_ = picture_.pixels.data();
  writerSpace_.store(whole ? INT32_MAX : capacity_, std::memory_order_relaxed);
  auto lock = pipeline_.Lock();
  started_ = true;
  pipeline_.NotifyLocked();
}

uint8_t* RowStream::Row(int32_t y) { return base_ + size_t(y % capacity_) * stride_; }

void RowStream::WaitForSpace(int32_t end) {
  // Raised under the lock after the reader released the rows below it.
  if (end <= writerSpace_.load(std::memory_order_acquire)) return;
  auto lock = pipeline_.Lock();
  auto readerEnded = [&] {
    return std::all_of(readers_.begin(), readers_.end(), [&](int stage) { return pipeline_.EndedLocked(stage); });
  };
  pipeline_.WaitLocked(lock, [&] { return released_ + capacity_ >= end || readerEnded(); });
  // A reader that has ended reads nothing more: the ring may be overwritten.
  const int32_t space = readerEnded() ? INT32_MAX : released_ + capacity_;
  if (space > writerSpace_.load(std::memory_order_relaxed)) writerSpace_.store(space, std::memory_order_release);
}

void RowStream::Publish(int32_t first, int32_t end) {
  if (end <= first) return;
  auto lock = pipeline_.Lock();
  // Insert [first, end) and merge it with the ranges it touches; with one
  // writer there is only ever one range.
  auto at = std::lower_bound(published_.begin(), published_.end(), std::make_pair(first, first));
  if (at != published_.begin() && std::prev(at)->second >= first) --at;
  auto last = at;
  int32_t low = first, high = end;
  while (last != published_.end() && last->first <= high) {
    low = std::min(low, last->first);
    high = std::max(high, last->second);
    ++last;
  }
  at = published_.erase(at, last);
  published_.insert(at, {low, high});  // reserved at Start: a few ranges for each writer
  pipeline_.NotifyLocked();
}

int32_t RowStream::PublishedFromLocked(int32_t first) const {
  for (const auto& range : published_)
    if (range.first <= first && first < range.second) return range.second;
  return first;
}

void RowStream::WaitForStart(int32_t* width, int32_t* height) {
  auto lock = pipeline_.Lock();
  pipeline_.WaitLocked(lock, [&] { return started_; });
  *width = width_;
  *height = height_;
}

int32_t RowStream::WaitForRows(int32_t first, int32_t end) {
  end = std::min(end, height_);
  if (first >= end) return std::max(first, end);
  if (readerFirst_ <= first && end <= readerEnd_) return readerEnd_;
  auto lock = pipeline_.Lock();
  pipeline_.WaitLocked(lock, [&] { return PublishedFromLocked(first) >= end; });
  readerFirst_ = first;
  readerEnd_ = PublishedFromLocked(first);
  return readerEnd_;
}

void RowStream::Release(int32_t below) {
  if (capacity_ >= height_) return;  // whole: nothing is overwritten
  auto lock = pipeline_.Lock();
  if (below <= released_) return;
  released_ = below;
  pipeline_.NotifyLocked();
}

// ---------------------------------------------------------------- ByteStream

struct ByteStream::Impl {
  // libjpeg's managers, each the first member of a plain struct that leads
  // back to this stream.
  struct Destination {
    jpeg_destination_mgr pub{};
    Impl* impl = nullptr;
  } destination;
  // One per reader, with what only that reader touches.
  struct Source {
    jpeg_source_mgr pub{};
    Impl* impl = nullptr;
    size_t index = 0;
    // Tells a stream with no bytes at all, an error, from one that stops early, a warning.
    bool gotAny = false;
    JOCTET eoi[2] = {0xFF, JPEG_EOI};
  };
  jpeg_destination_mgr& dest = destination.pub;
  std::deque<Source> sources;  // a deque never moves what it holds
  ByteStream* owner = nullptr;
  // Writer: the chunk being filled.
  std::vector<uint8_t> filling;
  // Under the pipeline's lock: every chunk handed over (those all readers
  // have read emptied), and how many each reader has asked for.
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

// libjpeg's callbacks; they reach the stream through Impl::owner and never
// throw. A callback that fails leaves every handler before it jumps
// (FailWith): a longjmp out of a catch block would never end the handler.
struct ByteStreamCallbacks {
  // Collecting: one growing buffer.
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

  // Hands the filled part of the chunk to the reader.
  static bool Hand(ByteStream::Impl* impl, bool last) {
    impl->filling.resize(impl->filling.size() - impl->dest.free_in_buffer);
    Pipeline& pipeline = impl->owner->pipeline_;
    auto lock = pipeline.Lock();
    impl->owner->total_ += impl->filling.size();
    if (!impl->filling.empty()) {
      try {
        impl->chunks.push_back(std::move(impl->filling));
      } catch (const std::exception&) {
        return false;
      }
    }
    impl->filling = std::vector<uint8_t>();
    impl->finished = last;
    pipeline.NotifyLocked();
    return true;
  }

  static void InitDestination(j_compress_ptr cinfo) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    bool ok = false;
    if (impl->owner->collect_) {
      impl->owner->collected_.clear();
      impl->dest.free_in_buffer = 0;
      const size_t initial = impl->owner->initialBytes_;
      ok = GrowCollected(cinfo, initial > 0 ? initial
                                            : std::max<size_t>(16384, size_t(cinfo->image_width) * cinfo->image_height / 4));
    } else {
      ok = NewChunk(impl);
    }
    if (!ok) FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
  }

  static boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    // libjpeg calls this only with the buffer full.
    impl->dest.free_in_buffer = 0;
    const bool ok = impl->owner->collect_ ? GrowCollected(cinfo, impl->owner->collected_.size() * 2)
                                          : Hand(impl, false) && NewChunk(impl);
    if (!ok) FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
    return TRUE;
  }

  static void TermDestination(j_compress_ptr cinfo) {
    ByteStream::Impl* impl = DestinationImpl(cinfo);
    if (impl->owner->collect_) {
      JpegBytes& out = impl->owner->collected_;
      out.resize(out.size() - impl->dest.free_in_buffer);
      impl->owner->total_ = out.size();
    } else if (!Hand(impl, true)) {
      FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
    }
  }

  enum class Next { Chunk, End, Cancelled };

  // Waits for the reader's next chunk; the lock is gone before the caller
  // can jump. The chunk it had read is done with.
  static Next WaitForChunk(ByteStream::Impl::Source* source, const uint8_t** data, size_t* size) {
    ByteStream::Impl* impl = source->impl;
    Pipeline& pipeline = impl->owner->pipeline_;
    std::vector<uint8_t> done;  // freed outside the lock
    auto lock = pipeline.Lock();
    size_t& read = impl->read[source->index];
    // Another reader may still read the last chunk it was handed.
    const size_t handed = *std::min_element(impl->read.begin(), impl->read.end());
    if (impl->freed + 1 < handed) done = std::move(impl->chunks[impl->freed++]);
    try {
      pipeline.WaitLocked(lock, [&] { return impl->chunks.size() > read || impl->finished; });
    } catch (const PipelineCancelled&) {
      return Next::Cancelled;
    }
    if (impl->chunks.size() <= read) return Next::End;
    // The deque never moves its elements, and a chunk is emptied only once
    // every reader has asked for the one after it.
    *data = impl->chunks[read].data();
    *size = impl->chunks[read].size();
    ++read;
    return Next::Chunk;
  }

  static void InitSource(j_decompress_ptr) {}

  // As jpeg_mem_src behaves: no bytes at all is JERR_INPUT_EMPTY, and the end
  // of the data reads as an end-of-image marker after a warning. A cancelled
  // reader leaves by the error exit.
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

ByteStream::ByteStream(Pipeline& pipeline, Use use, size_t initialBytes)
    : Stream(pipeline), impl_(std::make_unique<Impl>()), collect_(use == Use::Collect), initialBytes_(initialBytes) {
  impl_->owner = this;
  impl_->destination.impl = impl_.get();
  impl_->dest.init_destination = ByteStreamCallbacks::InitDestination;
  impl_->dest.empty_output_buffer = ByteStreamCallbacks::EmptyOutputBuffer;
  impl_->dest.term_destination = ByteStreamCallbacks::TermDestination;
}

int ByteStream::NewReader() {
  Impl::Source& source = impl_->sources.emplace_back();
  source.impl = impl_.get();
  source.index = impl_->sources.size() - 1;
  source.pub.init_source = ByteStreamCallbacks::InitSource;
  source.pub.fill_input_buffer = ByteStreamCallbacks::FillInputBuffer;
  source.pub.skip_input_data = ByteStreamCallbacks::SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = ByteStreamCallbacks::TermSource;
  impl_->read.push_back(0);
  return int(source.index);
}

ByteStream::~ByteStream() = default;

jpeg_destination_mgr* ByteStream::Destination() { return &impl_->dest; }
jpeg_source_mgr* ByteStream::Source(int reader) { return &impl_->sources[size_t(reader)].pub; }

void ByteStream::FinishEmpty() {
  auto lock = pipeline_.Lock();
  impl_->finished = true;
  pipeline_.NotifyLocked();
}
