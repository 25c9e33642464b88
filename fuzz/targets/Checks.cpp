#include "fuzz/targets/Checks.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "imaging/Imaging.h"
#include "imaging/Metadata.h"
#include "imaging/Pipeline.h"
#include "imaging/RestartDecode.h"
#include "settings/IniFile.h"

namespace zur_fuzz {
namespace {

namespace fs = std::filesystem;

// A private folder for the checks that need files, made on first use and
// removed with the process. libFuzzer may end the process without running
// destructors (a time-out, a crash), so a caller can name the folder to
// make it in, ZUR_FUZZ_WORK, and remove that itself. Else it lies on a
// memory file system where there is one (/dev/shm), so that the flushes of
// every replaced file cost memory speed instead of the disk's; else in the
// temporary folder.
class WorkFolder {
 public:
  WorkFolder() {
    std::random_device random;
    std::error_code ec;
    std::vector<fs::path> bases;
    if (const char* given = std::getenv("ZUR_FUZZ_WORK"); given && *given) bases.push_back(given);
    else if (fs::is_directory("/dev/shm", ec)) bases.push_back("/dev/shm");
    bases.push_back(fs::temp_directory_path());
    for (const fs::path& base : bases) {
      for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = base / ("zur-fuzz-" + std::to_string(random()));
        if (fs::create_directory(candidate, ec)) path_ = candidate;
        else if (ec != std::errc::file_exists) break;
      }
      if (!path_.empty()) break;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a work folder");
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The function-local static delays the folder until a check first needs a file; checks that work
// in memory make none.
const fs::path& Work() {
  static WorkFolder folder;
  return folder.path();
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters because ClearWork ignores its errors: if an old file stayed, a shorter input
// must not keep its tail.
void WriteAll(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Every file of the work folder goes, so one input cannot leak into the next.
void ClearWork() {
  // Only the contents go. The folder itself must stay, because Work hands out the same path for
  // the life of the process.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Work(), ec)) fs::remove_all(entry.path(), ec);
}

// Names of replacement temporaries left in the work folder.
std::string Leftovers() {
  // The names are joined with commas for the report; an empty result means that no name holds the
  // marker.
  std::string names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Work(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(kTempMarker) != std::string::npos) names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// Failed is an acceptable refusal: a std::exception with a message. Broken is a finding in itself,
// whatever the input was.
enum class Outcome { Returned, Failed, Broken };

// Runs f; on an exception stores its message (or why it does not count as
// a proper failure) in *note.
template <class F>
Outcome Run(F&& f, std::string* note) {
  // On a normal return *note keeps its old text, so callers may read it only after another
  // outcome.
  try {
    f();
    return Outcome::Returned;
  } catch (const std::exception& e) {
    *note = e.what();
    if (note->empty()) {
      *note = "an exception without a message";
      return Outcome::Broken;
    }
    return Outcome::Failed;
  } catch (...) {
    *note = "an exception not derived from std::exception";
    return Outcome::Broken;
  }
}

std::string BitmapProblem(const Bitmap& b) {
  // The signs are tested first, since a negative side cast to uint64_t below would become a huge
  // count.
  if (b.width <= 0 || b.height <= 0) return "a decoded bitmap of " + std::to_string(b.width) + " x " + std::to_string(b.height);
  // Widened before multiplying: 65535 x 65535 is 4294836225, too much for a signed 32-bit product.
  const uint64_t pixels = uint64_t(b.width) * uint64_t(b.height);
  if (pixels > kMaxDecodePixels) return "a decoded bitmap above the pixel limit";
  if (b.pixels.size() != pixels * 3) return "a bitmap whose pixel buffer does not match its size";
  return "";
}

// Looks only at the start marker FF D8 and the end marker FF D9; what lies between is left to a
// decode. The minimum of 4 bytes keeps the two pairs apart and the index bytes.size() - 2 from
// wrapping.
bool IsCompleteJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF &&
         bytes.back() == 0xD9;
}

// The frame size the first SOFn marker declares (0 when there is none), by a
// plain walk over the segments before it. Bytes between segments are passed
// over as libjpeg does (with a warning), so a frame behind them counts.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  size_t at = 2;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > size) return 0;
      const uint64_t height = uint64_t(data[at + 5]) << 8 | data[at + 6];
      const uint64_t width = uint64_t(data[at + 7]) << 8 | data[at + 8];
      return width * height;
    }
    if (marker == 0xDA || marker == 0xD9 || length < 2) return 0;
    at += 2 + length;
  }
  return 0;
}

// CompressFile decodes, stretches and encodes, and the check decodes twice
// more: under the sanitizers that is about twenty times the native cost, so
// a frame at the work bound's edge (tens of megapixels over a few kilobytes,
// which the bound admits at native speed) would take longer than the
// fuzzer's per-input time limit. The fuzzer looks for faults in the parsing
// and the error paths, which small frames reach as well; the bound itself is
// measured natively by tests/robust/hostile_files.sh.
constexpr uint64_t kMaxCheckedPixels = 4'000'000;

// Deterministic small choices taken from the input, so a saved input
// replays exactly.
uint32_t Mix(const uint8_t* data, size_t size) {
  // An FNV-1a hash of the first 64 bytes, with the length mixed into the start value. Inputs of
  // equal length that differ only after byte 64 get the same choices.
  uint32_t h = 2166136261u ^ uint32_t(size);
  for (size_t i = 0; i < size && i < 64; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// ---------------------------------------------------------------------------
// Settings helpers

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Folds A to Z only, without regard to the locale; bytes above 127 must match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The non-empty lines (ended by CR LF, LF or a lone CR, as in the reader):
// what must survive a write, whatever line ends the writer settles on.
std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
  // "a", CR LF, CR LF, "b" gives "a" and "b": the CR stores "a", and the line ends after it find
  // nothing collected.
  std::vector<std::string> lines;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) lines.push_back(current);
    current.clear();
  };
  for (uint8_t b : bytes) {
    if (b == '\n' || b == '\r') flush();
    else current.push_back(char(b));
  }
  // A last line without a line end counts as well.
  flush();
  return lines;
}

// Lenient on purpose: any white space around the name, as a reader might
// skip it.
bool IsLineOfKey(const std::string& line, const std::string& key) {
  // Without "=" find gives npos and the whole line is taken as the name, so a bare "k" counts as a
  // line of key k. The section is not looked at.
  std::string name = line.substr(0, line.find('='));
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!name.empty() && space(name.back())) name.pop_back();
  size_t a = 0;
  while (a < name.size() && space(name[a])) ++a;
  return SameIgnoringCase(name.substr(a), key);
}

// Plain decimal text ( blanks, optional sign, digits ) and its value;
// *inRange tells whether it fits a signed 32-bit integer.
bool PlainDecimal(const std::string& text, long long* value, bool* inRange) {
  // False means that the text has another form and the caller draws no conclusion from it; the
  // outputs are then untouched. Only leading spaces are skipped, so a tab already makes the text
  // not plain.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blanks or a sign without a digit are not a number.
  if (i == text.size()) return false;
  long long v = 0;
  bool big = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (!big) v = v * 10 + (text[i] - '0');
    // Past ten thousand million the value stops growing, while the remaining characters are still
    // checked for being digits. So v stays near 10^11 at most and cannot overflow, however long
    // the text is.
    if (v > 10'000'000'000LL) big = true;
  }
  if (negative) v = -v;
  *value = v;
  *inRange = !big && v >= -2147483648LL && v <= 2147483647LL;
  return true;
}

// "$" or "0x" followed by hex digits only, no blanks or sign; *fits tells
// whether the value has at most 32 bits.
bool PlainHex(const std::string& text, uint32_t* value, bool* fits) {
  // Leading zeros do not count against the 32 bits: "$00000000FF" fits and gives 255.
  size_t i = 0;
  if (text.compare(0, 1, "$") == 0) i = 1;
  else if (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0) i = 2;
  else return false;
  if (i == text.size()) return false;
  uint64_t v = 0;
  bool big = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + uint64_t(d);
    // Cutting back to 32 bits after each digit keeps v within 36 bits before the cut, so long
    // texts cannot overflow it; big remembers that something was lost.
    if (v > 0xFFFFFFFFull) big = true, v &= 0xFFFFFFFFull;
  }
  *value = uint32_t(v);
  *fits = !big;
  return true;
}

