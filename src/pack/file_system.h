/* Where POSIX and Windows file systems differ: directory listing, the pack
 * tools' output files, directories, links, file identity, path shapes and
 * the names a file may have. The rest of the program calls these and stays
 * free of platform tests.
 *
 * Paths and names are UTF-8 text on every system: on Windows each call goes
 * through the system's wide-character form, so a name outside the ANSI code
 * page reaches the disk as it is. A path that is not UTF-8 fails there with
 * errno EILSEQ. */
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

/* fopen, stat, unlink and rmdir of a UTF-8 path; 0 or -1 with errno set
 * where they return an int. */
FILE *fs_open(const char *path, const char *mode);
/* What path names: FS_REGULAR, FS_OTHER (a directory, a device ...), or
 * FS_MISSING with errno set when stat fails. */
enum { FS_MISSING = -1, FS_OTHER = 0, FS_REGULAR = 1 };
int fs_kind(const char *path);
int fs_remove(const char *path);
int fs_remove_dir(const char *path);
/* The working directory into out; 0, or -1 with errno set. */
int fs_working_dir(char *out, size_t size);

/* The program's arguments as UTF-8: on Windows taken again from the wide
 * command line (argv holds them in the ANSI code page, where other letters
 * are lost), elsewhere argv itself. Lives until the program ends. */
char **fs_main_args(int argc, char **argv);

/* Creates or truncates path for binary writing, mode 0600 where modes exist
 * (creat). The descriptor or -1 with errno set. */
int fs_create(const char *path);
/* Empties the regular file fd writes, as creating it would have; other
 * kinds of file are left as they are. 0 or -1 with errno set. */
int fs_empty(int fd);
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

/* Which file a descriptor has open: equal for every name that reaches one
 * file (links, and on Windows the name in another case or its 8.3 short
 * name). */
typedef struct FsFileId {
    uint64_t volume;
    uint64_t index;
} FsFileId;

/* 0, or -1 when the system gives no identity for what fd has open. */
int fs_file_id(int fd, FsFileId *id);

/* What a path names, looked at without following a link. */
enum {
    FS_ENTRY_NONE,   /* nothing */
    FS_ENTRY_FILE,   /* a regular file of one name */
    FS_ENTRY_LINKED, /* a symbolic link, dangling or not (on Windows any
                        reparse point), or (not on Windows) a regular file
                        of more than one name: writing to it would change
                        what else it reaches */
    FS_ENTRY_OTHER   /* a directory, FIFO, socket, device, and on Windows a
                        file of more than one name ... */
};
typedef struct FsEntry {
    int kind;
    const char *what; /* FS_ENTRY_OTHER: "a directory", "a FIFO" ... */
    FsFileId id;      /* a regular file's, when has_id */
    uint8_t has_id;
    uint8_t directory; /* a link that is removed as a directory (Windows) */
} FsEntry;

/* Looks at path as fs_open_output takes it. 0, or -1 with errno set when
 * it cannot be looked at. */
int fs_look(const char *path, FsEntry *entry);

/* Opens path, as fs_look found it, for binary writing without writing
 * through a link or into anything but a regular file: nothing is created
 * anew, mode 0600 where modes exist, and exclusively; a link (FS_ENTRY_LINKED)
 * is removed first and a new file created in its place, so whatever it
 * reached stays as it was; a regular file of one name is opened without
 * following a link or waiting on a FIFO, and only when it is still that
 * file, with its bytes left alone until fs_empty; FS_ENTRY_OTHER is not
 * opened (EISDIR or EINVAL). The descriptor, or -1 with errno set (EAGAIN
 * when the file changed since fs_look). */
int fs_open_output(const char *path, const FsEntry *entry);

/* Is path the file that stream reads? */
int fs_same_file(FILE *stream, const char *path);

/* '/', and on Windows also '\\' and drive letters ("C:..."). */
int fs_is_separator(char c);
int fs_path_is_absolute(const char *path);
/* The part of path after its last separator. */
const char *fs_path_base(const char *path);

/* Can name be a file name on Windows, and so on every system the program
 * runs on? Each of its components (split at '/' and '\\') must be
 * non-empty; must not be a device name (CON, PRN, AUX, NUL, CONIN$,
 * CONOUT$, COM0-COM9, LPT0-LPT9 and COM or LPT with a superscript 1 to 3),
 * in any case, alone or before an extension or spaces; must hold none of
 * <>:"|?* and no control byte (0x01-0x1f); and must not end in a dot or a
 * space. The same answer on every system, so it can be tested anywhere. */
int fs_name_is_portable(const char *name);

/* Can name be created here as the file it says: fs_name_is_portable on
 * Windows, which would open a device, write an alternate data stream or
 * reach another file for the others; any name elsewhere. */
int fs_name_is_usable(const char *name);

#endif
