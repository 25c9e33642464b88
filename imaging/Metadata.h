// EXIF orientation and ICC profile segments: parsing and building of the
// marker payloads (the bytes after a marker's length field). Pure functions
// over bytes, no libjpeg; every read is bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Each parser below has a builder that must stay in sync with it
// (ParseExifOrientation / BuildOrientationExif, AssembleIccProfile /
// BuildIccChunks): a built payload parses back to what was given. The codec
// entry points that use them are in MetadataCodec.h.

// Orientation (tag 0x0112 of IFD0) of an APP1 payload that starts with
// "Exif\0\0"; 0 when the payload is no EXIF segment, 1 when it is EXIF but the
// tag is absent, malformed or outside 1..8.
int ParseExifOrientation(const uint8_t* data, size_t size);

// Whole profile from the payloads of the APP2 "ICC_PROFILE\0" chunks, in any
// order (other APP2 payloads are ignored). Empty when no chunks are present, when
// the set is incomplete or inconsistent, or when the profile does not
// describe RGB data.
std::vector<uint8_t> AssembleIccProfile(const std::vector<std::pair<const uint8_t*, size_t>>& app2Payloads);

// APP1 payload holding only IFD0 with the orientation; empty for 1 or
// values outside 2..8. Keep in sync with ParseExifOrientation.
std::vector<uint8_t> BuildOrientationExif(int orientation);

// Largest profile share of one APP2 chunk: 65533 payload bytes minus the
// 14-byte chunk header.
constexpr size_t kMaxIccChunkData = 65519;

// APP2 payloads carrying the profile; empty when the profile is empty or
// needs more than 255 chunks. Keep in sync with AssembleIccProfile.
std::vector<std::vector<uint8_t>> BuildIccChunks(const std::vector<uint8_t>& profile);
