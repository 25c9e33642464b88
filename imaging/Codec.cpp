// JPEG encoding and decoding over libjpeg (API 62).
//
// Each operation keeps its libjpeg object in one state struct owned by the
// function that calls setjmp. libjpeg's error exit longjmps back there; the
// function then throws, and the state's destructor destroys the object. No
// C++ exception ever crosses a libjpeg frame: callbacks that can fail (the
// growing destination, the progress monitor) record a message and longjmp.
// Objects with destructors that are alive across a longjmp live in the state
// struct, which is constructed before setjmp.

#include "imaging/Imaging.h"
#include "imaging/Metadata.h"
#include "imaging/MetadataCodec.h"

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

namespace {

constexpr const char* kOutOfMemoryMessage = "Out of memory while expanding memory stream";

// libjpeg error manager: error_exit longjmps to the owning function. A
// non-empty message overrides "JPEG error #<code>".
struct ErrorManager {
  jpeg_error_mgr pub{};
  jmp_buf jump;
  char message[160] = {};
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void DiscardMessage(j_common_ptr) {}
void DiscardEmit(j_common_ptr, int) {}

// Fails the current libjpeg call with our own message (from a callback).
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

std::string ErrorText(const ErrorManager& err) {
  if (err.message[0] != '\0') return err.message;
  return "JPEG error #" + std::to_string(err.pub.msg_code);
}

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
  std::vector<std::vector<uint8_t>> markers;  // APP1 first, then APP2 chunks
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
  int exifMarkers = 0;
  try {
    state.rows.resize(size_t(bitmap.height));
    if (metadata) {
      std::vector<uint8_t> exif = BuildOrientationExif(metadata->orientation);
      if (!exif.empty()) {
        state.markers.push_back(std::move(exif));
        exifMarkers = 1;
      }
      for (auto& chunk : BuildIccChunks(metadata->iccProfile)) state.markers.push_back(std::move(chunk));
    }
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
  if (ZUR_SETJMP(state.err.jump)) throw ImagingError(ErrorText(state.err));

  jpeg_create_compress(&state.cinfo);
  state.created = true;
  state.cinfo.dest = &state.dest.pub;

  state.cinfo.image_width = JDIMENSION(bitmap.width);
  state.cinfo.image_height = JDIMENSION(bitmap.height);
  state.cinfo.input_components = 3;
  state.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&state.cinfo);
  jpeg_set_quality(&state.cinfo, quality, TRUE);
  state.cinfo.dct_method = JDCT_FLOAT;
  if (progressive) jpeg_simple_progression(&state.cinfo);

  jpeg_start_compress(&state.cinfo, TRUE);
  for (size_t i = 0; i < state.markers.size(); ++i) {
    const int code = int(i) < exifMarkers ? JPEG_APP0 + 1 : JPEG_APP0 + 2;
    jpeg_write_marker(&state.cinfo, code, state.markers[i].data(), unsigned(state.markers[i].size()));
  }
  while (state.cinfo.next_scanline < state.cinfo.image_height) {
    const JDIMENSION done = state.cinfo.next_scanline;
    jpeg_write_scanlines(&state.cinfo, state.rows.data() + done, state.cinfo.image_height - done);
  }
  jpeg_finish_compress(&state.cinfo);
  return std::move(state.out);
}

// ---------------------------------------------------------------------------
// Decoding

struct ProgressMonitor {
  jpeg_progress_mgr pub{};
};

// Called by libjpeg between input steps; refuses files with too many scans
// before they cost time.
void MonitorProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxProgressiveScans) FailWith(cinfo, "JPEG data has too many scans");
}

struct DecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  ProgressMonitor progress;
  std::vector<JSAMPROW> rows;
  Bitmap bitmap;
  bool created = false;
  ~DecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Compressed data can not describe a complete scan in fewer bytes than this:
