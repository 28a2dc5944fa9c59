/* The file system calls that differ between POSIX and Windows. */
#include "file_system.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
/* After windows.h, which it needs. */
#include <shellapi.h>

/* path as UTF-16 for the wide calls, from malloc; null with errno EILSEQ when
 * it is not UTF-8. */
static wchar_t *wide_path(const char *path)
{
    // The length -1 makes the count include the terminating null, so even an empty path gives n =
    // 1, and 0 can only mean a failed conversion. The second call then writes exactly n units,
    // terminator included.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return NULL;
    }
    wchar_t *w = (wchar_t *)malloc((size_t)n * sizeof(wchar_t));
    if (!w) {
        errno = ENOMEM;
        return NULL;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, w, n);
    return w;
}

/* A wide name as UTF-8 into out; -1 when it does not fit or holds a lone
 * surrogate, which no UTF-8 path could name again. */
static int utf8_name(const wchar_t *name, char *out, size_t size)
{
    // A count above 0 includes the terminator, so a name reported as fitting is always a complete
    // string. After -1 the contents of out must not be used.
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, out, (int)size, NULL,
                                NULL);
    return n > 0 ? 0 : -1;
}

// Windows has no call that opens a directory alone: the search starts with a pattern and returns
// its first entry at once. That entry is kept in dir->name with pending set, so that fs_dir_next
// can hand it out first. After a return of 0 the handle belongs to dir until fs_dir_close.
int fs_dir_open(FsDir *dir, const char *path)
{
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    size_t n = wcslen(w);
    // Three more units than the path: a separator, the star and the terminator.
    wchar_t *pattern = (wchar_t *)malloc((n + 3) * sizeof(wchar_t));
    if (!pattern) {
        free(w);
        errno = ENOMEM;
        return -1;
    }
    memcpy(pattern, w, n * sizeof(wchar_t));
    free(w);
    if (n > 0 && pattern[n - 1] != L'/' && pattern[n - 1] != L'\\')
        pattern[n++] = L'\\';
    pattern[n++] = L'*';
    pattern[n] = 0;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern, &found);
    free(pattern);
    if (h == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    dir->handle = h;
    /* The first entry is in hand already; one that UTF-8 cannot hold is
     * passed over as fs_dir_next passes over the others. */
    dir->pending = utf8_name(found.cFileName, dir->name, sizeof dir->name) == 0;
    return 0;
}

// The name returned lies in dir itself and is overwritten by the next call, so a caller that keeps
// it must copy it. Null stands for the end and for a failed read alike.
const char *fs_dir_next(FsDir *dir)
{
    if (dir->pending) {
        dir->pending = 0;
        return dir->name;
    }
    WIN32_FIND_DATAW found;
    do {
        if (!FindNextFileW((HANDLE)dir->handle, &found))
            return NULL;
    } while (utf8_name(found.cFileName, dir->name, sizeof dir->name) != 0);
    return dir->name;
}

void fs_dir_close(FsDir *dir) { FindClose((HANDLE)dir->handle); }

FILE *fs_open(const char *path, const char *mode)
{
    wchar_t wmode[8];
    // Mode strings are plain ASCII, so widening each byte is enough. At most seven characters are
    // taken, which leaves the eighth place for the terminator.
    size_t i = 0;
    for (; mode[i] && i + 1 < sizeof wmode / sizeof *wmode; i++)
        wmode[i] = (wchar_t)(unsigned char)mode[i];
    wmode[i] = 0;
    wchar_t *w = wide_path(path);
    if (!w)
        return NULL;
    FILE *f = _wfopen(w, wmode);
    free(w);
    return f;
}

// Whatever keeps the path from being examined counts as missing, a name that is not UTF-8
// included. A directory is FS_OTHER.
int fs_kind(const char *path)
{
    wchar_t *w = wide_path(path);
    if (!w)
        return FS_MISSING;
    struct _stat64 st;
    int r = _wstat64(w, &st);
    free(w);
    if (r != 0)
        return FS_MISSING;
    return (st.st_mode & _S_IFMT) == _S_IFREG ? FS_REGULAR : FS_OTHER;
}

int fs_remove(const char *path)
{
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    int r = _wunlink(w);
    free(w);
    return r;
}

