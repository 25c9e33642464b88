/* A file system whose every folder listing waits five seconds, as a slow or
 * disconnected drive keeps its reader waiting, for the Windows tests under
 * Wine (slow_drive_test.sh maps a drive letter onto it). It speaks the
 * kernel's FUSE protocol itself (no libfuse): looking names up, attributes
 * and opening answer at once; each listing waits on a thread of its own.
 * Folders: / holds a and b, a holds inner. The state file holds "begun
 * ended" listings, rewritten whenever one begins or ends.
 *
 *   slowfs MOUNTPOINT STATEFILE      (as root; ends on unmount)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* One thread in main reads kernel requests from fuse_fd and answers them in turn, except folder
   reads, which List answers from detached threads so that a waiting listing doesn't hold up
   lookups or attributes. The folder tree is a constant table, read by all threads without a lock.
   The threads share the descriptor, where each answer goes out as a single write, and the two
   counters, which change only under state_lock. The mount must succeed before the state file is
   first written and the request loop starts. */
enum { kListingSeconds = 5 };

struct Folder {
  uint64_t ino;
  uint64_t parent;
  const char* name;
};
/* Inode 1 is FUSE's fixed root number, and the root is its own parent, so its ".." resolves too.
   It must stay first: the loops that look for children start at index 1, or the root would be
   listed inside itself. */
static const struct Folder kFolders[] = {{1, 1, ""}, {2, 1, "a"}, {3, 1, "b"}, {4, 2, "inner"}};
enum { kFolderCount = sizeof kFolders / sizeof kFolders[0] };

static int fuse_fd = -1;
static const char* state_path;
static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;
static int begun, ended;

/* Writes a side file and renames it over the old one, so a reader polling the path meets either
   the previous pair or the new one, never a half-written line. Once listing threads exist, call it
   with state_lock held, as Count does. */
static void WriteState(void) {
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.new", state_path);
  FILE* f = fopen(temporary, "w");
  if (!f) return;
  fprintf(f, "%d %d\n", begun, ended);
  fclose(f);
  rename(temporary, state_path);
}

static void Count(int* counter) {
  pthread_mutex_lock(&state_lock);
  ++*counter;
  WriteState();
  pthread_mutex_unlock(&state_lock);
}

/* Takes zero or a negative errno; with an error only the header is sent. The kernel requires len
   to equal the bytes written, and matches the answer to its request by unique, so answers may go
   out in any order. ENOENT means that the request is no longer waiting, which is no failure here. */
static void Reply(uint64_t unique, int error, const void* data, size_t size) {
  struct fuse_out_header out = {.len = (uint32_t)(sizeof out + (error ? 0 : size)), .error = error, .unique = unique};
  struct iovec parts[2] = {{&out, sizeof out}, {(void*)data, error ? 0 : size}};
  if (writev(fuse_fd, parts, 2) < 0 && errno != ENOENT) perror("slowfs: reply");
}

static const struct Folder* FolderOf(uint64_t ino) {
  for (int i = 0; i < kFolderCount; ++i)
    if (kFolders[i].ino == ino) return &kFolders[i];
  return NULL;
}

static void Attributes(uint64_t ino, struct fuse_attr* attr) {
  memset(attr, 0, sizeof *attr);
  attr->ino = ino;
  attr->mode = S_IFDIR | 0755;
  attr->nlink = 2;
  attr->size = 4096;
  attr->blksize = 4096;
  attr->atime = attr->mtime = attr->ctime = (uint64_t)time(NULL);
}

/* Returns the bytes used, or 0 if the entry doesn't fit. Entries are padded to 8 bytes: "inner"
   takes 24 + 5 = 29, rounded up to 32. The memset also clears that padding. */
static size_t AddEntry(char* buffer, size_t at, size_t room, uint64_t ino, uint64_t next, const char* name) {
  const size_t length = strlen(name);
  const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + length);
  if (at + size > room) return 0;
  struct fuse_dirent* entry = (struct fuse_dirent*)(buffer + at);
  memset(entry, 0, size);
  entry->ino = ino;
  entry->off = next;
  entry->namelen = (uint32_t)length;
  /* The entry type is the file type bits of the mode moved down: 0040000 >> 12 is 4, DT_DIR. */
  entry->type = S_IFDIR >> 12;
  memcpy(entry->name, name, length);
  return size;
}

struct Listing {
  uint64_t unique;
  uint64_t ino;
  uint64_t offset;
  uint32_t size;
};

