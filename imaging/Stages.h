// The stages of the streaming pipeline (Pipeline.h): decode, stretch and
// encode over libjpeg's scanline interfaces, with the codec's own settings
// and checks (CodecSteps.h), so that a streamed picture is byte for byte
// and pixel for pixel the one the whole-picture operations make. Each is the
// body of one stage of a Pipeline. Internal to the image pipeline.
#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>

#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "imaging/Pipeline.h"

// Where a decoding stage reads: a whole file's bytes in memory, or the bytes
// of the encoding stage before it as they come.
struct DecodeInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ByteStream* stream = nullptr;
  int consumer = 0;  // which of the stream's consumers
};

// Decodes into out at full size. progressive and metadata (either may be
// null) are written before out starts, so the stages after it may read them
// once they have its size.
//
// Into a stream with two producers (RowStream::EnableSplit), part 0 decodes
// the rows above a split row and part 1, on the next stage, the rest: it
// reads the same data, skips the rows above (jpeg_skip_scanlines: entropy
// decoding only) and decodes the others exactly as one decoder would. Only
// a single-scan colour file on the pipeline's threads is split; otherwise
// part 0 decodes everything and part 1 nothing. Part 1 finishes the
// decompression, so an error at the end of the data is still raised.
void DecodeStage(Pipeline& pipeline, DecodeInput input, RowStream& out, bool* progressive,
                 JpegMetadata* metadata, int part = 0, std::atomic<bool>* damaged = nullptr);

// Whether decodes are split in two on this machine: it has cores to spare.
bool SplitDecodes();

// Encodes the rows of in. progressive and metadata (null: baseline, none)
// are read once in has started.
void EncodeStage(RowStream& in, uint8_t quality, const bool* progressive,
                 const JpegMetadata* metadata, ByteStream& out);

// Stretches the rows of in to ScaledLength(width, percentage) x
// ScaledLength(height, percentage) as StretchBitmap would, holding only the
// source rows the next output row needs. An empty target reads its input
// to the end and starts out empty. From a split decode into a split out,
// part 0 makes the rows whose sources lie above the decode's split and part
// 1, on the next stage, the rest, each as its source rows come.
void StretchStage(RowStream& in, int percentage, RowStream& out, int part = 0);