// Holds StrToInt against the two reference parsers: a value in range must be accepted and equal,
// one out of range must be refused. Text that fits neither form may be accepted or refused, but
// still must not end as Broken.
std::string CheckStrToInt(const std::string& text) {
  int result = 0;
  std::string note;
  const Outcome outcome = Run([&] { result = StrToInt(text); }, &note);
  if (outcome == Outcome::Broken) return "StrToInt threw " + note;

  long long decimal = 0;
  bool inRange = false;
  if (PlainDecimal(text, &decimal, &inRange)) {
    if (inRange && outcome != Outcome::Returned) return "StrToInt refused the decimal '" + text + "': " + note;
    if (inRange && result != decimal) return "StrToInt('" + text + "') gave " + std::to_string(result);
    if (!inRange && outcome == Outcome::Returned) return "StrToInt accepted the out-of-range '" + text + "'";
  }
  uint32_t hex = 0;
  bool fits = false;
  if (PlainHex(text, &hex, &fits)) {
    if (fits && outcome != Outcome::Returned) return "StrToInt refused the hexadecimal '" + text + "': " + note;
    // All 32 bits are allowed and read as signed, so "$FFFFFFFF" must give -1.
    if (fits && result != int32_t(hex)) return "StrToInt('" + text + "') gave " + std::to_string(result);
    if (!fits && outcome == Outcome::Returned) return "StrToInt accepted the over-long '" + text + "'";
  }
  return "";
}

