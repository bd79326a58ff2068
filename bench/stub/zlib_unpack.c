/* zlib_unpack PACKAGE DIR: the peer of the unpack benchmark. Reads a setup file's items (plain
 * file end, header strings skipped) and inflates each with zlib's own inflate into DIR, in 64 KiB
 * pieces, appending pieces of one name. No checks beyond what the job needs. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

enum { kPiece = 65536 };

/* Little-endian 32-bit value from four bytes. */
static uint32_t u32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void fail(const char* what) {
  fprintf(stderr, "zlib_unpack: %s\n", what);
  exit(1);
}

/* Opens DIR/name for appending, making its folders; "\" separates folders. */
static int open_target(const char* dir, char* name) {
  char path[4096];
  /* Converts backslashes in place and cuts the name at its first '*'. Returns -1 rather than
     opening a truncated path when DIR/name does not fit the 4096-byte buffer. */
  for (char* c = name; *c; ++c)
    if (*c == '\\') *c = '/';
  char* star = strchr(name, '*');
  if (star) *star = 0;
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) return -1;
  /* Creates each folder below DIR in turn; mkdir's errors, such as a folder that already exists,
     are ignored. */
  for (char* c = path + strlen(dir) + 1; *c; ++c)
    if (*c == '/') {
      *c = 0;
      mkdir(path, 0700);
      *c = '/';
    }
  return open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
}

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: zlib_unpack PACKAGE DIR");
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) fail("cannot open the package");
  mkdir(argv[2], 0700);
  struct stat st;
  fstat(fd, &st);
  unsigned char trailer[74];
  /* The last 74 bytes are the trailer. Its bytes 4 to 7 give the offset of the first item, and
     byte 1 gives the number of leading header items to skip, or 2 when that byte is zero. */
  if (pread(fd, trailer, 74, st.st_size - 74) != 74) fail("no trailer");
  uint64_t position = u32(trailer + 4), end = (uint64_t)st.st_size;
  int strings = trailer[1] ? trailer[1] : 2;
  static unsigned char in[kPiece], out[kPiece];
  /* Stops once fewer than 75 bytes remain, so the 74-byte trailer is never read as an item. */
  for (int item = 0; end - position >= 75; ++item) {
    unsigned char size_bytes[4];
    if (pread(fd, size_bytes, 4, (off_t)position) != 4) fail("short read");
    int32_t size = (int32_t)u32(size_bytes);
    /* The size is signed, and its magnitude sets where the next item starts; position moves on
       before a header item is skipped. */
    uint64_t left = (uint64_t)(size < 0 ? -(int64_t)size : size), at = position + 4;
    position = at + left;
    if (item < strings) continue;
    if (size <= 0) fail("the benchmark expects compressed items");
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) fail("inflateInit");
    int target = -1, rc = Z_OK;
    char head[65536];
    size_t head_length = 0;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        size_t n = left < kPiece ? (size_t)left : kPiece;
        /* n is 0 when the item's bytes run out before inflate reports the end of the stream, and
           that is treated as a short read. */
        if (n == 0 || pread(fd, in, n, (off_t)at) != (ssize_t)n) fail("short read");
        at += n;
        left -= n;
        z.next_in = in;
        z.avail_in = (uInt)n;
      }
      z.next_out = out;
      z.avail_out = kPiece;
      rc = inflate(&z, Z_NO_FLUSH);
      /* Z_BUF_ERROR only means no progress was possible on this call and is not fatal. */
      if (rc < 0 && rc != Z_BUF_ERROR) fail("inflate");
      unsigned char* data = out;
      size_t produced = kPiece - z.avail_out;
      /* Until a target is open, the output up to the first NUL is the item's header and may gather
         across several pieces. Its first byte is skipped and the name ends at '|'; the bytes after
         the NUL are file data. */
      if (target < 0 && produced > 0) {
        unsigned char* nul = memchr(data, 0, produced);
        size_t take = nul ? (size_t)(nul - data) : produced;
        memcpy(head + head_length, data, take);
        head_length += take;
        if (!nul) continue;
        head[head_length] = 0;
        char* name = head + 1;
        char* bar = strchr(name, '|');
        if (bar) *bar = 0;
        target = open_target(argv[2], name);
        if (target < 0) fail("cannot open a target");
        data += take + 1;
        produced -= take + 1;
      }
      if (produced > 0 && write(target, data, produced) != (ssize_t)produced) fail("write");
    }
    inflateEnd(&z);
    if (target >= 0) close(target);
  }
  return 0;
}