// every block of a component in a scan costs at least one bit, and a block
// of the sparsest component covers at most 32 x 32 pixels. Half of that
// bound leaves margin. (Arithmetic coding can beat one bit per block, but not
// for a photo, so such files are held to the same bound.) Only pictures
// above kMaxShortDataPixels are held to it: it protects memory, and smaller
// truncated photos decode as libjpeg decodes them.
bool TooShortForSize(uint64_t pixels, size_t compressedBytes) {
  return pixels > kMaxShortDataPixels && uint64_t(compressedBytes) < pixels / 16384;
}

// Orientation from the first EXIF APP1 segment and the RGB ICC profile.
JpegMetadata ReadMetadata(jpeg_saved_marker_ptr markers) {
  JpegMetadata metadata;
  std::vector<std::pair<const uint8_t*, size_t>> app2;
  bool haveExif = false;
  for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && !haveExif) {
      const int orientation = ParseExifOrientation(m->data, m->data_length);
      if (orientation != 0) {
        metadata.orientation = orientation;
        haveExif = true;
      }
    } else if (m->marker == JPEG_APP0 + 2) {
      app2.emplace_back(m->data, m->data_length);
    }
  }
  metadata.iccProfile = AssembleIccProfile(app2);
  return metadata;
}

std::string SizeText(const jpeg_decompress_struct& cinfo) {
  return std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) + " pixels";
}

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

Bitmap Decode(const uint8_t* data, size_t size, bool* progressive, JpegMetadata* metadata) {
  DecodeState state;
  state.cinfo.err = InitErrorManager(state.err);
  state.progress.pub.progress_monitor = MonitorProgress;
  if (ZUR_SETJMP(state.err.jump)) throw ImagingError(ErrorText(state.err));

  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  state.cinfo.mem->max_memory_to_use = long(kMaxDecoderMemory);
  state.cinfo.progress = &state.progress.pub;
  if (metadata) {
    jpeg_save_markers(&state.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&state.cinfo, JPEG_APP0 + 2, 0xFFFF);
  }
  jpeg_mem_src(&state.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&state.cinfo, TRUE);

  // Refused before libjpeg or we allocate anything picture-sized.
  const uint64_t pixels = uint64_t(state.cinfo.image_width) * state.cinfo.image_height;
  if (pixels > kMaxDecodePixels) throw ImagingError("Image too large: " + SizeText(state.cinfo));
  if (TooShortForSize(pixels, state.cinfo.src->bytes_in_buffer))
    throw ImagingError("JPEG data too short for " + SizeText(state.cinfo));

  if (progressive) *progressive = jpeg_has_multiple_scans(&state.cinfo) != 0;
  if (metadata) *metadata = ReadMetadata(state.cinfo.marker_list);

  state.cinfo.scale_num = 1;
  state.cinfo.scale_denom = 1;
  state.cinfo.dct_method = JDCT_FLOAT;
  state.cinfo.do_fancy_upsampling = TRUE;
  state.cinfo.do_block_smoothing = TRUE;
  state.cinfo.buffered_image = FALSE;
  const bool gray = state.cinfo.out_color_space == JCS_GRAYSCALE;
  const bool fourChannels = state.cinfo.num_components == 4 &&
                            (state.cinfo.jpeg_color_space == JCS_CMYK || state.cinfo.jpeg_color_space == JCS_YCCK);
  if (gray) {
    state.cinfo.quantize_colors = TRUE;
    state.cinfo.desired_number_of_colors = 236;
    state.cinfo.dither_mode = JDITHER_FS;
  } else if (fourChannels) {
    state.cinfo.out_color_space = JCS_CMYK;
  } else if (state.cinfo.num_components != 3) {
    // Two or five components have no RGB meaning: libjpeg refuses the
    // conversion with its own error code.
    state.cinfo.out_color_space = JCS_RGB;
  }

  jpeg_start_decompress(&state.cinfo);
  const JDIMENSION width = state.cinfo.output_width;
  const JDIMENSION height = state.cinfo.output_height;
  try {
    state.bitmap = Bitmap::Uninitialised(int32_t(width), int32_t(height));
    state.rows.resize(height);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  const size_t stride = size_t(width) * 3;
  // Gray indices land in the last third of each row and expand in place.
  const size_t rowOffset = gray ? size_t(width) * 2 : 0;
  for (JDIMENSION y = 0; y < height; ++y)
    state.rows[y] = state.bitmap.pixels.data() + size_t(y) * stride + rowOffset;

  if (fourChannels) {
    const bool inverted = state.cinfo.saw_Adobe_marker != 0;
    const JDIMENSION band = JDIMENSION(state.cinfo.rec_outbuf_height);
    JSAMPARRAY scratch = (*state.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&state.cinfo),
                                                           JPOOL_IMAGE, width * 4, band);
    while (state.cinfo.output_scanline < height) {
      const JDIMENSION first = state.cinfo.output_scanline;
      const JDIMENSION got = jpeg_read_scanlines(&state.cinfo, scratch, band);
      CmykRowsToRgb(scratch, got, state.rows.data() + first, width, inverted);
    }
  } else {
    while (state.cinfo.output_scanline < height) {
      const JDIMENSION first = state.cinfo.output_scanline;
      const JDIMENSION got = jpeg_read_scanlines(&state.cinfo, state.rows.data() + first, height - first);
      if (gray) {
        for (JDIMENSION y = first; y < first + got; ++y)
          GrayIndicesToRgb(state.rows[y] - rowOffset, width, state.cinfo.colormap[0]);
      }
    }
  }
  jpeg_finish_decompress(&state.cinfo);
  return std::move(state.bitmap);
}

