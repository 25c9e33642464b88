// JPEG encoding and decoding over libjpeg (API 62).
//
// Each operation keeps its libjpeg object in one state struct owned by the
// function that calls setjmp. libjpeg's error exit longjmps back there; the
// function then throws, and the state's destructor destroys the object. No
// C++ exception ever crosses a libjpeg frame: a callback that can fail (the
// growing destination) records a message and longjmps.
// Objects with destructors that are alive across a longjmp live in the state
// struct, which is constructed before setjmp.

#include "imaging/Imaging.h"
#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"
#include "imaging/Metadata.h"
#include "imaging/MetadataCodec.h"
#include "imaging/WriteFailure.h"

#include "fileio/ErrorText.h"
#include "fileio/File.h"
#include "imaging/JpegJump.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

const char* const kOutOfMemoryMessage = "Out of memory while expanding memory stream";

namespace {

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void DiscardMessage(j_common_ptr) {}
void DiscardEmit(j_common_ptr, int) {}

}  // namespace

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* text) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

jpeg_error_mgr* InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = DiscardMessage;
  err.pub.emit_message = DiscardEmit;
  return &err.pub;
}

ImagingError ErrorOf(const ErrorManager& err) {
  if (err.message[0] != '\0') return ImagingError(std::string(err.message));
  FailureDetail detail;
  detail.jpegCode = err.pub.msg_code;
  return ImagingError(detail);
}

namespace {

// ---------------------------------------------------------------------------
// Encoding

// Destination that writes straight into the result vector, doubling it when
// full; the vector is cut to the written length at the end.
struct VectorDestination {
  jpeg_destination_mgr pub{};
  JpegBytes* out = nullptr;
  size_t initialSize = 0;
};

void GrowDestination(j_compress_ptr cinfo, size_t newSize) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = dest->out->size() - dest->pub.free_in_buffer;
  try {
    dest->out->resize(newSize);
  } catch (const std::exception&) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
  }
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->clear();
  dest->pub.free_in_buffer = 0;
  GrowDestination(cinfo, dest->initialSize);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // libjpeg calls this only with the buffer full (free_in_buffer == 0).
  dest->pub.free_in_buffer = 0;
  GrowDestination(cinfo, dest->out->size() * 2);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

struct EncodeState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  VectorDestination dest;
  std::vector<JSAMPROW> rows;
  MetadataMarkers markers;
  JpegBytes out;
  bool created = false;
  ~EncodeState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

JpegBytes Encode(const Bitmap& bitmap, uint8_t quality, bool progressive, const JpegMetadata* metadata) {
  if (bitmap.empty()) return {};
  const size_t stride = size_t(bitmap.width) * 3;
  if (bitmap.pixels.size() < stride * size_t(bitmap.height))
    throw ImagingError("Bitmap holds fewer pixels than its size");

  EncodeState state;
  // Everything that allocates is prepared before libjpeg is started.
  try {
    state.rows.resize(size_t(bitmap.height));
    if (metadata) state.markers = BuildMetadataMarkers(*metadata);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  // JSAMPROW is not const, but the compressor only reads the rows.
  auto* base = const_cast<uint8_t*>(bitmap.pixels.data());
  for (int32_t y = 0; y < bitmap.height; ++y) state.rows[size_t(y)] = base + size_t(y) * stride;

  // A quarter byte per pixel holds most photos at usual qualities; the
  // buffer doubles when short.
  state.dest.out = &state.out;
  state.dest.initialSize = std::max<size_t>(16384, size_t(bitmap.width) * size_t(bitmap.height) / 4);
  state.dest.pub.init_destination = InitDestination;
  state.dest.pub.empty_output_buffer = EmptyOutputBuffer;
  state.dest.pub.term_destination = TermDestination;

  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);

  jpeg_create_compress(&state.cinfo);
  state.created = true;
  state.cinfo.dest = &state.dest.pub;
  SetUpEncoder(&state.cinfo, bitmap.width, bitmap.height, quality, progressive);

  jpeg_start_compress(&state.cinfo, TRUE);
  WriteMetadataMarkers(&state.cinfo, state.markers);
  while (state.cinfo.next_scanline < state.cinfo.image_height) {
    const JDIMENSION done = state.cinfo.next_scanline;
    jpeg_write_scanlines(&state.cinfo, state.rows.data() + done, state.cinfo.image_height - done);
  }
  jpeg_finish_compress(&state.cinfo);
  return std::move(state.out);
}

// ---------------------------------------------------------------------------
// Decoding

struct DecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  std::vector<uint8_t*> rows;
  Bitmap bitmap;
  bool created = false;
  ~DecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Turns the rows of a four-component file (libjpeg gives CMYK, converting
// YCCK itself) into RGB. Adobe writers store the channels inverted.
void CmykRowsToRgb(JSAMPARRAY cmyk, JDIMENSION count, uint8_t* const* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION r = 0; r < count; ++r) {
    const JSAMPLE* in = cmyk[r];
    uint8_t* out = rgb[r];
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
      unsigned c = in[0], m = in[1], y = in[2], k = in[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[0] = uint8_t((c * k + 127) / 255);
      out[1] = uint8_t((m * k + 127) / 255);
      out[2] = uint8_t((y * k + 127) / 255);
    }
  }
}

