// Pipeline benchmark in the manner of tjbench: for each photo, warm up, then
// time CompressFile beside a bare libjpeg-turbo baseline doing the same work
// in the same run, and report megapixels per second (median of the repeats).
// The baseline reads the file whole, decodes and encodes it with the codec's
// settings (the APP2 segments copied through), and replaces its
// output crash-safely (temporary, fsync, rename, fsync of the folder), as
// CompressFile does. The largest photo is also measured with a colour profile
// spliced in (tests/data/rgb_profile.icc), so that the metadata path counts.
//
//   pipeline_bench [options] [photo or folder ...]
//     --photos N     largest N photos by pixel count (default 8)
//     --repeat N     timed repeats per figure (default 5)
//     --ratio N      compression ratio (default 25, quality 75)
//     --disk DIR     folder on a real disk for the written files (default /var/tmp)
//     --today-goals  hold each figure to today's instead (the 2-core run)
//   pipeline_bench --once compress|bare SOURCE DESTINATION RATIO
//                  one run of either side, for a profiler
//   pipeline_bench --make-photo SOURCE DESTINATION WIDTH HEIGHT
//                  a camera-sized test photo made from SOURCE
//   pipeline_bench --output-check PHOTO [--repeat N]
//                  the cost of CompressFile's check that what it writes
//                  opens again (the marker walk over the encoded bytes and
//                  the work estimate), beside a bare memchr from FF to FF
//                  over the same bytes and beside CompressFile itself (default 21 repeats)
//
// Without photos it searches /usr/share/wallpapers recursively for .jpg.
// Peak memory is measured in a fresh child process per photo (this program
// re-executed with --peak), from VmHWM before and after one CompressFile,
// beside the same figure for the bare decode and encode (--bare-peak).
// Columns: p = progressive; x tmpfs = CompressFile time / bare time (the
// bare work single-threaded; at 50 % with a one-thread stretch, x50);
// s/d = stretch to 50 % (StretchBitmap, one thread) / bare decode time;
// cf50 = CompressFile at 50 %; mem = peak extra memory / decoded bitmap.

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <jpeglib.h>  // needs size_t and FILE first
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/DecodeBounds.h"
#include "imaging/Imaging.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ bare baseline

struct BareError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void BareErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<BareError*>(cinfo->err)->jump, 1); }
void BareSilence(j_common_ptr) {}

// libjpeg's standard manager, but an error jumps back to the caller's
// setjmp and no warning is printed.
jpeg_error_mgr* BareErrors(BareError& error) {
  jpeg_std_error(&error.pub);
  error.pub.error_exit = BareErrorExit;
  error.pub.output_message = BareSilence;
  return &error.pub;
}

struct RawImage {
  int width = 0, height = 0;
  bool progressive = false;
  PixelBuffer rgb;  // not cleared before the decoder fills it
  std::vector<std::pair<int, std::vector<uint8_t>>> markers;  // APP2 segments
};