int fs_remove_dir(const char *path)
{
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    int r = _wrmdir(w);
    free(w);
    return r;
}

int fs_working_dir(char *out, size_t size)
{
    // With a null buffer the library allocates one of the size needed, which is freed below.
    wchar_t *w = _wgetcwd(NULL, 0);
    if (!w)
        return -1;
    int r = utf8_name(w, out, size);
    free(w);
    if (r != 0)
        errno = ERANGE;
    return r;
}

// Rebuilds the arguments as UTF-8 from the wide command line, since the rest of these calls take
// UTF-8 paths. Whenever a step fails the caller gets argv itself, never an array converted
// halfway.
char **fs_main_args(int argc, char **argv)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    /* A split that differs from the C library's own keeps argv. */
    if (!wide || count != argc) {
        if (wide)
            LocalFree(wide);
        return argv;
    }
    // The extra zeroed element ends the array with a null pointer, as argv[argc] does. If calloc
    // fails, the loop is skipped and the last line falls back to argv.
    char **args = (char **)calloc((size_t)argc + 1, sizeof *args);
    for (int i = 0; args && i < argc; i++) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        args[i] = n > 0 ? (char *)malloc((size_t)n) : NULL;
        if (!args[i]) {
            LocalFree(wide);
            return argv;
        }
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, args[i], n, NULL, NULL);
    }
    LocalFree(wide);
    return args ? args : argv;
}

int fs_create(const char *path)
{
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    /* creat would open in text mode, turning every 0x0a into two bytes. */
    int fd = _wopen(w, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    free(w);
    return fd;
}


// Only a disk file is cut to nothing; for a pipe or a console this does nothing and reports
// success. The file position is not moved, so a caller that has already written must also seek to
// 0.
int fs_empty(int fd)
{
    if (GetFileType((HANDLE)_get_osfhandle(fd)) != FILE_TYPE_DISK)
        return 0;
    return _chsize(fd, 0);
}

int64_t fs_write(int fd, const void *data, size_t size)
{
    /* _write takes an unsigned int count. */
    unsigned int n = size > 0x40000000u ? 0x40000000u : (unsigned int)size;
    // One call writes at most 0x40000000 bytes, so the result can be smaller than size without an
    // error. The caller must go on with the rest: 0x90000000 bytes take at least three calls.
    return _write(fd, data, n);
}

int64_t fs_seek(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET); }

int fs_make_dir(const char *path, int mode)
{
    (void)mode;
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    int r = _wmkdir(w);
    free(w);
    return r;
}

// Replaces the six X's at the end of path in place, so path must be writable. On success the same
// pointer is returned and the directory exists already.
char *fs_make_temp_dir(char *path)
{
    size_t n = strlen(path);
    if (n < 6 || strcmp(path + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return NULL;
    }
    /* Not rand(): the engine's generated patterns depend on its sequence. */
    static uint32_t state;
    // The state left by an earlier call is mixed in, so two calls within the same clock tick do
    // not simply start from the same value.
    state ^= (uint32_t)GetTickCount() ^ ((uint32_t)GetCurrentProcessId() << 16);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 1000; tries++) {
        for (int k = 0; k < 6; k++) {
            state = state * 1664525u + 1013904223u;
            // The upper half is used because the low bits of such a generator repeat after very
            // short periods. An upper half of 100 gives 100 % 36 = 28, the character '2'.
            path[n - 6 + k] = letters[(state >> 16) % 36];
        }
        // Creating the directory is itself the test whether the name is free, so no other process
        // can take it in between. Only a name already in use is worth another try; other errors
        // would come back for every name.
        if (fs_make_dir(path, 0700) == 0)
            return path;
        if (errno != EEXIST)
            return NULL;
    }
    return NULL;
}

const char *fs_temp_root(void)
{
    static char root[4 * MAX_PATH + 1];
    // Worked out on the first call and kept, so later changes to the environment are not seen. The
    // buffer is static: callers must neither free nor change it.
    if (!root[0]) {
        wchar_t w[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, w);
        // For a buffer that is too small GetTempPathW returns the size it needs instead of
        // failing, hence the test against MAX_PATH as well as 0.
        if (n == 0 || n > MAX_PATH || utf8_name(w, root, sizeof root) != 0) {
            snprintf(root, sizeof root, ".");
        } else {
            size_t len = strlen(root);
            // GetTempPathW ends its result with a backslash, which is dropped so that callers can
            // add their own separator. A path of one character is left alone, since it would
            // become empty.
            if (len > 1 && fs_is_separator(root[len - 1]))
                root[len - 1] = 0;
        }
    }
    return root;
}

