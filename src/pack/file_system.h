/* Where POSIX and Windows file systems differ: directory listing, the pack
 * tools' output files, directories, links, file identity and path shapes.
 * The rest of the program calls these and stays free of platform tests. */
#ifndef VARNOLT_FILE_SYSTEM_H
#define VARNOLT_FILE_SYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* A directory being listed, in the order the system gives its entries. */
typedef struct FsDir {
    void *handle;
    int pending; /* Windows: the first entry is already read */
    char name[1024];
} FsDir;

/* 0 on success; -1 with errno set. */
int fs_dir_open(FsDir *dir, const char *path);
/* The next entry's name (including "." and ".."), or null at the end. The
 * name lives until the next call. */
const char *fs_dir_next(FsDir *dir);
void fs_dir_close(FsDir *dir);

/* Creates or truncates path for binary writing, mode 0600 where modes exist
 * (creat). The descriptor or -1 with errno set. */
int fs_create(const char *path);
/* write and lseek (64-bit offsets) of such a descriptor; close is close. */
int64_t fs_write(int fd, const void *data, size_t size);
int64_t fs_seek(int fd, int64_t offset);

/* mkdir, with mode where modes exist; 0 or -1 with errno set. */
int fs_make_dir(const char *path, int mode);
/* Replaces the trailing XXXXXX of path with a fresh directory's name, as
 * mkdtemp. path on success, null with errno set. */
char *fs_make_temp_dir(char *path);
/* The directory for temporary files, without a trailing separator. */
const char *fs_temp_root(void);

/* link_path names the same contents as target afterwards: a symbolic link,
 * or on Windows a hard link or else a copy. 0 or -1 with errno set. */
int fs_link(const char *target, const char *link_path);

/* Is path the file that stream reads? */
int fs_same_file(FILE *stream, const char *path);

/* '/', and on Windows also '\\' and drive letters ("C:..."). */
int fs_is_separator(char c);
int fs_path_is_absolute(const char *path);
/* The part of path after its last separator. */
const char *fs_path_base(const char *path);

#endif
