// Codec entry points that carry metadata: the decode and encode that
// CompressFile uses to keep the few pieces of a source's metadata that a
// recompressed photo carries over (orientation and an RGB colour profile).
// Internal to the image pipeline; the byte-level parsers and builders of
// those segments are in Metadata.h.
#pragma once

#include "fileio/File.h"
#include "imaging/Imaging.h"

struct KeptSegments;  // DecodeBounds.h

struct JpegMetadata {
  int orientation = 1;             // EXIF Orientation, 1 when absent or unreadable
  std::vector<uint8_t> iccProfile; // whole ICC profile when it describes RGB, else empty
};

// The metadata worth keeping in the segments a decoder's marker processors
// kept (DecodeBounds.h): the orientation of the EXIF APP1, the profile of
// the ICC chunks when it describes RGB.
JpegMetadata MetadataOf(const KeptSegments& kept);

// DecodeJpegFile that also reports the metadata worth keeping (parsed by
// ParseExifOrientation and AssembleIccProfile). Keep in sync with
// EncodeJpegWithMetadata: what this reads, that writes back. *identity
// receives the identity of the file that was read, taken when it was opened.
// *damaged, when given, tells whether libjpeg warned of damaged data
// (DecodeBounds.h).
Bitmap DecodeJpegFileWithMetadata(const std::filesystem::path& path, bool* progressive,
                                  JpegMetadata* metadata, FileIdentity* identity = nullptr,
                                  bool* damaged = nullptr);

// EncodeJpeg that also writes a minimal EXIF segment holding only the
// orientation (when it is not 1) and the ICC profile (when not empty), built
// by BuildOrientationExif and BuildIccChunks. With
// default metadata the bytes equal EncodeJpeg's.
JpegBytes EncodeJpegWithMetadata(const Bitmap& bitmap, uint8_t quality, bool progressive,
                                 const JpegMetadata& metadata);