std::string FileMessage(const char* what, const std::filesystem::path& path, const FileError& error) {
  return std::string(what) + " \"" + AbsoluteText(path) + "\". " + error.Reason();
}

// A whole file in memory, not cleared before it is read into.
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

FileBytes ReadWholeFile(const std::filesystem::path& path, FileIdentity* identity = nullptr) {
  File file;
  uint64_t size = 0;
  try {
    file = File::OpenForReading(path);
    size = file.Size();
    if (identity) *identity = file.Identity();
  } catch (const FileError& e) {
    throw ImagingError(FileMessage("Cannot open file", path, e));
  }
  FileBytes bytes;
  if (size > SIZE_MAX) throw ImagingError(kOutOfMemoryMessage);
  bytes.size = size_t(size);
  bytes.data.reset(new (std::nothrow) uint8_t[bytes.size > 0 ? bytes.size : 1]);
  if (!bytes.data) throw ImagingError(kOutOfMemoryMessage);
  try {
    if (file.ReadUpTo(bytes.data.get(), bytes.size) != bytes.size) throw ImagingError("Stream read error");
  } catch (const FileError&) {
    throw ImagingError("Stream read error");
  }
  return bytes;
}

}  // namespace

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

Bitmap DecodeJpegBytes(const JpegBytes& bytes) { return Decode(bytes.data(), bytes.size(), nullptr, nullptr); }

Bitmap DecodeJpegFile(const std::filesystem::path& path, bool* progressive) {
  const FileBytes bytes = ReadWholeFile(path);
  if (progressive) *progressive = false;
  return Decode(bytes.data.get(), bytes.size, progressive, nullptr);
}

Bitmap DecodeJpegFileWithMetadata(const std::filesystem::path& path, bool* progressive, JpegMetadata* metadata,
                                  FileIdentity* identity) {
  const FileBytes bytes = ReadWholeFile(path, identity);
  if (progressive) *progressive = false;
  if (metadata) *metadata = JpegMetadata{};
  return Decode(bytes.data.get(), bytes.size, progressive, metadata);
}

void WriteJpegFile(const std::filesystem::path& path, const JpegBytes& bytes) {
  File file;
  try {
    file = File::CreateOrTruncate(path);
  } catch (const FileError& e) {
    throw ImagingError(FileMessage("Cannot create file", path, e));
  }
  try {
    file.WriteAll(bytes.data(), bytes.size());
    file.Close();
  } catch (const FileError& e) {
    throw ImagingError(FileMessage("Cannot write file", path, e));
  }
}
