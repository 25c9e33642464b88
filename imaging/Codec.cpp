// The codec's libjpeg steps (CodecSteps.h) and the whole-picture
// operations, which are the pipeline's stages (Stages.h) run one after
// another on the calling thread: the codec creates, arms and destroys its
// libjpeg objects only there.
//
// libjpeg's error exit longjmps back to the stage function that owns the
// object and called setjmp; the function then throws, and the state's
// destructor destroys the object. No C++ exception ever crosses a libjpeg
// frame, and no callback jumps from inside a catch block: one that fails
// leaves its handler first, then jumps (FailWith).

#include "imaging/Imaging.h"
#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"
#include "imaging/Metadata.h"
#include "imaging/MetadataCodec.h"
#include "imaging/WriteFailure.h"

#include "fileio/ErrorText.h"
#include "fileio/File.h"
#include "imaging/Pipeline.h"
#include "imaging/Stages.h"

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

namespace {

// The cast back from cinfo->err holds only while pub is the first member of ErrorManager. No text
// is stored here; ErrorOf then falls back to the code that libjpeg left in msg_code.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// The default handler would print to standard error.
void DiscardMessage(j_common_ptr) {}
// The default handler also counts warnings in num_warnings; with this one in place that counter
// stays at 0.
void DiscardEmit(j_common_ptr, int) {}

}  // namespace

// For failures of our own inside a libjpeg callback. The stored text makes ErrorOf choose it over
// a libjpeg code; a text longer than the buffer is cut.
[[noreturn]] void FailWith(j_common_ptr cinfo, const char* text) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

// jpeg_std_error fills in every handler, so the replacements must follow it. The result has to be
// in cinfo->err before jpeg_create_compress or jpeg_create_decompress, which can already report
// errors, and err must outlive the libjpeg object.
jpeg_error_mgr* InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = DiscardMessage;
  err.pub.emit_message = DiscardEmit;
  return &err.pub;
}

// Called after the jump, while the state is still alive. The text is copied into the exception,
// since the manager goes away with the state during the throw.
ImagingError ErrorOf(const ErrorManager& err) {
  if (err.message[0] != '\0') return ImagingError(std::string(err.message));
  FailureDetail detail;
  detail.jpegCode = err.pub.msg_code;
  return ImagingError(detail);
}

namespace {

// ---------------------------------------------------------------------------
// Row conversion

// Turns the rows of a four-component file (libjpeg gives CMYK, converting
// YCCK itself) into RGB. Adobe writers store the channels inverted.
void CmykRowsToRgb(JSAMPARRAY cmyk, JDIMENSION count, uint8_t* const* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION r = 0; r < count; ++r) {
    const JSAMPLE* in = cmyk[r];
    uint8_t* out = rgb[r];
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
      unsigned c = in[0], m = in[1], y = in[2], k = in[3];
      // After this step all four values mean light, not ink, in both kinds of file. Plain C = 55
      // and K = 127 become 200 and 128, and red is (200 * 128 + 127) / 255 = 100.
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
  // Works only from left to right. With a width of 4 the indices lie at 8 to 11; pixel 2 reads 10
  // and writes 6 to 8, pixel 3 reads 11 and writes 9 to 11. Going backwards, pixel 3 would destroy
  // the indices of pixels 1 and 2.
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
    // The output becomes one palette index per pixel instead of a gray level, so ReadRgbRows has
    // to look each one up in the colour map.
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 236;
    cinfo->dither_mode = JDITHER_FS;
  } else if (format.fourChannels) {
    // libjpeg has no conversion from CMYK to RGB, so CmykRowsToRgb does that step.
    cinfo->out_color_space = JCS_CMYK;
  } else if (cinfo->num_components != 3) {
    // Two or five components have no RGB meaning: libjpeg refuses the
    // conversion with its own error code.
    cinfo->out_color_space = JCS_RGB;
  }
  return format;
}

// Call it after jpeg_start_decompress, which computes output_width and rec_outbuf_height. Formats
// without four channels need no scratch rows and leave at once.
void StartRows(jpeg_decompress_struct* cinfo, RowFormat* format) {
  if (!format->fourChannels) return;
  format->inverted = cinfo->saw_Adobe_marker != 0;
  format->band = JDIMENSION(cinfo->rec_outbuf_height);
  // The image pool owns these rows: libjpeg frees them when the image is finished or destroyed, so
  // format must not be used after that. A failed allocation leaves through the error exit.
  format->scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                cinfo->output_width * 4, format->band);
}

// Returns how many rows it filled, which can be fewer than maxRows, so the caller loops. Each row
// needs room for three bytes per pixel.
JDIMENSION ReadRgbRows(jpeg_decompress_struct* cinfo, const RowFormat& format, uint8_t* const* rows,
                       JDIMENSION maxRows) {
  const JDIMENSION width = cinfo->output_width;
  if (format.fourChannels) {
    // Bounded by both the scratch height and the rows the caller has left, so neither buffer is
    // overrun.
    const JDIMENSION got = jpeg_read_scanlines(cinfo, format.scratch, std::min(format.band, maxRows));
    CmykRowsToRgb(format.scratch, got, rows, width, format.inverted);
    return got;
  }
  if (format.gray) {
    // The indices land in the last third of the row and expand in place.
    JSAMPROW indices = rows[0] + size_t(width) * 2;
    // One row per call, since the expansion below handles a single row.
    const JDIMENSION got = jpeg_read_scanlines(cinfo, &indices, 1);
    if (got == 1) GrayIndicesToRgb(rows[0], width, cinfo->colormap[0]);
    return got;
  }
  // JSAMPROW and uint8_t* are the same type with 8-bit samples.
  return jpeg_read_scanlines(cinfo, const_cast<JSAMPARRAY>(rows), maxRows);
}

