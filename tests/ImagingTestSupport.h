// Small pictures for tests of the imaging layer and the widgets that show
// it, and what the one-photo recompression makes of a source: the reference
// a batch's output is compared with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "imaging/Imaging.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace zur_test {

// A w x h bitmap of one colour.
inline Bitmap SolidBitmap(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Bitmap bitmap(w, h);
  for (size_t i = 0; i < bitmap.pixels.size(); i += 3) {
    bitmap.pixels[i] = r;
    bitmap.pixels[i + 1] = g;
    bitmap.pixels[i + 2] = b;
  }
  return bitmap;
}

// Coding choices our encoder never makes, for files as other writers make them.
enum LibjpegOption : unsigned {
  kOptimize = 1,     // optimised Huffman tables
  kProgressive = 2,  // libjpeg's simple progression
  kArithmetic = 4,   // arithmetic coding
  kRestart = 8,      // a restart marker every MCU row
  kScanPerComponent = 16,  // sequential, one scan per component
};

// A libjpeg compressor writing into memory (libjpeg's own error exit), destroyed
// with its buffer: tests set it up, write, finish and take Bytes().
struct MemoryCompressor {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  MemoryCompressor() {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
  }
  ~MemoryCompressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
  MemoryCompressor(const MemoryCompressor&) = delete;
  MemoryCompressor& operator=(const MemoryCompressor&) = delete;
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(buffer, buffer + size); }
};

// A sequential script of one full scan per component of three; scans must
// outlive the compression.
inline void OneScanPerComponent(jpeg_compress_struct& cinfo, jpeg_scan_info (&scans)[3]) {
  for (int c = 0; c < 3; ++c) {
    scans[c] = jpeg_scan_info{};
    scans[c].comps_in_scan = 1;
    scans[c].component_index[0] = c;
    scans[c].Se = 63;
  }
  cinfo.scan_info = scans;
  cinfo.num_scans = 3;
}

// A JPEG of the bitmap written by libjpeg itself (4:2:0, islow DCT, as
// cjpeg with the matching switches writes it).
inline std::vector<uint8_t> EncodeWithLibjpeg(const Bitmap& bitmap, int quality, unsigned options) {
  MemoryCompressor out;
  jpeg_compress_struct& cinfo = out.cinfo;
  cinfo.image_width = JDIMENSION(bitmap.width);
  cinfo.image_height = JDIMENSION(bitmap.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, FALSE);
  cinfo.optimize_coding = (options & kOptimize) ? TRUE : FALSE;
  cinfo.arith_code = (options & kArithmetic) ? TRUE : FALSE;
  if (options & kRestart) cinfo.restart_in_rows = 1;
  if (options & kProgressive) jpeg_simple_progression(&cinfo);
  jpeg_scan_info scans[3] = {};
  if (options & kScanPerComponent) OneScanPerComponent(cinfo, scans);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(bitmap.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bitmap.pixels.data()) + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return out.Bytes();
}

// A 4:2:0 progressive file of width x height whose coefficients are all
// zero, written by libjpeg from the coefficients with the scan script:
// its data is what the script costs at the least (one Huffman bit per block
// for a DC scan, end-of-band runs of 32767 blocks for AC scans).
inline std::vector<uint8_t> ZeroCoefficientJpeg(uint32_t width, uint32_t height,
                                                const std::vector<jpeg_scan_info>& script) {
  MemoryCompressor out;
  jpeg_compress_struct& cinfo = out.cinfo;
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  cinfo.optimize_coding = TRUE;
  cinfo.scan_info = script.data();
  cinfo.num_scans = int(script.size());
  jvirt_barray_ptr arrays[3];
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const JDIMENSION blocksWide = (width * JDIMENSION(comp.h_samp_factor) + 15) / 16;
    const JDIMENSION blocksHigh = (height * JDIMENSION(comp.v_samp_factor) + 15) / 16;
    const JDIMENSION h = JDIMENSION(comp.h_samp_factor), v = JDIMENSION(comp.v_samp_factor);
    arrays[c] = (*cinfo.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
                                                  (blocksWide + h - 1) / h * h, (blocksHigh + v - 1) / v * v, v);
  }
  (*cinfo.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_write_coefficients(&cinfo, arrays);
  jpeg_finish_compress(&cinfo);
  return out.Bytes();
}

// A clean flat mid-gray progressive photo of side x side at the least data
// its scans can cost: one DC scan of every component, then each
// component's full AC band (zero coefficients, so nothing is missing).
// Large and flat, it is admitted as a source; re-encoded progressively
// (libjpeg's simple progression, which costs more scans) at kFlatPageSide
// its bytes are too few for the work bound of their own size.
inline std::vector<uint8_t> FlatProgressiveJpeg(uint32_t side) {
  std::vector<jpeg_scan_info> script(4);
  script[0].comps_in_scan = 3;
  for (int c = 0; c < 3; ++c) script[0].component_index[c] = c;
  for (int c = 0; c < 3; ++c) {
    script[size_t(c) + 1].comps_in_scan = 1;
    script[size_t(c) + 1].component_index[0] = c;
    script[size_t(c) + 1].Ss = 1;
    script[size_t(c) + 1].Se = 63;
  }
  return ZeroCoefficientJpeg(side, side, script);
}

// The side (48 MP) of such a page that shows it with a few per cent to
// spare either way: the source's estimate 8 % inside its bound, the
// recompression's 3 % beyond its own (the page's estimates start to differ
// in that way at 46 MP, and the source itself is refused from 52 MP).
constexpr uint32_t kFlatPageSide = 6912;

// The bytes CompressFile writes for source, made in a folder of its own.
inline std::vector<uint8_t> ReferenceOutput(const fs::path& source, int ratio, int resize) {
  const TempFolder scratch;
  const fs::path destination = scratch.path() / source.filename();
  CompressFile(source, destination, ratio, resize);
  return ReadFileBytes(destination);
}

// The parts of the error CompressFile fails with for source.
inline FailureDetail CompressFailureDetail(const fs::path& source) {
  const TempFolder scratch;
  try {
    CompressFile(source, scratch.path() / source.filename(), 0, 100);
  } catch (const ImagingError& e) {
    return e.detail();
  }
  return {};
}

// The message CompressFile fails with for source.
inline std::string CompressFailure(const fs::path& source) {
  const TempFolder scratch;
  try {
    CompressFile(source, scratch.path() / source.filename(), 0, 100);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no failure>";
}

}  // namespace zur_test