// The codec's decoder settings written out against the bare API.
bool BareDecode(const std::vector<uint8_t>& bytes, RawImage& image) {
  struct State {
    jpeg_decompress_struct cinfo;
    BareError error;
    std::vector<JSAMPROW> rows;  // here, not after setjmp, so a longjmp skips no destructor
  } state{};
  state.cinfo.err = BareErrors(state.error);
  if (setjmp(state.error.jump)) {
    jpeg_destroy_decompress(&state.cinfo);
    return false;
  }
  jpeg_create_decompress(&state.cinfo);
  // The colour profile, which CompressFile carries over as it stands. (Its
  // EXIF segment holds only the orientation, which the photos here lack.)
  jpeg_save_markers(&state.cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_mem_src(&state.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&state.cinfo, TRUE);
  image.progressive = jpeg_has_multiple_scans(&state.cinfo);
  image.markers.clear();
  for (jpeg_saved_marker_ptr m = state.cinfo.marker_list; m; m = m->next)
    image.markers.emplace_back(m->marker, std::vector<uint8_t>(m->data, m->data + m->data_length));
  state.cinfo.out_color_space = JCS_RGB;
  state.cinfo.dct_method = JDCT_FLOAT;
  state.cinfo.do_fancy_upsampling = TRUE;
  state.cinfo.do_block_smoothing = TRUE;
  jpeg_start_decompress(&state.cinfo);
  image.width = int(state.cinfo.output_width);
  image.height = int(state.cinfo.output_height);
  image.rgb.resize(size_t(image.width) * image.height * 3);
  state.rows.resize(state.cinfo.output_height);
  for (size_t y = 0; y < state.rows.size(); ++y) state.rows[y] = image.rgb.data() + y * size_t(image.width) * 3;
  while (state.cinfo.output_scanline < state.cinfo.output_height)
    jpeg_read_scanlines(&state.cinfo, state.rows.data() + state.cinfo.output_scanline,
                        state.cinfo.output_height - state.cinfo.output_scanline);
  jpeg_finish_decompress(&state.cinfo);
  jpeg_destroy_decompress(&state.cinfo);
  return true;
}

bool BareEncode(const RawImage& image, int quality, std::vector<uint8_t>& out) {
  struct State {
    jpeg_compress_struct cinfo;
    BareError error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPROW> rows;
  } state{};
  state.cinfo.err = BareErrors(state.error);
  if (setjmp(state.error.jump)) {
    jpeg_destroy_compress(&state.cinfo);
    std::free(state.buffer);
    return false;
  }
  jpeg_create_compress(&state.cinfo);
  jpeg_mem_dest(&state.cinfo, &state.buffer, &state.size);
  state.cinfo.image_width = JDIMENSION(image.width);
  state.cinfo.image_height = JDIMENSION(image.height);
  state.cinfo.input_components = 3;
  state.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&state.cinfo);
  jpeg_set_quality(&state.cinfo, quality, TRUE);
  state.cinfo.dct_method = JDCT_FLOAT;
  if (image.progressive) jpeg_simple_progression(&state.cinfo);
  jpeg_start_compress(&state.cinfo, TRUE);
  for (const auto& [code, payload] : image.markers)
    jpeg_write_marker(&state.cinfo, code, payload.data(), unsigned(payload.size()));
  state.rows.resize(state.cinfo.image_height);
  for (size_t y = 0; y < state.rows.size(); ++y)
    state.rows[y] = const_cast<uint8_t*>(image.rgb.data()) + y * size_t(image.width) * 3;
  while (state.cinfo.next_scanline < state.cinfo.image_height)
    jpeg_write_scanlines(&state.cinfo, state.rows.data() + state.cinfo.next_scanline,
                         state.cinfo.image_height - state.cinfo.next_scanline);
  jpeg_finish_compress(&state.cinfo);
  jpeg_destroy_compress(&state.cinfo);
  out.assign(state.buffer, state.buffer + state.size);
  std::free(state.buffer);
  return true;
}

// The file whole, with one read.
std::vector<uint8_t> ReadFast(const fs::path& path) {
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    bytes.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  return bytes;
}

// Temporary beside the target, write, fsync, rename, fsync of the folder.
bool CrashSafeWrite(const fs::path& target, const std::vector<uint8_t>& bytes) {
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".bare-tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) return false;
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// photo with an APP2 ICC_PROFILE chunk holding profile spliced in after SOI.
bool WriteWithProfile(const fs::path& photo, const fs::path& profile, const fs::path& out) {
  const std::vector<uint8_t> jpeg = ReadFast(photo), icc = ReadFast(profile);
  if (jpeg.size() < 2 || icc.empty() || icc.size() > 65000) return false;
  std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + 2);
  const char tag[] = "ICC_PROFILE";
  const size_t length = 2 + sizeof tag + 2 + icc.size();
  bytes.insert(bytes.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length & 0xFF)});
  bytes.insert(bytes.end(), tag, tag + sizeof tag);  // with its NUL
  bytes.insert(bytes.end(), {1, 1});
  bytes.insert(bytes.end(), icc.begin(), icc.end());
  bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
  return CrashSafeWrite(out, bytes);
}

