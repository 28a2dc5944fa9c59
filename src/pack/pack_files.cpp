/* File helpers shared by the pack writers and extractors. */
#include "pack_files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "file_system.h"

// Helpers for reading source files and writing to descriptors. pack_open_source hands back a
// rewound stream with its size, and pack_copy_file moves that many bytes in chunks through
// pack_write_bytes. The low-level writer prints nothing and leaves errno set, so its callers can
// name the path in their message. Paths pass through pack_printable before they are printed.
char *pack_join(const char *a, const char *b)
{
    size_t na = strlen(a), nb = strlen(b);
    char *s = (char *)malloc(na + nb + 1);
    if (!s) {
        printf("Out of memory.\n");
        exit(1);
    }
    memcpy(s, a, na);
    // Copying nb + 1 bytes brings b's terminator along.
    memcpy(s + na, b, nb + 1);
    return s;
}

void pack_printable(const char *text, char *out, size_t out_size)
{
    size_t i = 0;
    // One byte is held back for the terminator, so out_size must be at least 1.
    for (; text[i] && i + 1 < out_size; i++) {
        unsigned char c = (unsigned char)text[i];
        out[i] = c < 0x20 || c == 0x7f ? '?' : (char)c;
    }
    out[i] = 0;
    // Text is left over only when it was cut. With 512 bytes, positions 508 to 511 then become
    // three dots and the zero.
    if (text[i] && out_size > 4)
        memcpy(out + out_size - 4, "...", 4);
}

int pack_write_bytes(int fd, int64_t offset, const void *data, size_t size)
{
    if (offset >= 0 && fs_seek(fd, offset) != offset)
        return -1;
    const char *p = (const char *)data;
    while (size > 0) {
        int64_t n = fs_write(fd, p, size);
        // An interrupted write consumed nothing, so the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes is no error to the system and sets no errno; EIO gives the
            // caller something to report.
            if (n == 0)
                errno = EIO;
            return -1;
        }
        // A short write is normal: go on with the rest.
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

FILE *pack_open_source(const char *path, int64_t *size_out)
{
    char shown[512];
    pack_printable(path, shown, sizeof shown);
    /* Looked at before opening: Windows refuses to open a directory, and
     * opening a FIFO would wait for a writer. */
    if (fs_kind(path) == FS_OTHER) {
        printf("Source \"%s\" is not a regular file.\n", shown);
        return NULL;
    }
    FILE *f = fs_open(path, "rb");
    if (!f) {
        printf("Cannot open source file \"%s\": %s\n", shown, strerror(errno));
        return NULL;
    }
    /* Seeking to the end of a directory or a pipe gives no size. */
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        printf("Source \"%s\" is not a regular file.\n", shown);
        fclose(f);
        return NULL;
    }
    int64_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0)
        size = (int64_t)ftello(f);
    // The size check left the stream at its end; without this rewind a copy would read nothing.
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        printf("Cannot read source file \"%s\": %s\n", shown, strerror(errno));
        fclose(f);
        return NULL;
    }
    *size_out = size;
    return f;
}

int pack_copy_file(FILE *source, const char *source_path, int64_t size, int fd, int64_t offset,
                   const char *out_path)
{
    char shown[512];
    // Seek once here; the chunks below pass -1 and follow on from each other.
    if (offset >= 0 && fs_seek(fd, offset) != offset) {
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot write \"%s\": %s\n", shown, strerror(errno));
        return -1;
    }
    char buffer[16384];
    while (size > 0) {
        // Compared in 64 bits before narrowing. A size of 40000 is copied as 16384, 16384 and 7232
        // bytes.
        size_t want = size < (int64_t)sizeof buffer ? (size_t)size : sizeof buffer;
        size_t got = fread(buffer, 1, want, source);
        if (got != want) {
            /* The file shrank or failed under us: its size no longer holds. */
            pack_printable(source_path, shown, sizeof shown);
            printf("Cannot read source file \"%s\": %s\n", shown,
                   ferror(source) ? strerror(errno) : "it ended early");
            return -1;
        }
        if (pack_write_bytes(fd, -1, buffer, got) != 0) {
            pack_printable(out_path, shown, sizeof shown);
            printf("Cannot write \"%s\": %s\n", shown, strerror(errno));
            return -1;
        }
        size -= (int64_t)got;
    }
    return 0;
}

int pack_same_file(FILE *stream, const char *path) { return fs_same_file(stream, path); }

static int opened_or_reported(int fd, const char *path)
{
    // Hands fd back either way, so callers can return the result directly.
    if (fd < 0) {
        char shown[512];
        pack_printable(path, shown, sizeof shown);
        printf("Cannot create \"%s\": %s\n", shown, strerror(errno));
    }
    return fd;
}

int pack_create_output(const char *path) { return opened_or_reported(fs_create(path), path); }

int pack_open_output(const char *path, const FsEntry *entry)
{
    return opened_or_reported(fs_open_output(path, entry), path);
}