// Makes a hard link, or where that fails, as between two volumes, a copy. Unlike the symbolic link
// made on POSIX, both need the target to exist, and a relative target is taken from the working
// directory.
int fs_link(const char *target, const char *link_path)
{
    wchar_t *to = wide_path(target);
    wchar_t *from = to ? wide_path(link_path) : NULL;
    // The two calls take their names in opposite order: the new name comes first for the link,
    // second for the copy. TRUE makes the copy fail rather than replace an existing file.
    int ok = from && (CreateHardLinkW(from, to, NULL) || CopyFileW(to, from, TRUE));
    // Taken before the frees, which may change the last error. When a conversion failed, wide_path
    // has set errno already and it is left as it is.
    DWORD error = ok || !from ? 0 : GetLastError();
    free(to);
    free(from);
    if (ok)
        return 0;
    if (from)
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return -1;
}

static int handle_id(HANDLE h, FsFileId *id)
{
    BY_HANDLE_FILE_INFORMATION info;
    // An invalid handle is accepted here and reported as -1, so path_id can pass on the result of
    // CreateFileW unchecked.
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return -1;
    id->volume = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. Widening before the
    // shift keeps the high half from being lost.
    id->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return 0;
}

/* st_ino is always 0 there: the volume and file index tell files apart. */
int fs_file_id(int fd, FsFileId *id) { return handle_id((HANDLE)_get_osfhandle(fd), id); }

/* The file path names, opened for nothing but its identity. */
static int path_id(const char *path, FsFileId *id)
{
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    // No access rights are asked for and all sharing is allowed, so a file that others hold open
    // can still be identified. FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened.
    // Links are followed, as stat does on POSIX.
    HANDLE h = CreateFileW(w, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    free(w);
    int r = handle_id(h, id);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return r;
}

// Errors without a case of their own become EACCES, so that errno does not tell them apart.
static int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EACCES;
    }
}

// Tells what stands at path without following a link, for fs_open_output to act on. A free name is
// a success with FS_ENTRY_NONE; -1 means only that nothing could be found out. The answer may be
// out of date by the time it is used, which is why the file's identity is recorded too.
int fs_look(const char *path, FsEntry *entry)
{
    // Fields that a branch below does not set stay zero: no identity, no description, not a
    // directory.
    memset(entry, 0, sizeof *entry);
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    /* The attributes of a reparse point are its own, not its target's. */
    DWORD attributes = GetFileAttributesW(w);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        free(w);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            entry->kind = FS_ENTRY_NONE;
            return 0;
        }
        errno = errno_of(error);
        return -1;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        free(w);
        entry->kind = FS_ENTRY_LINKED;
        // Kept because a directory link has to be removed with a different call from a file link.
        entry->directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        free(w);
        entry->kind = FS_ENTRY_OTHER;
        entry->what = "a directory";
        return 0;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself should the name have become one since the
    // attributes were read.
    HANDLE h = CreateFileW(w, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           NULL);
    DWORD error = GetLastError();
    free(w);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(error);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // All questions are asked before the handle is closed, so no return below has anything to
    // release. info is filled only when known is true, and is not read before that has been
    // tested.
    int disk = GetFileType(h) == FILE_TYPE_DISK;
    int known = disk && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!disk) {
        entry->kind = FS_ENTRY_OTHER;
        entry->what = "a device";
        return 0;
    }
    if (!known) {
        errno = EACCES;
        return -1;
    }
    entry->id.volume = info.dwVolumeSerialNumber;
    entry->id.index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    entry->has_id = 1;
    /* Not removed as a link, but refused: under wine a Unix symbolic link
     * shows as the file it reaches, and removing the name would remove
     * that file. */
    if (info.nNumberOfLinks > 1) {
        entry->kind = FS_ENTRY_OTHER;
        entry->what = "a file with other hard links";
        return 0;
    }
    entry->kind = FS_ENTRY_FILE;
    return 0;
}