// ---------------------------------------------------------------- measuring

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Seconds(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double MedianSeconds(int repeat, F&& work) {
  work();  // warm-up: page cache, allocator, branch predictors
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) times.push_back(Seconds(work));
  return Median(times);
}

// Alternates a and b in every round so that drift in the machine's load
// falls on both alike; medians of each.
template <class A, class B>
std::pair<double, double> MedianSecondsPaired(int repeat, A&& a, B&& b) {
  a();
  b();
  std::vector<double> ta, tb;
  for (int i = 0; i < repeat; ++i) {
    ta.push_back(Seconds(a));
    tb.push_back(Seconds(b));
  }
  return {Median(ta), Median(tb)};
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long VmHwmKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Child side of the memory figure: prints "<bare kB> <peak kB>".
int PeakChild(const char* source, const char* destination, int ratio, int resize) {
  const long bare = VmHwmKb();
  try {
    CompressFile(source, destination, ratio, resize);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%ld %ld\n", bare, VmHwmKb());
  return 0;
}

// The same for the bare decode and encode in memory (resize 100 only).
int BarePeakChild(const char* source, int ratio) {
  const long bare = VmHwmKb();
  const std::vector<uint8_t> bytes = ReadAll(source);
  RawImage image;
  std::vector<uint8_t> out;
  if (!BareDecode(bytes, image) || !BareEncode(image, 100 - ratio, out)) return 1;
  std::printf("%ld %ld\n", bare, VmHwmKb());
  return 0;
}

// Extra memory of one run in a fresh process, in kB, or -1. mode is
// "--peak" (CompressFile) or "--bare-peak".
long PeakExtraKb(const std::string& self, const char* mode, const fs::path& source, const fs::path& destination,
                 int ratio, int resize) {
  const std::string command = "'" + self + "' " + mode + " '" + source.string() + "' '" + destination.string() +
                              "' " + std::to_string(ratio) + " " + std::to_string(resize);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  long bare = -1, peak = -1;
  const int got = std::fscanf(pipe, "%ld %ld", &bare, &peak);
  const int status = ::pclose(pipe);
  if (got != 2 || status != 0) return -1;
  return peak - bare;
}

// The frame of a header as libjpeg lays it out.
bool HeaderLayout(const std::vector<uint8_t>& bytes, FrameLayout* layout) {
  struct State {
    jpeg_decompress_struct cinfo;
    BareError error;
  } state{};
  state.cinfo.err = BareErrors(state.error);
  if (setjmp(state.error.jump)) {
    jpeg_destroy_decompress(&state.cinfo);
    return false;
  }
  jpeg_create_decompress(&state.cinfo);
  jpeg_mem_src(&state.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&state.cinfo, TRUE);
  *layout = FrameLayoutOf(state.cinfo);
  jpeg_destroy_decompress(&state.cinfo);
  return true;
}

struct Photo {
  fs::path path;
  long pixels;
};

std::vector<Photo> FindPhotos(const std::vector<std::string>& roots, size_t limit) {
  std::vector<fs::path> files;
  for (const auto& root : roots) {
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
      for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (it->is_regular_file(ec) && (ext == ".jpg" || ext == ".jpeg")) files.push_back(it->path());
      }
    } else {
      files.emplace_back(root);
    }
  }
  std::vector<Photo> photos;
  for (const auto& file : files) {
    FrameLayout layout;
    if (HeaderLayout(ReadAll(file), &layout) && layout.components == 3)
      photos.push_back({file, long(layout.width) * long(layout.height)});
  }
  // Largest first; equal sizes keep a stable, name-sorted order.
  std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) {
    return a.pixels != b.pixels ? a.pixels > b.pixels : a.path < b.path;
  });
  if (photos.size() > limit) photos.resize(limit);
  return photos;
}

