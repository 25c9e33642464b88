// Raw file access of the core: the one owner of an open file and the one
// read loop and write loop, used by the codec, the settings reader and the
// crash-safe replacement. The interface holds no platform types: the shared
// part lives in File.cpp, the system calls in File_<platform>.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// A failed file operation. code is the system's error code (errno on POSIX,
// GetLastError on Windows),
// for SystemErrorText; kind sorts the failures that callers treat apart.
class FileError : public std::runtime_error {
 public:
  enum Kind {
    NotFound,    // no such file, or a folder on the way is missing or no folder
    Exists,      // CreateNew: the name is taken
    IsFolder,    // a folder where a file was asked for
    NotRegular,  // a FIFO, a device or a socket: refused without waiting
    Other,
  };
  FileError(Kind kind, int code);
  Kind kind;
  int code;  // 0 for NotRegular, which no system code describes
  // What a message says after the path: the system's text for code, or
  // "Not a regular file".
  std::string Reason() const;
};

// What tells one file from another and a changed file from the one that was
// read, taken from an open file: device and file number (POSIX st_dev and
// st_ino; Windows the volume serial number and file index), size, last
// modification time and change time (POSIX nanoseconds since 1970; Windows
// FILETIME units). A program may set the modification time back after an
// edit; the change time (POSIX st_ctim, Windows FILE_BASIC_INFO's
// ChangeTime) no program can set, so an edit that restores the old time
// still shows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool SameFile(const FileIdentity& other) const { return device == other.device && number == other.number; }
  bool operator==(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && modified == other.modified && changed == other.changed;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// An open file, closed when the object goes. Move-only. Every operation
// throws FileError on failure.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading only. Never waits: the open
  // does not block on a FIFO or a device, and anything but a regular file is
  // refused at once (IsFolder for a folder, NotRegular for the rest). On
  // Windows the file is shared for reading only: one that another program
  // holds open for writing is refused (sharing violation).
  static File OpenForReading(const std::filesystem::path& path);
  // Creates the file, or truncates it when it exists, for reading and
  // writing; a new file gets the usual mode (0666 less the umask). Windows:
  // not shared while open, and a file with the read-only attribute is
  // refused (access denied) whoever asks.
  static File CreateOrTruncate(const std::filesystem::path& path);
  // Creates a file that does not exist yet (Exists otherwise), readable and
  // writable by its owner only.
  static File CreateNew(const std::filesystem::path& path);

  // Takes over a descriptor (POSIX) or handle (Windows) that the file layer
  // opened itself, relative to a folder (AtomicFile_<platform>.cpp).
  static File Adopt(std::intptr_t handle) { return File(handle); }
  // The descriptor or handle, still owned by this object.
  std::intptr_t NativeHandle() const { return handle_; }

  bool IsOpen() const { return handle_ != kNoHandle; }
  // The identity of the open file as it is now.
  FileIdentity Identity() const;
  // Size of the open file in bytes.
  std::uint64_t Size() const;
  // Reads until size bytes have arrived or the file ends; returns how many
  // arrived.
  std::size_t ReadUpTo(void* data, std::size_t size);
  // Writes all size bytes; a write that makes no progress counts as a full
  // disk.
  void WriteAll(const void* data, std::size_t size);
  // Sets the permission bits (the low twelve bits of a POSIX mode).
  void SetPermissions(std::uint32_t mode);
  // Flushes the file's data to the disk.
  void Sync();
  // Closes the file and reports what the close reports (some file systems,
  // NFS and quotas, report a failed write only there). Closed afterwards
  // even when it throws.
  void Close();


 private:
  static constexpr std::intptr_t kNoHandle = -1;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  // The system calls, one file per platform. CloseQuietly drops what the
  // close reports (the destructor and a move have no one to tell).
  static void CloseQuietly(std::intptr_t handle);
  // One read of at most size bytes, retried when interrupted; 0 at the end
  // of the file.
  std::size_t ReadSome(unsigned char* data, std::size_t size);
  // One write of at most size bytes; returns how many went (at least one),
  // and fails as a full disk when none did.
  std::size_t WriteSome(const unsigned char* data, std::size_t size);
  std::intptr_t handle_ = kNoHandle;  // the platform's descriptor or handle
};

// Size in bytes of the file at path, opened as OpenForReading opens it; 0
// when it cannot be opened (missing, a folder, held open for writing on
// Windows, ...).
std::uint64_t FileSizeOrZero(const std::filesystem::path& path);