// Expands the palette indices that fill the last third of each row into
// gray RGB in place; pixel i reads its index before anything writes there.
void GrayIndicesToRgb(uint8_t* row, JDIMENSION width, const JSAMPLE* grayMap) {
  const uint8_t* index = row + size_t(width) * 2;
  for (JDIMENSION x = 0; x < width; ++x) {
    const uint8_t level = grayMap[index[x]];
    row[3 * size_t(x)] = level;
    row[3 * size_t(x) + 1] = level;
    row[3 * size_t(x) + 2] = level;
  }
}


ImagingError FileFailure(const char* action, const std::filesystem::path& path, const FileError& error) {
  FailureDetail detail;
  detail.action = action;
  detail.path = AbsoluteText(path);
  detail.reason = error.Reason();
  return ImagingError(detail);
}

}  // namespace

// ---------------------------------------------------------------------------
// Steps shared with the streaming stages (CodecSteps.h)

Bitmap Decode(const uint8_t* data, size_t size, bool* progressive, JpegMetadata* metadata, bool* damaged,
              const FitBox* fit) {
  DecodeState state;
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);

  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  ArmDecompressor(state.cinfo, state.bounds, data, size, metadata != nullptr);
  jpeg_mem_src(&state.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&state.cinfo, TRUE);
  // Refused before libjpeg or we allocate anything picture-sized.
  CheckDecodeHeader(state.cinfo, state.bounds);

  if (progressive) *progressive = jpeg_has_multiple_scans(&state.cinfo) != 0;
  if (metadata) *metadata = MetadataOf(state.bounds.kept);

  const unsigned denom =
      fit ? ThumbnailScaleDenominator(state.cinfo.image_width, state.cinfo.image_height, fit->width, fit->height) : 1;
  RowFormat format = ApplyDecodeSettings(&state.cinfo, denom);
  jpeg_start_decompress(&state.cinfo);
  NoteMissingScans(state.cinfo, state.bounds);
  StartRows(&state.cinfo, &format);
  const JDIMENSION width = state.cinfo.output_width;
  const JDIMENSION height = state.cinfo.output_height;
  try {
    state.bitmap = Bitmap::Uninitialised(int32_t(width), int32_t(height));
    state.rows.resize(height);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  const size_t stride = size_t(width) * 3;
  for (JDIMENSION y = 0; y < height; ++y) state.rows[y] = state.bitmap.pixels.data() + size_t(y) * stride;
  while (state.cinfo.output_scanline < height) {
    const JDIMENSION first = state.cinfo.output_scanline;
    ReadRgbRows(&state.cinfo, format, state.rows.data() + first, height - first);
  }
  jpeg_finish_decompress(&state.cinfo);
  if (damaged) *damaged = state.bounds.dataWarnings > 0;
  return std::move(state.bitmap);
}

RowFormat ApplyDecodeSettings(jpeg_decompress_struct* cinfo, unsigned scaleDenom) {
  RowFormat format;
  cinfo->scale_num = 1;
  cinfo->scale_denom = scaleDenom;
  cinfo->dct_method = JDCT_FLOAT;
  cinfo->do_fancy_upsampling = TRUE;
  cinfo->do_block_smoothing = TRUE;
  cinfo->buffered_image = FALSE;
  format.gray = cinfo->out_color_space == JCS_GRAYSCALE;
  format.fourChannels =
      cinfo->num_components == 4 && (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK);
  if (format.gray) {
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 236;
    cinfo->dither_mode = JDITHER_FS;
  } else if (format.fourChannels) {
    cinfo->out_color_space = JCS_CMYK;
  } else if (cinfo->num_components != 3) {
    // Two or five components have no RGB meaning: libjpeg refuses the
    // conversion with its own error code.
    cinfo->out_color_space = JCS_RGB;
  }
  return format;
}

void StartRows(jpeg_decompress_struct* cinfo, RowFormat* format) {
  if (!format->fourChannels) return;
  format->inverted = cinfo->saw_Adobe_marker != 0;
  format->band = JDIMENSION(cinfo->rec_outbuf_height);
  format->scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                cinfo->output_width * 4, format->band);
}

JDIMENSION ReadRgbRows(jpeg_decompress_struct* cinfo, const RowFormat& format, uint8_t* const* rows,
                       JDIMENSION maxRows) {
  const JDIMENSION width = cinfo->output_width;
  if (format.fourChannels) {
    const JDIMENSION got = jpeg_read_scanlines(cinfo, format.scratch, std::min(format.band, maxRows));
    CmykRowsToRgb(format.scratch, got, rows, width, format.inverted);
    return got;
  }
  if (format.gray) {
    // The indices land in the last third of the row and expand in place.
    JSAMPROW indices = rows[0] + size_t(width) * 2;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, &indices, 1);
    if (got == 1) GrayIndicesToRgb(rows[0], width, cinfo->colormap[0]);
    return got;
  }
  // JSAMPROW and uint8_t* are the same type with 8-bit samples.
  return jpeg_read_scanlines(cinfo, const_cast<JSAMPARRAY>(rows), maxRows);
}