// The order counts: jpeg_set_defaults needs the input colour space and resets the tables, so
// quality comes after it, and the scan script of a progressive file last. TRUE in jpeg_set_quality
// keeps table entries within 1 to 255, as baseline files require.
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

// The EXIF segment, if there is one, comes first, and exifMarkers (0 or 1) marks where the ICC
// chunks begin; WriteMetadataMarkers relies on that order.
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
  // With one EXIF segment and two ICC chunks, index 0 goes out as APP1 and indices 1 and 2 as
  // APP2.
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
    // 0 means that no orientation was found; the default of JpegMetadata then stays.
    if (orientation != 0) metadata.orientation = orientation;
  }
  // Broken ICC data gives up the whole profile, while the orientation is still kept.
  if (!kept.iccBroken) {
    // These are views into kept, not copies, so kept must stay unchanged until the profile is
    // assembled.
    std::vector<std::pair<const uint8_t*, size_t>> app2;
    for (const auto& chunk : kept.iccChunks) app2.emplace_back(chunk.data(), chunk.size());
    metadata.iccProfile = AssembleIccProfile(app2);
  }
  return metadata;
}

// A negative side counts as 0 for the buffer, while width and height keep the given values. The
// pixels start black.
Bitmap::Bitmap(int32_t w, int32_t h)
    : width(w), height(h), pixels(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3, uint8_t(0)) {}

// The caller must write every pixel before reading any; Decode does so by looping until
// output_scanline reaches the height.
Bitmap Bitmap::Uninitialised(int32_t w, int32_t h) {
  Bitmap bitmap;
  bitmap.width = w;
  bitmap.height = h;
  bitmap.pixels.resize(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3);
  return bitmap;
}

// Expects 0 to 100: a ratio of 30 gives quality 70. Beyond that the cast wraps, so 101 would give
// 255.
uint8_t QualityFromRatio(int ratio) { return uint8_t(100 - ratio); }

namespace {

JpegBytes Encode(const Bitmap& bitmap, uint8_t quality, bool progressive, const JpegMetadata* metadata) {
  if (bitmap.empty()) return {};
  if (bitmap.pixels.size() < size_t(bitmap.width) * 3 * size_t(bitmap.height))
    throw ImagingError("Bitmap holds fewer pixels than its size");
  Pipeline pipeline;
  RowStream rows(pipeline, bitmap);
  ByteStream bytes(pipeline, ByteStream::Use::Collect);
  AddEncodeStage(pipeline, rows, quality, &progressive, metadata, bytes);
  pipeline.Run();
  pipeline.RethrowError();
  return bytes.TakeBytes();
}

}  // namespace

Bitmap DecodeWhole(const uint8_t* data, size_t size, const DecodeFacts& facts) {
  Pipeline pipeline;
  RowStream rows(pipeline, RowStream::Keep::Whole);
  AddDecodeStage(pipeline, {data, size, nullptr}, facts, rows);
  pipeline.Run();
  pipeline.RethrowError();
  return rows.TakePicture();
}

JpegBytes EncodeJpeg(const Bitmap& bitmap, uint8_t quality, bool progressive) {
  return Encode(bitmap, quality, progressive, nullptr);
}

JpegBytes EncodeJpegWithMetadata(const Bitmap& bitmap, uint8_t quality, bool progressive,
                                 const JpegMetadata& metadata) {
  return Encode(bitmap, quality, progressive, &metadata);
}

Bitmap DecodeJpegBytes(const JpegBytes& bytes) { return DecodeWhole(bytes.data(), bytes.size(), {}); }

Bitmap DecodeJpegFile(const std::filesystem::path& path, bool* progressive) {
  const FileBytes bytes = ReadWholeFile(path);
  if (progressive) *progressive = false;
  DecodeFacts facts;
  facts.progressive = progressive;
  return DecodeWhole(bytes.data.get(), bytes.size, facts);
}

Bitmap DecodeJpegFileWithMetadata(const std::filesystem::path& path, bool* progressive, JpegMetadata* metadata,
                                  FileIdentity* identity, bool* damaged) {
  const FileBytes bytes = ReadWholeFile(path, identity);
  if (progressive) *progressive = false;
  if (metadata) *metadata = JpegMetadata{};
  if (damaged) *damaged = false;
  return DecodeWhole(bytes.data.get(), bytes.size, {progressive, metadata, damaged});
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
  // The photo changed under us: it stays as the other writer left it.
  detail.kept = failure.stage == AtomicWriteError::Changed;
  return ImagingError(detail);
}

// Callers see an ImagingError with the action, path and reason instead of the file layer's own
// exception.
void WriteJpegFile(const std::filesystem::path& path, const JpegBytes& bytes) {
  try {
    ReplaceFileAtomically(path, bytes.data(), bytes.size());
  } catch (const AtomicWriteError& failure) {
    throw WriteFailure(failure, path);
  }
}