// One settings entry to try. CheckIniRead uses only the section and key; CheckIniRoundTrip also
// writes the value.
struct KeyChoice {
  const char* section;
  const char* key;
  const char* value;
};

// Real names in other letter cases, and a section the program never uses.
constexpr KeyChoice kKeys[] = {
    {"ZurAvozodoz", "CompressPre", "42"},
    {"zuravozodoz", "RESIZEPRE", "7"},
    {"ZurAvozodoz", "OutPath", "/tmp/out dir/"},
    {"Fuzz Section", "k", "v"},
};

}  // namespace

// ---------------------------------------------------------------------------

// A photo the load cuts at its restart markers: its strips decode to the
// whole decode's picture (whole: null when that refused the file), unless
// a strip's decoder warned or failed, when the load decodes it whole.
std::string RestartStripsProblem(const uint8_t* data, size_t size, const Bitmap* whole) {
  const RestartPlan plan = RestartPlan::Of(data, size, 8);
  if (!plan.Splits()) return "";
  Pipeline pipeline;
  RowStream rows(pipeline, RowStream::Keep::Whole);
  AddRestartDecodeStages(pipeline, plan, rows);
  pipeline.Run();
  if (pipeline.FailedStage() >= 0 || plan.Warned()) return "";
  if (!whole) return "the restart strips decoded a file that DecodeJpegBytes refuses";
  const Bitmap cut = rows.TakePicture();
  if (cut.width != whole->width || cut.height != whole->height || cut.pixels != whole->pixels)
    return "the restart strips' picture differs from DecodeJpegBytes'";
  return "";
}

std::string CheckDecodeJpeg(const uint8_t* data, size_t size) {
  const JpegBytes bytes(data, data + size);
  Bitmap bitmap;
  std::string note;
  const Outcome outcome = Run([&] { bitmap = DecodeJpegBytes(bytes); }, &note);
  if (outcome == Outcome::Broken) return "DecodeJpegBytes threw " + note;
  if (std::string problem = RestartStripsProblem(data, size, outcome == Outcome::Failed ? nullptr : &bitmap);
      !problem.empty())
    return problem;
  if (outcome == Outcome::Failed) return "";
  if (std::string problem = BitmapProblem(bitmap); !problem.empty()) return "DecodeJpegBytes returned " + problem;

  // Small pictures also go through the encoder, as every preview does.
  if (uint64_t(bitmap.width) * uint64_t(bitmap.height) > (1u << 20)) return "";
  const uint32_t mix = Mix(data, size);
  const uint8_t quality = QualityFromRatio(int(mix % 101));
  const bool progressive = (mix >> 8) & 1;
  JpegBytes encoded;
  if (Run([&] { encoded = EncodeJpeg(bitmap, quality, progressive); }, &note) != Outcome::Returned)
    return "EncodeJpeg of a decoded bitmap failed: " + note;
  if (!IsCompleteJpeg(encoded)) return "EncodeJpeg gave an incomplete file";
  Bitmap again;
  if (Run([&] { again = DecodeJpegBytes(encoded); }, &note) != Outcome::Returned)
    return "our own encoding does not decode: " + note;
  if (again.width != bitmap.width || again.height != bitmap.height) return "the round trip changed the size";
  return "";
}

