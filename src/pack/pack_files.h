/* File helpers shared by the pack writers and extractors (not part of the
 * pack's public interface). */
#ifndef VARNOLT_PACK_FILES_H
#define VARNOLT_PACK_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* a followed by b, from malloc. */
char *pack_join(const char *a, const char *b);

/* Copies text into out for a diagnostic line: control bytes become '?' so a
 * hostile name cannot break the line, and an overlong text is cut. */
void pack_printable(const char *text, char *out, size_t out_size);

/* Writes all size bytes at the fd's position, or at offset when it is not
 * negative. Returns 0, or -1 with errno set. */
int pack_write_bytes(int fd, int64_t offset, const void *data, size_t size);

/* Opens a regular file for reading and takes its size by seeking to its end.
 * Returns null after one line naming the path when that fails. */
FILE *pack_open_source(const char *path, int64_t *size_out);

/* Copies size bytes from the start of source to fd at offset (or at its
 * position when offset is negative). Returns 0, or -1 after one line naming
 * source_path or out_path. */
int pack_copy_file(FILE *source, const char *source_path, int64_t size, int fd, int64_t offset,
                   const char *out_path);

/* Is path the file that stream reads? */
int pack_same_file(FILE *stream, const char *path);

/* Creates path with creat mode 0600. Returns the descriptor, or -1 after one
 * line naming the path. */
int pack_create_output(const char *path);

/* fs_open_output of path as fs_look found it: pack_create_output without
 * writing through a link or emptying an existing file yet. */
struct FsEntry;
int pack_open_output(const char *path, const struct FsEntry *entry);

#endif