void SetUpEncoder(jpeg_compress_struct* cinfo, int32_t width, int32_t height, uint8_t quality, bool progressive) {
  cinfo->image_width = JDIMENSION(width);
  cinfo->image_height = JDIMENSION(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->dct_method = JDCT_FLOAT;
  if (progressive) jpeg_simple_progression(cinfo);
}

MetadataMarkers BuildMetadataMarkers(const JpegMetadata& metadata) {
  MetadataMarkers built;
  std::vector<uint8_t> exif = BuildOrientationExif(metadata.orientation);
  if (!exif.empty()) {
    built.markers.push_back(std::move(exif));
    built.exifMarkers = 1;
  }
  for (auto& chunk : BuildIccChunks(metadata.iccProfile)) built.markers.push_back(std::move(chunk));
  return built;
}

void WriteMetadataMarkers(jpeg_compress_struct* cinfo, const MetadataMarkers& markers) {
  for (size_t i = 0; i < markers.markers.size(); ++i) {
    const int code = int(i) < markers.exifMarkers ? JPEG_APP0 + 1 : JPEG_APP0 + 2;
    jpeg_write_marker(cinfo, code, markers.markers[i].data(), unsigned(markers.markers[i].size()));
  }
}

FileBytes ReadWholeFile(const std::filesystem::path& path, FileIdentity* identity) {
  File file;
  uint64_t size = 0;
  try {
    file = File::OpenForReading(path);
    size = file.Size();
    if (identity) *identity = file.Identity();
  } catch (const FileError& e) {
    throw FileFailure("Cannot open file", path, e);
  }
  try {
    return ReadPicture(file, size);
  } catch (const FileError& e) {
    // The system refused a read (an I/O error): its reason, about the photo.
    throw FileFailure("Cannot read file", path, e);
  }
}

JpegMetadata MetadataOf(const KeptSegments& kept) {
  JpegMetadata metadata;
  if (!kept.exif.empty()) {
    const int orientation = ParseExifOrientation(kept.exif.data(), kept.exif.size());
    if (orientation != 0) metadata.orientation = orientation;
  }
  if (!kept.iccBroken) {
    std::vector<std::pair<const uint8_t*, size_t>> app2;
    for (const auto& chunk : kept.iccChunks) app2.emplace_back(chunk.data(), chunk.size());
    metadata.iccProfile = AssembleIccProfile(app2);
  }
  return metadata;
}

Bitmap::Bitmap(int32_t w, int32_t h)
    : width(w), height(h), pixels(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3, uint8_t(0)) {}

Bitmap Bitmap::Uninitialised(int32_t w, int32_t h) {
  Bitmap bitmap;
  bitmap.width = w;
  bitmap.height = h;
  bitmap.pixels.resize(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3);
  return bitmap;
}

uint8_t QualityFromRatio(int ratio) { return uint8_t(100 - ratio); }

JpegBytes EncodeJpeg(const Bitmap& bitmap, uint8_t quality, bool progressive) {
  return Encode(bitmap, quality, progressive, nullptr);
}

JpegBytes EncodeJpegWithMetadata(const Bitmap& bitmap, uint8_t quality, bool progressive,
                                 const JpegMetadata& metadata) {
  return Encode(bitmap, quality, progressive, &metadata);
}

Bitmap DecodeJpegBytes(const JpegBytes& bytes) {
  return Decode(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr);
}

Bitmap DecodeJpegFile(const std::filesystem::path& path, bool* progressive) {
  const FileBytes bytes = ReadWholeFile(path);
  if (progressive) *progressive = false;
  return Decode(bytes.data.get(), bytes.size, progressive, nullptr, nullptr, nullptr);
}

Bitmap DecodeJpegFileWithMetadata(const std::filesystem::path& path, bool* progressive, JpegMetadata* metadata,
                                  FileIdentity* identity, bool* damaged) {
  const FileBytes bytes = ReadWholeFile(path, identity);
  if (progressive) *progressive = false;
  if (metadata) *metadata = JpegMetadata{};
  if (damaged) *damaged = false;
  return Decode(bytes.data.get(), bytes.size, progressive, metadata, damaged, nullptr);
}

ImagingError WriteFailure(const AtomicWriteError& failure, const std::filesystem::path& destination) {
  FailureDetail detail;
  switch (failure.stage) {
    case AtomicWriteError::Create: detail.action = "Cannot create file"; break;
    case AtomicWriteError::Write:
    case AtomicWriteError::Sync: detail.action = "Cannot write file"; break;
    case AtomicWriteError::Rename:
    case AtomicWriteError::Changed: detail.action = "Cannot replace file"; break;
  }
  detail.path = AbsoluteText(destination);
  detail.reason = failure.reason;
  return ImagingError(detail);
}

void WriteJpegFile(const std::filesystem::path& path, const JpegBytes& bytes) {
  try {
    ReplaceFileAtomically(path, bytes.data(), bytes.size());
  } catch (const AtomicWriteError& failure) {
    throw WriteFailure(failure, path);
  }
}