std::string CheckCompressFile(const uint8_t* data, size_t size) {
  if (DeclaredPixels(data, size) > kMaxCheckedPixels) return "";
  ClearWork();
  const uint32_t mix = Mix(data, size);
  const int ratio = int(mix % 101);
  static constexpr int kResize[] = {100, 50, 37, 1, 100, 0, 99, 100};
  const int resize = kResize[(mix >> 8) % 8];
  const bool inPlace = (mix >> 12) & 1;

  const fs::path source = Work() / "IMG_0001.JPG";
  const fs::path destination = inPlace ? source : Work() / "out.jpg";
  static const std::string kOld = "the old destination photo\n";
  WriteAll(source, data, size);
  if (!inPlace) WriteAll(destination, reinterpret_cast<const uint8_t*>(kOld.data()), kOld.size());
  const std::vector<uint8_t> before = ReadAll(destination);

  std::string note;
  const Outcome outcome = Run([&] { CompressFile(source, destination, ratio, resize); }, &note);
  if (outcome == Outcome::Broken) return "CompressFile threw " + note;
  if (const std::string left = Leftovers(); !left.empty()) return "CompressFile left " + left;
  const std::vector<uint8_t> after = ReadAll(destination);
  if (outcome == Outcome::Failed) {
    if (after != before) return "a failed CompressFile changed the destination (" + note + ")";
    return "";
  }

  Bitmap original, written;
  if (Run([&] { original = DecodeJpegBytes(JpegBytes(data, data + size)); }, &note) != Outcome::Returned)
    return "CompressFile accepted a source that DecodeJpegBytes refuses: " + note;
  const int32_t w = resize == 100 ? original.width : ScaledLength(original.width, resize);
  const int32_t h = resize == 100 ? original.height : ScaledLength(original.height, resize);
  if (w == 0 || h == 0) return after.empty() ? "" : "a scale to nothing left a non-empty file";
  if (!IsCompleteJpeg(after)) return "CompressFile wrote an incomplete file";
  if (Run([&] { written = DecodeJpegBytes(after); }, &note) != Outcome::Returned)
    return "the recompressed photo does not decode: " + note;
  if (written.width != w || written.height != h)
    return "recompressed to " + std::to_string(written.width) + " x " + std::to_string(written.height) + ", expected " +
           std::to_string(w) + " x " + std::to_string(h);
  return "";
}

std::string CheckMetadata(const uint8_t* data, size_t size) {
  // The bytes 01 02 FF E2 03 FF E2 give pieces of 2, 1 and 0 bytes: the first plays the EXIF
  // payload, the rest play APP2 payloads.
  std::vector<std::pair<const uint8_t*, size_t>> pieces;
  size_t start = 0;
  // Written as i + 1 < size because size - 1 would wrap for an empty input.
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xE2) {
      pieces.emplace_back(data + start, i - start);
      start = i + 2;
      ++i;
    }
  }
  // Added even when empty, so pieces[0] exists for every input.
  pieces.emplace_back(data + start, size - start);

  std::string note;
  int orientation = 0;
  if (Run([&] { orientation = ParseExifOrientation(pieces[0].first, pieces[0].second); }, &note) != Outcome::Returned)
    return "ParseExifOrientation threw " + note;
  if (orientation < 0 || orientation > 8) return "orientation " + std::to_string(orientation);
  if (orientation >= 2) {
    const std::vector<uint8_t> exif = BuildOrientationExif(orientation);
    if (ParseExifOrientation(exif.data(), exif.size()) != orientation) return "our own EXIF does not read back";
  }

  std::vector<uint8_t> profile;
  const std::vector<std::pair<const uint8_t*, size_t>> app2(pieces.begin() + 1, pieces.end());
  if (Run([&] { profile = AssembleIccProfile(app2); }, &note) != Outcome::Returned)
    return "AssembleIccProfile threw " + note;
  if (profile.empty()) return "";
  std::vector<std::vector<uint8_t>> chunks;
  if (Run([&] { chunks = BuildIccChunks(profile); }, &note) != Outcome::Returned) return "BuildIccChunks threw " + note;
  // An ICC chunk carries its number and the total in one byte each, so 255 full chunks are the
  // limit; above it an empty result is allowed.
  if (chunks.empty()) return profile.size() > 255 * kMaxIccChunkData ? "" : "BuildIccChunks gave nothing";
  std::vector<std::pair<const uint8_t*, size_t>> rebuilt;
  for (const auto& chunk : chunks) {
    // A segment's 16-bit length includes its own two bytes, which leaves 65535 - 2 = 65533 for the
    // payload.
    if (chunk.size() > 65533) return "an ICC chunk above the marker limit";
    rebuilt.emplace_back(chunk.data(), chunk.size());
  }
  if (AssembleIccProfile(rebuilt) != profile) return "the profile does not survive its own chunks";
  return "";
}