// A folder removed with its contents when the benchmark ends.
struct ScratchDir {
  fs::path path;
  explicit ScratchDir(const fs::path& parent) {
    std::string pattern = (parent / "zur-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

// A camera-sized test photo: source stretched to width x height, with a
// sensor's noise over it, encoded at a camera's quality (92). ImageMagick's
// default limits refuse pictures this large.
int MakePhoto(const char* source, const char* out, int width, int height) {
  try {
    const Bitmap picture = DecodeJpegFile(source);
    Bitmap made = Bitmap::Uninitialised(width, height);
    StretchBitmap(made, picture);
    uint32_t state = 12345;
    for (uint8_t& value : made.pixels) {
      state = state * 1664525u + 1013904223u;
      const int noisy = int(value) + int((state >> 24) % 21) - 10;
      value = uint8_t(std::clamp(noisy, 0, 255));
    }
    const JpegBytes bytes = EncodeJpeg(made, 92, false);
    return CrashSafeWrite(out, bytes) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}


// CompressFile's check of its output, timed on the bytes CompressFile wrote
// for the photo (at 100 %, the benchmark's ratio), alternated with a bare
// pass over them and with CompressFile itself. The frame's layout is read
// from the written header, as the encoder laid it out.
int OutputCheckCost(const fs::path& photo, int repeat, int ratio) {
  ScratchDir shm("/dev/shm");
  if (shm.path.empty()) return 1;
  const fs::path written = shm.path / photo.filename();
  try {
    CompressFile(photo, written, ratio, 100);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const std::vector<uint8_t> bytes = ReadAll(written);
  FrameLayout layout;
  if (!HeaderLayout(bytes, &layout)) return 1;
  const bool progressive = layout.multiScan;

  volatile int sink = 0;
  const auto check = [&] { sink = sink + int(RefusalOfEncoded(bytes.data(), bytes.size(), layout).size()); };
  // The bare pass: memchr from each FF to the next, the least any marker
  // walk does.
  const uint8_t* volatile data = bytes.data();
  const auto bare = [&] {
    const uint8_t *at = data, *end = at + bytes.size();
    int found = 0;
    while ((at = static_cast<const uint8_t*>(std::memchr(at, 0xFF, size_t(end - at)))) != nullptr && ++at < end)
      ++found;
    sink = sink + found;
  };
  // Many checks per timed round: one takes a tenth of a millisecond.
  constexpr int kInner = 20;
  const auto checks = [&] { for (int i = 0; i < kInner; ++i) check(); };
  const auto bares = [&] { for (int i = 0; i < kInner; ++i) bare(); };
  const auto [checkSeconds, bareSeconds] = MedianSecondsPaired(repeat, checks, bares);
  const auto compress = [&] { CompressFile(photo, written, ratio, 100); };
  const double compressSeconds = MedianSecondsPaired(repeat, compress, checks).first;
  const double one = checkSeconds / kInner, memchrOne = bareSeconds / kInner;
  const double mp = double(layout.width) * layout.height / 1e6, mb = double(bytes.size()) / (1 << 20);
  std::printf("output check, %s (%.1f MP%s, %.2f MB written), median of %d:\n", photo.filename().string().c_str(), mp,
              progressive ? ", progressive" : "", mb, repeat);
  std::printf("  check %.3f ms (%.0f MB/s)  bare FF scan %.3f ms (%.0f MB/s)  CompressFile %.1f ms (%.1f MP/s)\n",
              one * 1e3, mb / one, memchrOne * 1e3, mb / memchrOne, compressSeconds * 1e3, mp / compressSeconds);
  const double share = one / compressSeconds;
  std::printf("FIGURE %-44s %8.3f%%  goal <= 1.000%%  %s\n", "output check / CompressFile", share * 100,
              share <= 0.01 ? "MET" : "MISSED");
  return sink == -1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--output-check") == 0)
    return OutputCheckCost(argv[2], argc == 5 && std::strcmp(argv[3], "--repeat") == 0 ? std::atoi(argv[4]) : 21, 25);
  if (argc == 6 && std::strcmp(argv[1], "--make-photo") == 0)
    return MakePhoto(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(argv[1], "--peak") == 0)
    return PeakChild(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(argv[1], "--bare-peak") == 0) return BarePeakChild(argv[2], std::atoi(argv[4]));
  // One run of either side, for a profiler (perf, valgrind --tool=callgrind):
  //   pipeline_bench --once compress|bare SOURCE DESTINATION RATIO
  if (argc == 6 && std::strcmp(argv[1], "--once") == 0) {
    const int onceRatio = std::atoi(argv[5]);
    if (std::strcmp(argv[2], "bare") == 0) {
      RawImage image;
      std::vector<uint8_t> out;
      return BareDecode(ReadFast(argv[3]), image) && BareEncode(image, 100 - onceRatio, out) &&
                     CrashSafeWrite(argv[4], out)
                 ? 0
                 : 1;
    }
    return PeakChild(argv[3], argv[4], onceRatio, 100);
  }

  size_t photoLimit = 8;
  int repeat = 5, ratio = 25;
  fs::path diskParent = "/var/tmp";
  bool todayGoals = false;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--photos") photoLimit = size_t(std::atoi(next().c_str()));
    else if (arg == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--ratio") ratio = std::atoi(next().c_str());
    else if (arg == "--disk") diskParent = next();
    else if (arg == "--today-goals") todayGoals = true;
    else roots.push_back(arg);
  }
  if (roots.empty()) roots.push_back("/usr/share/wallpapers");
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::vector<Photo> photos = FindPhotos(roots, photoLimit);
  if (photos.empty()) {
    std::fprintf(stderr, "no photos found\n");
    return 1;
  }
  ScratchDir disk(diskParent), shm("/dev/shm"), sources("/dev/shm");
  if (disk.path.empty() || shm.path.empty() || sources.path.empty()) {
    std::fprintf(stderr, "cannot create scratch folders\n");
    return 1;
  }
  {
    const Photo largest = photos.front();
    const fs::path profiled = sources.path / ("icc-" + largest.path.filename().string());
    if (WriteWithProfile(largest.path, ZUR_BENCH_ICC, profiled)) photos.insert(photos.begin() + 1, {profiled, largest.pixels});
  }
  const int quality = 100 - ratio;
  std::printf("pipeline_bench: %zu photos, ratio %d (quality %d), median of %d after one warm-up\n", photos.size(),
              ratio, quality, repeat);
  std::printf("  written to %s (disk, fsync) and %s (tmpfs)\n\n", disk.path.c_str(), shm.path.c_str());
  std::printf("%-36s %5s %1s | %6s %6s %6s %5s | %6s %6s %5s %6s | %5s %5s\n", "photo", "MP", "p", "bare",
              "disk", "tmpfs", "x", "decode", "strch", "s/d", "x50", "mem", "bare");
  std::printf("%-36s %5s %1s | %6s %6s %6s %5s | %6s %6s %5s %6s | %5s %5s\n", "", "", "", "MP/s", "MP/s",
              "MP/s", "tmpfs", "MP/s", "MP/s", "", "tmpfs", "xbmp", "xbmp");

  std::vector<double> slowDisk, slowShm, slowShm50, baselineShm, progressiveShm, baselineMemory, stretchShare, memoryShare, memoryOverBare;
  for (const auto& photo : photos) {
    const auto bytes = ReadAll(photo.path);
    const double mp = photo.pixels / 1e6;
    const fs::path toDisk = disk.path / photo.path.filename();
    const fs::path toShm = shm.path / photo.path.filename();

    RawImage raw;
    std::vector<uint8_t> encoded;
    const fs::path bareTarget = shm.path / ("bare-" + photo.path.filename().string());
    const auto bareWork = [&] {
      RawImage image;
      BareDecode(ReadFast(photo.path), image);
      BareEncode(image, quality, encoded);
      CrashSafeWrite(bareTarget, encoded);
    };
    const auto [bare, onShm] =
        MedianSecondsPaired(repeat, bareWork, [&] { CompressFile(photo.path, toShm, ratio, 100); });
    const double onDisk = MedianSeconds(repeat, [&] { CompressFile(photo.path, toDisk, ratio, 100); });
    // At 50 %: the same with the stretch, on one thread, between decode and encode.
    const auto bare50Work = [&] {
      RawImage image;
      BareDecode(ReadFast(photo.path), image);
      Bitmap full;
      full.width = image.width;
      full.height = image.height;
      full.pixels = std::move(image.rgb);
      Bitmap half = Bitmap::Uninitialised(ScaledLength(full.width, 50), ScaledLength(full.height, 50));
      StretchBitmap(half, full);
      full = Bitmap();
      image.width = half.width;
      image.height = half.height;
      image.rgb = std::move(half.pixels);
      BareEncode(image, quality, encoded);
      CrashSafeWrite(bareTarget, encoded);
    };
    const auto [bare50, onShm50] =
        MedianSecondsPaired(repeat, bare50Work, [&] { CompressFile(photo.path, toShm, ratio, 50); });
    const double decode = MedianSeconds(repeat, [&] { BareDecode(bytes, raw); });

    Bitmap source(raw.width, raw.height);
    source.pixels = raw.rgb;
    Bitmap half(ScaledLength(raw.width, 50), ScaledLength(raw.height, 50));
    const double stretch = MedianSeconds(repeat, [&] { StretchBitmap(half, source); });
    const double half50 = onShm50;

    const double bitmapKb = double(photo.pixels) * 3 / 1024;
    const long extraKb = PeakExtraKb(self, "--peak", photo.path, toShm, ratio, 100);
    const double memory = extraKb < 0 ? -1 : extraKb / bitmapKb;
    const long bareKb = PeakExtraKb(self, "--bare-peak", photo.path, toShm, ratio, 100);
    const double bareMemory = bareKb < 0 ? -1 : bareKb / bitmapKb;

    slowDisk.push_back(onDisk / bare);
    slowShm.push_back(onShm / bare);
    slowShm50.push_back(onShm50 / bare50);
    (raw.progressive ? progressiveShm : baselineShm).push_back(onShm / bare);
    (raw.progressive ? progressiveShm : baselineShm).push_back(onShm50 / bare50);
    if (!raw.progressive && memory >= 0) baselineMemory.push_back(memory);
    stretchShare.push_back(stretch / decode);
    if (memory >= 0) memoryShare.push_back(memory);
    if (memory >= 0 && bareMemory >= 0) memoryOverBare.push_back(memory - bareMemory);

    std::string name = (photo.path.parent_path().parent_path().parent_path().filename() /
                        photo.path.parent_path().filename() / photo.path.filename()).string();
    if (name.size() > 36) name = name.substr(name.size() - 36);
    std::printf("%-36s %5.2f %1s | %6.1f %6.1f %6.1f %5.2f | %6.1f %6.0f %5.2f %6.1f | %5.2f %5.2f\n",
                name.c_str(), mp, raw.progressive ? "P" : "", mp / bare, mp / onDisk, mp / onShm, onShm / bare,
                mp / decode, mp / stretch, stretch / decode, half50 / bare50, memory, bareMemory);
  }

  const auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
  // Goals against the bare single-thread work in the same run, on tmpfs.
  const auto figure = [todayGoals](const char* name, double value, double goal, double today) {
    if (todayGoals) goal = today;
    std::printf("FIGURE %-44s %8.3fx  goal <= %.3fx  %s\n", name, value, goal, value <= goal ? "MET" : "MISSED");
  };
  std::printf("\nCompressFile on disk / bare (fsync): median %.3fx (worst %.3fx)\n", Median(slowDisk), worst(slowDisk));
  std::printf("Stretch to 50 %% / decode: median %.3f\n", Median(stretchShare));
  std::printf("CompressFile / bare single-thread: 100 %% worst %.3fx, 50 %% worst %.3fx\n", worst(slowShm),
              worst(slowShm50));
  // A progressive source is entropy-decoded whole before its first row, and
  // its progressive encoding entropy-coded whole at the end: only the rest
  // overlaps.
  if (!baselineShm.empty())
    figure("CompressFile 100+50 % / bare, baseline (worst)", worst(baselineShm), 0.70, 1.00);
  if (!progressiveShm.empty())
    figure("CompressFile 100+50 % / bare, progressive (worst)", worst(progressiveShm), 0.70, 1.00);
  figure("CompressFile 100 % peak memory / bitmap, baseline", worst(baselineMemory), 1.0, 1.28);
  return 0;
}