// Takes over h in either case: on success closing the descriptor closes the handle, on failure the
// handle is closed here. The caller must not close it again.
static int handle_fd(HANDLE h)
{
    int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

// Opens path for writing according to what fs_look found there. An existing file is not truncated,
// so its old bytes remain until the caller empties it, for instance with fs_empty.
int fs_open_output(const char *path, const FsEntry *entry)
{
    if (entry->kind == FS_ENTRY_OTHER) {
        errno = entry->what && strcmp(entry->what, "a directory") == 0 ? EISDIR : EINVAL;
        return -1;
    }
    wchar_t *w = wide_path(path);
    if (!w)
        return -1;
    /* Shared as _wopen shares. */
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    if (entry->kind == FS_ENTRY_FILE) {
        h = CreateFileW(w, GENERIC_WRITE, share, NULL, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                        NULL);
        error = GetLastError();
        BY_HANDLE_FILE_INFORMATION info;
        // The handle must be the very file that fs_look saw: same volume and index, still a plain
        // file with a single name. Otherwise the name was changed in between and EAGAIN is
        // returned with nothing written. The order matters, since info is filled by the second
        // test and read by those after it.
        if (h != INVALID_HANDLE_VALUE &&
            (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
             (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
             info.nNumberOfLinks != 1 || info.dwVolumeSerialNumber != entry->id.volume ||
             (((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow) != entry->id.index)) {
            CloseHandle(h);
            free(w);
            errno = EAGAIN;
            return -1;
        }
    } else {
        /* A link is removed, never written through; a directory link as a
         * directory, which leaves what it reaches alone. */
        int removed = entry->kind != FS_ENTRY_LINKED ||
                      (entry->directory ? RemoveDirectoryW(w) : DeleteFileW(w));
        // A link that has vanished already is as good as removed, so the file is created all the
        // same.
        if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) {
            error = GetLastError();
        } else {
            // CREATE_NEW fails if something has taken the name in the meantime, which errno_of
            // turns into EEXIST; it is never opened in its place.
            h = CreateFileW(w, GENERIC_WRITE, share, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            NULL);
            error = GetLastError();
        }
    }
    free(w);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(error);
        return -1;
    }
    return handle_fd(h);
}

int fs_is_separator(char c) { return c == '/' || c == '\\'; }

// Only the start is looked at: a separator, or a letter and a colon, so "C:notes" counts as
// absolute too. An empty path does not, and path[1] is read only after a letter, so never past the
// end.
int fs_path_is_absolute(const char *path)
{
    if (fs_is_separator(path[0]))
        return 1;
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// On Windows a usable name is a portable one; on POSIX every name passes.
int fs_name_is_usable(const char *name) { return fs_name_is_portable(name); }

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int fs_dir_open(FsDir *dir, const char *path)
{
    dir->handle = opendir(path);
    // No entry is read ahead here, unlike on Windows; the field is only given a definite value.
    dir->pending = 0;
    return dir->handle ? 0 : -1;
}

const char *fs_dir_next(FsDir *dir)
{
    struct dirent *entry = readdir((DIR *)dir->handle);
    if (!entry)
        return NULL;
    // Copied because readdir may reuse its entry on the next call; the name stays valid until
    // then, as on Windows.
    snprintf(dir->name, sizeof dir->name, "%s", entry->d_name);
    return dir->name;
}

void fs_dir_close(FsDir *dir) { closedir((DIR *)dir->handle); }

FILE *fs_open(const char *path, const char *mode) { return fopen(path, mode); }

// stat follows links, so a link to a regular file is FS_REGULAR and a dangling one is FS_MISSING.
int fs_kind(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return FS_MISSING;
    return S_ISREG(st.st_mode) ? FS_REGULAR : FS_OTHER;
}

int fs_remove(const char *path) { return unlink(path); }

int fs_remove_dir(const char *path) { return rmdir(path); }

int fs_working_dir(char *out, size_t size) { return getcwd(out, size) ? 0 : -1; }

char **fs_main_args(int argc, char **argv)
{
    (void)argc;
    return argv;
}

int fs_create(const char *path) { return creat(path, 0600); }


int fs_empty(int fd)
{
    /* creat's truncation means nothing for a FIFO or a device either. */
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return S_ISREG(st.st_mode) ? ftruncate(fd, 0) : 0;
}

int64_t fs_write(int fd, const void *data, size_t size) { return write(fd, data, size); }

int64_t fs_seek(int fd, int64_t offset) { return lseek(fd, (off_t)offset, SEEK_SET); }

int fs_make_dir(const char *path, int mode) { return mkdir(path, (mode_t)mode); }

char *fs_make_temp_dir(char *path) { return mkdtemp(path); }

const char *fs_temp_root(void)
{
    const char *tmp = getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set. The string belongs to the environment or
    // is a constant, so it must not be freed.
    return tmp && *tmp ? tmp : "/tmp";
}

// The target is stored as written and need not exist. A relative one is resolved from the
// directory of the link, not from the working directory.
int fs_link(const char *target, const char *link_path) { return symlink(target, link_path); }

/* r is what the stat call that filled st returned. */
static int stat_id(int r, const struct stat *st, FsFileId *id)
{
    if (r != 0)
        return -1;
    id->volume = (uint64_t)st->st_dev;
    id->index = (uint64_t)st->st_ino;
    return 0;
}

int fs_file_id(int fd, FsFileId *id)
{
    struct stat st;
    // The stat call runs while the arguments are evaluated, so st is filled before stat_id reads
    // it, and is not read at all if the call failed.
    return stat_id(fstat(fd, &st), &st, id);
}

static int path_id(const char *path, FsFileId *id)
{
    struct stat st;
    return stat_id(stat(path, &st), &st, id);
}

int fs_look(const char *path, FsEntry *entry)
{
    memset(entry, 0, sizeof *entry);
    struct stat st;
    if (lstat(path, &st) != 0) {
        // Only ENOENT means a free name. Other failures, such as a directory that may not be
        // searched, are errors, as nothing is known about the name then.
        if (errno != ENOENT)
            return -1;
        entry->kind = FS_ENTRY_NONE;
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        entry->kind = FS_ENTRY_LINKED;
    } else if (S_ISREG(st.st_mode)) {
        stat_id(0, &st, &entry->id);
        entry->has_id = 1;
        // A file with a second name is treated like a link: fs_open_output removes this name and
        // creates a new file, so the bytes seen through the other names stay as they are.
        entry->kind = st.st_nlink > 1 ? FS_ENTRY_LINKED : FS_ENTRY_FILE;
    } else {
        entry->kind = FS_ENTRY_OTHER;
        entry->what = S_ISDIR(st.st_mode)                          ? "a directory"
                      : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                      : S_ISSOCK(st.st_mode)                       ? "a socket"
                      : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                   : "a special file";
    }
    return 0;
}

static int create_new(const char *path)
{
    // With O_EXCL the call fails with EEXIST if anything has the name by now, even a dangling
    // link, so the descriptor is always that of a new file. Mode 0600 leaves it to its owner
    // alone.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Follows the same plan as on Windows: refuse what is not a file, create where the name is free or
// was a link, and otherwise open the file and prove it is the one looked at. The old contents are
// left in place here as well.
int fs_open_output(const char *path, const FsEntry *entry)
{
    if (entry->kind == FS_ENTRY_OTHER) {
        errno = entry->what && strcmp(entry->what, "a directory") == 0 ? EISDIR : EINVAL;
        return -1;
    }
    if (entry->kind == FS_ENTRY_NONE)
        return create_new(path);
    /* A link is removed, never written through: what it reached keeps its
     * bytes, and the name becomes a file of its own, as creat would give. */
    if (entry->kind == FS_ENTRY_LINKED) {
        // ENOENT means that the link is already gone, which is just what was wanted.
        if (unlink(path) != 0 && errno != ENOENT)
            return -1;
        return create_new(path);
    }
    /* Should the name have become a link or a FIFO since it was looked at,
     * this neither follows it nor waits for a reader. */
    int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Checked on the open descriptor, not on the path, so the answer cannot change afterwards by
    // renaming. Device and inode must match what fs_look recorded, and a link count other than 1
    // means that a name was added or removed since.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (uint64_t)st.st_dev != entry->id.volume || (uint64_t)st.st_ino != entry->id.index) {
        close(fd);
        errno = EAGAIN;
        return -1;
    }
    // O_NONBLOCK was wanted for the open alone and is taken off again, keeping the other flags, so
    // that the caller gets an ordinary descriptor.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int fs_is_separator(char c) { return c == '/'; }

int fs_path_is_absolute(const char *path) { return path[0] == '/'; }

int fs_name_is_usable(const char *name)
{
    (void)name;
    return 1;
}

#endif

// Compares identities and not names, so two spellings of a path, or a link and its target, count
// as the same file. If either side cannot be identified the answer is 0, which therefore does not
// prove that the files differ.
int fs_same_file(FILE *stream, const char *path)
{
    FsFileId a, b;
    return fs_file_id(fileno(stream), &a) == 0 && path_id(path, &b) == 0 &&
           a.volume == b.volume && a.index == b.index;
}

// Returns a pointer into path, not a copy. "a/b.txt" gives "b.txt", a path without a separator
// gives itself, and "a/" gives the empty string.
const char *fs_path_base(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (fs_is_separator(*p))
            base = p + 1;
    return base;
}

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass through
// unchanged.
static char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

/* The part of a component before its first dot, with the spaces before that
 * dot: Windows takes "nul.txt" and "nul .txt" for the device NUL as well. */
static int is_device_name(const char *component, size_t n)
{
    // The escapes are the UTF-8 forms of the superscript digits 1, 2 and 3, which Windows accepts
    // as port numbers too. Those names are five bytes long, so the four-byte test at the end would
    // not find them.
    static const char *const devices[] = {
        "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "COM\xc2\xb9", "COM\xc2\xb2",
        "COM\xc2\xb3", "LPT\xc2\xb9", "LPT\xc2\xb2", "LPT\xc2\xb3",
    };
    size_t base = 0;
    while (base < n && component[base] != '.')
        base++;
    // For "nul .txt" base stops at 4, the dot, and goes back to 3 over the space, leaving "nul" to
    // compare.
    while (base > 0 && component[base - 1] == ' ')
        base--;
    for (size_t d = 0; d < sizeof devices / sizeof *devices; d++) {
        size_t k = strlen(devices[d]);
        if (k != base)
            continue;
        size_t i = 0;
        while (i < k && ascii_upper(component[i]) == devices[d][i])
            i++;
        if (i == k)
            return 1;
    }
    // What remains are the ports with a plain digit, such as "com1" or "LPT9.txt", whose base is
    // exactly four bytes; this also ensures that component[3] may be read.
    if (base != 4)
        return 0;
    char head[4] = {ascii_upper(component[0]), ascii_upper(component[1]),
                    ascii_upper(component[2]), 0};
    return (strcmp(head, "COM") == 0 || strcmp(head, "LPT") == 0) && component[3] >= '0' &&
           component[3] <= '9';
}

static int component_is_portable(const char *component, size_t n)
{
    // Windows drops dots and spaces at the end of a name, so such a name would reach a different
    // file. This also refuses "." and "..". The test for an empty component comes first, as n - 1
    // would wrap around.
    if (n == 0 || component[n - 1] == '.' || component[n - 1] == ' ')
        return 0;
    for (size_t i = 0; i < n; i++) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters. The
        // test below 0x20 also keeps a zero byte from strchr, which would find it as the end of
        // its list.
        unsigned char c = (unsigned char)component[i];
        if (c < 0x20 || strchr("<>:\"|?*", c))
            return 0;
    }
    return !is_device_name(component, n);
}

// Splits at both kinds of separator on every platform, so the answer for a name is the same
// everywhere. Each component must pass: "src/aux.h" fails because of AUX, while "/a", "a//b" and
// "a/" fail because of an empty component.
int fs_name_is_portable(const char *name)
{
    const char *start = name;
    for (const char *p = name;; p++) {
        // The terminator ends a component just as a separator does, so the last one is checked
        // before success is returned.
        if (*p == 0 || *p == '/' || *p == '\\') {
            if (!component_is_portable(start, (size_t)(p - start)))
                return 0;
            if (*p == 0)
                return 1;
            start = p + 1;
        }
    }
}
