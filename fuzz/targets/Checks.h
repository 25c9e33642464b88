// One-input checks shared by the libFuzzer targets and the corpus replay
// test. Each takes arbitrary bytes, runs one entry point of the program on
// them and returns a description of the first broken promise, or "" when
// everything held. None of them throws: an exception that is not derived
// from std::exception, or one without a message, is itself a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zur_fuzz {

// DecodeJpegBytes either yields a consistent bitmap within the pixel limit
// or fails with a message; a small decoded bitmap also survives an
// encode/decode round trip at its own size.
std::string CheckDecodeJpeg(const uint8_t* data, size_t size);

// CompressFile from a file holding the bytes onto an existing destination
// (ratio and resize derived from the input). A failure leaves the old
// destination byte-identical; a success leaves a complete JPEG of the
// scaled size. Neither leaves a temporary behind.
std::string CheckCompressFile(const uint8_t* data, size_t size);

// The metadata parsers over one EXIF payload and the APP2 payloads that
// follow it (pieces of the input split at FF E2): the orientation stays in
// 0..8, and an assembled profile survives BuildIccChunks and reassembly.
std::string CheckMetadata(const uint8_t* data, size_t size);

// TIniFile::ReadString over a settings file holding the bytes, and
// StrToInt on what it returns and on the raw bytes (checked against a
// plain decimal reference where the text is plain decimal).
std::string CheckIniRead(const uint8_t* data, size_t size);

// WriteString into a settings file holding the bytes, then ReadString: the
// value comes back, every line the write did not change survives in order,
// writing the same value again changes nothing, and no temporary is left.
std::string CheckIniRoundTrip(const uint8_t* data, size_t size);

// The same round trip with a given key and value (plain text: no blanks at
// the ends, no quotes, no line ends).
std::string CheckIniWrite(const uint8_t* data, size_t size, const std::string& section, const std::string& key,
                          const std::string& value);

}  // namespace zur_fuzz