static void* List(void* argument) {
  struct Listing listing = *(struct Listing*)argument;
  free(argument);
  /* Only the read from offset 0 waits and is counted. One listing takes several reads, so
     otherwise each continuation would add its own delay and count. */
  if (listing.offset == 0) {
    Count(&begun);
    sleep(kListingSeconds);
  }
  char* buffer = calloc(1, listing.size);
  size_t used = 0;
  uint64_t index = 0;
  const struct Folder* self = FolderOf(listing.ino);
  /* ".", "..", then the children; an entry's offset is the next one's index. */
  const struct Folder* entries[kFolderCount + 2];
  const char* names[kFolderCount + 2];
  size_t count = 0;
  entries[count] = self, names[count++] = ".";
  entries[count] = FolderOf(self->parent), names[count++] = "..";
  for (int i = 1; i < kFolderCount; ++i)
    if (kFolders[i].parent == self->ino) entries[count] = &kFolders[i], names[count++] = kFolders[i].name;
  /* For the root the entries are ".", "..", "a" and "b", so "b" carries offset 4. A next read from
     4 adds nothing, and the empty answer tells the kernel that the folder has ended. */
  for (index = listing.offset; index < count; ++index) {
    const size_t added = AddEntry(buffer, used, listing.size, entries[index]->ino, index + 1, names[index]);
    if (!added) break;
    used += added;
  }
  Reply(listing.unique, 0, buffer, used);
  free(buffer);
  /* Counted after the answer is sent, so begun stays above ended for the whole wait. */
  if (listing.offset == 0) Count(&ended);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: slowfs MOUNTPOINT STATEFILE\n");
    return 64;
  }
  state_path = argv[2];
  fuse_fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse_fd < 0) {
    perror("slowfs: /dev/fuse");
    return 1;
  }
  char options[256];
  /* The fd option ties the mount to the open descriptor; rootmode is octal, 40000 being a
     directory. With allow_other, users other than the mounting one can reach the folders. */
  snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other", fuse_fd);
  if (mount("zurslowfs", argv[1], "fuse.zurslowfs", MS_NOSUID | MS_NODEV, options) != 0) {
    perror("slowfs: mount");
    return 1;
  }
  WriteState();

  /* The kernel refuses reads into a buffer too small for its largest request, so this leaves room
     for max_write (65536) besides the headers. */
  static char request[FUSE_MIN_READ_BUFFER + 65536];
  for (;;) {
    const ssize_t got = read(fuse_fd, request, sizeof request);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
      if (errno != ENODEV) perror("slowfs: read");
      return 0;  /* unmounted */
    }
    const struct fuse_in_header* in = (const struct fuse_in_header*)request;
    const void* body = request + sizeof *in;
    switch (in->opcode) {
      case FUSE_INIT: {
        const struct fuse_init_in* init = body;
        struct fuse_init_out out = {0};
        out.major = FUSE_KERNEL_VERSION;
        /* Both sides speak the lower minor version: a kernel at 31 with headers at 38 gets 31.
           Below 23 the kernel expects the shorter answer, hence the size chosen in the reply. */
        out.minor = init->minor < FUSE_KERNEL_MINOR_VERSION ? init->minor : FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init->max_readahead;
        out.max_write = 65536;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.time_gran = 1;
        Reply(in->unique, 0, &out, out.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE : sizeof out);
        break;
      }
      case FUSE_LOOKUP: {
        const char* name = body;
        const struct Folder* found = NULL;
        for (int i = 1; i < kFolderCount; ++i)
          if (kFolders[i].parent == in->nodeid && strcmp(kFolders[i].name, name) == 0) found = &kFolders[i];
        if (!found) {
          Reply(in->unique, -ENOENT, NULL, 0);
          break;
        }
        struct fuse_entry_out out = {0};
        out.nodeid = found->ino;
        out.entry_valid = out.attr_valid = 1;
        Attributes(found->ino, &out.attr);
        Reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR: {
        if (!FolderOf(in->nodeid)) {
          Reply(in->unique, -ENOENT, NULL, 0);
          break;
        }
        struct fuse_attr_out out = {0};
        out.attr_valid = 1;
        Attributes(in->nodeid, &out.attr);
        Reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_OPENDIR: {
        struct fuse_open_out out = {0};
        out.fh = in->nodeid;
        Reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_READDIR: {
        const struct fuse_read_in* read_in = body;
        /* The thread gets its own heap copy because the next read overwrites the request buffer.
           List frees it; if no thread starts, it is freed here and the request is answered with an
           error. */
        struct Listing* listing = malloc(sizeof *listing);
        *listing = (struct Listing){in->unique, in->nodeid, read_in->offset, read_in->size};
        pthread_t thread;
        if (pthread_create(&thread, NULL, List, listing) != 0) {
          free(listing);
          Reply(in->unique, -EIO, NULL, 0);
        } else {
          pthread_detach(thread);
        }
        break;
      }
      case FUSE_STATFS: {
        struct fuse_statfs_out out = {0};
        out.st.bsize = out.st.frsize = 4096;
        out.st.namelen = 255;
        Reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_RELEASEDIR:
      case FUSE_RELEASE:
      case FUSE_FLUSH:
      case FUSE_ACCESS:
      case FUSE_FSYNCDIR:
        Reply(in->unique, 0, NULL, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  /* no answer is expected */
      case FUSE_GETXATTR:
      case FUSE_LISTXATTR:
        Reply(in->unique, -ENODATA, NULL, 0);
        break;
      case FUSE_DESTROY:
        Reply(in->unique, 0, NULL, 0);
        return 0;
      default:
        Reply(in->unique, -ENOSYS, NULL, 0);
        break;
    }
  }
}