std::string CheckIniRead(const uint8_t* data, size_t size) {
  ClearWork();
  const fs::path file = Work() / "Config.ini";
  WriteAll(file, data, size);
  const TIniFile ini(file);
  for (const KeyChoice& k : kKeys) {
    std::string value, note;
    // The default is neither plain decimal nor plain hex, so for an absent key CheckStrToInt only
    // asks that StrToInt does not end as Broken.
    if (Run([&] { value = ini.ReadString(k.section, k.key, "\x01"); }, &note) != Outcome::Returned)
      return std::string("ReadString(") + k.key + ") threw " + note;
    if (value.size() > 2047) return "ReadString returned " + std::to_string(value.size()) + " bytes";
    if (value.find_first_of("\r\n") != std::string::npos) return "ReadString returned a value holding a line end";
    if (std::string problem = CheckStrToInt(value); !problem.empty()) return problem;
  }
  if (ReadAll(file) != std::vector<uint8_t>(data, data + size)) return "reading changed the file";
  // Gives StrToInt the start of the input directly, including bytes that would not come through a
  // settings value, such as line ends.
  const std::string raw(reinterpret_cast<const char*>(data), size < 48 ? size : 48);
  return CheckStrToInt(raw);
}

std::string CheckIniRoundTrip(const uint8_t* data, size_t size) {
  // The row count comes from sizeof, so a new row in kKeys joins the choice by itself.
  const KeyChoice& k = kKeys[Mix(data, size) % (sizeof kKeys / sizeof kKeys[0])];
  return CheckIniWrite(data, size, k.section, k.key, k.value);
}

std::string CheckIniWrite(const uint8_t* data, size_t size, const std::string& section, const std::string& key,
                          const std::string& value) {
  // Writes once, reads the value back, compares the old and new lines, then writes again. The new
  // bytes are read before the second write, because they are its reference.
  ClearWork();
  const fs::path file = Work() / "Config.ini";
  WriteAll(file, data, size);
  const std::vector<uint8_t> original(data, data + size);

  TIniFile ini(file);
  std::string note;
  if (Run([&] { ini.WriteString(section, key, value); }, &note) != Outcome::Returned)
    return "WriteString(" + key + ") failed: " + note;
  if (const std::string left = Leftovers(); !left.empty()) return "WriteString left " + left;

  std::string back;
  // The default differs from every value in kKeys, so a key that got lost shows up as a mismatch.
  if (Run([&] { back = ini.ReadString(section, key, "\x01missing"); }, &note) != Outcome::Returned)
    return "ReadString after WriteString threw " + note;
  if (back != value) return "wrote " + key + "='" + value + "' but read back '" + back.substr(0, 80) + "'";

  // Every old line is still there, in order, except perhaps one line of
  // this key: some choice of that line leaves a subsequence of the new file.
  const std::vector<uint8_t> written = ReadAll(file);
  // A UTF-8 byte order mark belongs to the file, not to its first line.
  auto hasBom = [](const std::vector<uint8_t>& b) {
    return b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
  };
  // With the mark left on, the first line would carry three extra bytes and no longer match once
  // another line is put before it.
  auto withoutBom = [&](const std::vector<uint8_t>& b) {
    return hasBom(b) ? std::vector<uint8_t>(b.begin() + 3, b.end()) : b;
  };
  if (hasBom(original) && !hasBom(written)) return "WriteString dropped the byte order mark";
  const std::vector<std::string> before = Lines(withoutBom(original)), after = Lines(withoutBom(written));
  // Set only by the run that skips nothing; it names the line to report.
  size_t firstLost = before.size();
  // Looks for each old line after the place of the previous match; taking the earliest match is
  // enough to find a subsequence. With old lines a, k=1, b and new lines a, k=2, b, skipping
  // nothing fails at index 1, while skipping index 1 succeeds.
  auto keptWithout = [&](size_t skipped) {
    size_t j = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      if (i == skipped) continue;
      while (j < after.size() && after[j] != before[i]) ++j;
      if (j == after.size()) {
        if (skipped == before.size()) firstLost = i;
        return false;
      }
      ++j;
    }
    return true;
  };
  // An index past the end skips nothing: the case where the write only added a line.
  bool kept = keptWithout(before.size());
  for (size_t i = 0; !kept && i < before.size(); ++i)
    if (IsLineOfKey(before[i], key)) kept = keptWithout(i);
  if (!kept) return "WriteString lost the line '" + before[firstLost].substr(0, 80) + "'";

  // The second write is compared byte for byte, so it also catches changed line ends and empty
  // lines, which Lines ignores.
  if (Run([&] { ini.WriteString(section, key, value); }, &note) != Outcome::Returned)
    return "the second WriteString failed: " + note;
  if (ReadAll(file) != written) return "writing the same value twice changed the file";
  return "";
}

}  // namespace zur_fuzz
