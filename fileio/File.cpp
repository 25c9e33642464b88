// The platform-independent part of File and FileError; the system calls are
// in File_<platform>.cpp.
#include "fileio/File.h"

#include "fileio/ErrorText.h"
#include "fileio/Messages.h"

// Only kind NotRegular bypasses SystemErrorText, so its code of 0 is never looked up as a system
// error.
FileError::FileError(Kind failedKind, int errorCode)
    : std::runtime_error(failedKind == NotRegular ? kNotRegularFile : SystemErrorText(errorCode)),
      kind(failedKind),
      code(errorCode) {}

std::string FileError::Reason() const { return what(); }

File::~File() {
  if (IsOpen()) CloseQuietly(handle_);
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the handle and then drop it.
  if (this != &other) {
    if (IsOpen()) CloseQuietly(handle_);
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

// One read may bring less than asked: with size 10 and 7 bytes left, reads of 4, 3 and 0 return 7.
std::size_t File::ReadUpTo(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = ReadSome(bytes + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

void File::WriteAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) done += WriteSome(bytes + done, size - done);
}

std::uint64_t FileSizeOrZero(const std::filesystem::path& path) {
  try {
    // The temporary File closes itself even when Size throws. An empty file also gives 0.
    return File::OpenForReading(path).Size();
  } catch (const FileError&) {
    return 0;
  }
}
