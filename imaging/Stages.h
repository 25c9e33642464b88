// The stages of the image pipeline (Pipeline.h): decode, stretch and encode
// over libjpeg's scanline interfaces, with the codec's own settings and
// checks (CodecSteps.h). They are the codec's only libjpeg decoder and
// encoder: the whole-picture operations (Codec.cpp, Thumbnail.cpp) run them
// one after another on the calling thread, the previews and CompressFile
// stream through them. Each Add* adds one stage with the streams it reads
// and writes. Internal to the image pipeline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "imaging/Pipeline.h"

// Where a decoding stage reads: a whole file's bytes in memory (which must
// outlive the run), or the bytes of the encoding stage before it as they
// come.
struct DecodeInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ByteStream* stream = nullptr;
};

// What a decode tells beside its rows; every pointer may be null. progressive
// and metadata (kept only when asked for) are written before out starts, so
// the stages after it may read them once they have its size; damaged
// (libjpeg warned of damaged data, DecodeBounds.h) when the stage ends.
struct DecodeFacts {
  bool* progressive = nullptr;
  JpegMetadata* metadata = nullptr;
  bool* damaged = nullptr;
  // With fit, decoded at the reduced DCT scale ThumbnailScaleDenominator
  // gives for a box of fitWidth x fitHeight; else at full size.
  bool fit = false;
  int32_t fitWidth = 0, fitHeight = 0;
};
// With split, on machines with cores to spare (HalveDecodes), a
// single-scan colour picture is decoded by several stages at once, each
// reading the same bytes and writing its own rows of out, skipping the
// others' (entropy decoding only): a picture out holds whole in two parts,
// the second taking the rows below three fifths; a ring in bands of a few
// MCU rows, taken in turn, the ring holding one band of each part. The
// rows, progressive, metadata and damaged are those of one decoder. Returns
// the first stage's number.
int AddDecodeStage(Pipeline& pipeline, DecodeInput input, DecodeFacts facts, RowStream& out, bool split = false);
// Whether decodes are split on this machine: it has cores to spare.
bool HalveDecodes();

struct FrameLayout;  // DecodeBounds.h
// Encodes the rows of in. *progressive and *metadata (null: baseline, none)
// are read once in has started. An empty picture gives zero bytes. *layout
// (when given) receives the frame as the encoder laid it out, for the work
// estimate of the bytes (DecodeBounds.h); untouched for an empty picture.
int AddEncodeStage(Pipeline& pipeline, RowStream& in, uint8_t quality, const bool* progressive,
                   const JpegMetadata* metadata, ByteStream& out, FrameLayout* layout = nullptr);

// Stretches the rows of in to ScaledLength(width, percentage) x
// ScaledLength(height, percentage) as StretchBitmap does, holding only the
// source rows the next output row needs (the ring of in is sized for that
// window). An empty target reads its input to the end and starts out empty.
int AddStretchStage(Pipeline& pipeline, RowStream& in, int percentage, RowStream& out);
