// The codec's libjpeg steps, used by the pipeline's stages (Stages.cpp):
// error manager, decoder settings and row conversion, encoder set-up,
// metadata segments, the whole-file read. Internal to the image pipeline.
//
// Contract of every step that calls libjpeg: it is called between the
// owner's setjmp and the destruction of its libjpeg object, holds nothing
// with a destructor, and may leave by libjpeg's error exit (a longjmp to the
// owner). Steps that throw do so only outside libjpeg's frames.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "fileio/File.h"
#include "fileio/Messages.h"
#include "imaging/DecodeBounds.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"


// libjpeg error manager: error_exit longjmps to the owning function. A
// non-empty message overrides "JPEG error #<code>".
struct ErrorManager {
  jpeg_error_mgr pub{};
  jmp_buf jump;
  char message[160] = {};
};

jpeg_error_mgr* InitErrorManager(ErrorManager& err);
// The error libjpeg stopped with: our own message, or its message code.
ImagingError ErrorOf(const ErrorManager& err);
// Fails the current libjpeg call with our own message (from a callback).
[[noreturn]] void FailWith(j_common_ptr cinfo, const char* text);

// ---- decoding

// Decoders bound their input through DecodeBounds.h (ArmDecompressor right
// after jpeg_create_decompress, CheckDecodeHeader after jpeg_read_header)
// and take the kept metadata with MetadataOf.

// The whole-picture decode (DecodeJpegBytes, DecodeJpegFile*, the
// thumbnail's): the decoding stage alone on the calling thread, over bytes
// in memory.
struct DecodeFacts;
Bitmap DecodeWhole(const uint8_t* data, size_t size, const DecodeFacts& facts);

// How the decoded rows become RGB.
struct RowFormat {
  bool gray = false;          // palette indices of the 236-level quantiser
  bool fourChannels = false;  // CMYK (YCCK converted by libjpeg)
  bool inverted = false;      // Adobe's inverted CMYK
  JSAMPARRAY scratch = nullptr;
  JDIMENSION band = 0;
};

// The codec's decoder settings; scaleDenom 1 is full size (2, 4, 8 the
// reduced DCT scales). Call before jpeg_start_decompress.
RowFormat ApplyDecodeSettings(jpeg_decompress_struct* cinfo, unsigned scaleDenom);
// After jpeg_start_decompress: the scratch rows a four-channel file needs.
void StartRows(jpeg_decompress_struct* cinfo, RowFormat* format);
// Reads up to maxRows rows (at least one) into RGB rows of output_width * 3
// bytes; returns how many were read.
JDIMENSION ReadRgbRows(jpeg_decompress_struct* cinfo, const RowFormat& format, uint8_t* const* rows,
                       JDIMENSION maxRows);

// ---- encoding

// Everything up to jpeg_start_compress: size, colour space, defaults,
// quality with baseline forced, the float DCT, the progression.
void SetUpEncoder(jpeg_compress_struct* cinfo, int32_t width, int32_t height, uint8_t quality, bool progressive);
// The segments EncodeJpegWithMetadata writes, built before libjpeg starts:
// the EXIF segment (when there is one) first, then the ICC chunks.
struct MetadataMarkers {
  std::vector<std::vector<uint8_t>> markers;
  int exifMarkers = 0;
};
MetadataMarkers BuildMetadataMarkers(const JpegMetadata& metadata);
// After jpeg_start_compress.
void WriteMetadataMarkers(jpeg_compress_struct* cinfo, const MetadataMarkers& markers);

// ---- files

// A file's picture in memory, not cleared before it is read into: its bytes
// up to the end of the JPEG data (PictureRead.cpp).
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  // More than padding follows the picture in the file (a motion photo's
  // video, a second picture), which was not read.
  bool dataAfterPicture = false;
};
// "Cannot open file", "Cannot read file" (the system refused a read: the
// photo's path and the system's reason), "Stream read error" (the file
// ended before its size), out of memory: DecodeJpegFile's messages.
// *identity receives the identity of the file read, taken when it was
// opened.
FileBytes ReadWholeFile(const std::filesystem::path& path, FileIdentity* identity = nullptr);
// The picture of an open file of `size` bytes, read in growing pieces while
// the marker walk (JpegWalk) follows them, up to the end of the picture and
// no further: a file that is no JPEG by its first two bytes is read no
// further than its first piece (64 KB), and of the data after a picture
// no more than the last piece (256 KB) is read, and only its first
// kMaxTrailingPadding + 1 bytes looked at, for padding.
// Throws FileError, and ImagingError when the file is shorter than size
// or memory runs out.
FileBytes ReadPicture(File& file, uint64_t size);
