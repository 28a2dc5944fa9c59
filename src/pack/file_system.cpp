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

int fs_dir_open(FsDir *dir, const char *path)
{
    char pattern[1024];
    size_t n = strlen(path);
    if (n + 3 > sizeof pattern) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(pattern, path, n);
    if (n > 0 && !fs_is_separator(path[n - 1]))
        pattern[n++] = '\\';
    memcpy(pattern + n, "*", 2);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    dir->handle = h;
    dir->pending = 1;
    snprintf(dir->name, sizeof dir->name, "%s", found.cFileName);
    return 0;
}

const char *fs_dir_next(FsDir *dir)
{
    if (dir->pending) {
        dir->pending = 0;
        return dir->name;
    }
    WIN32_FIND_DATAA found;
    if (!FindNextFileA((HANDLE)dir->handle, &found))
        return NULL;
    snprintf(dir->name, sizeof dir->name, "%s", found.cFileName);
    return dir->name;
}

void fs_dir_close(FsDir *dir) { FindClose((HANDLE)dir->handle); }

int fs_create(const char *path)
{
    /* creat would open in text mode, turning every 0x0a into two bytes. */
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int64_t fs_write(int fd, const void *data, size_t size)
{
    /* _write takes an unsigned int count. */
    unsigned int n = size > 0x40000000u ? 0x40000000u : (unsigned int)size;
    return _write(fd, data, n);
}

int64_t fs_seek(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET); }

int fs_make_dir(const char *path, int mode)
{
    (void)mode;
    return _mkdir(path);
}

char *fs_make_temp_dir(char *path)
{
    size_t n = strlen(path);
    if (n < 6 || strcmp(path + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return NULL;
    }
    /* Not rand(): the engine's generated patterns depend on its sequence. */
    static uint32_t state;
    state ^= (uint32_t)GetTickCount() ^ ((uint32_t)GetCurrentProcessId() << 16);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 1000; tries++) {
        for (int k = 0; k < 6; k++) {
            state = state * 1664525u + 1013904223u;
            path[n - 6 + k] = letters[(state >> 16) % 36];
        }
        if (_mkdir(path) == 0)
            return path;
        if (errno != EEXIST)
            return NULL;
    }
    return NULL;
}

const char *fs_temp_root(void)
{
    static char root[MAX_PATH + 1];
    if (!root[0]) {
        DWORD n = GetTempPathA(sizeof root, root);
        if (n == 0 || n >= sizeof root)
            snprintf(root, sizeof root, ".");
        else if (n > 1 && fs_is_separator(root[n - 1]))
            root[n - 1] = 0;
    }
    return root;
}

int fs_link(const char *target, const char *link_path)
{
    if (CreateHardLinkA(link_path, target, NULL) || CopyFileA(target, link_path, TRUE))
        return 0;
    errno = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
                ? ENOENT
                : EACCES;
    return -1;
}

/* st_ino is always 0 there: the volume and file index tell files apart. */
int fs_same_file(FILE *stream, const char *path)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    HANDLE open = (HANDLE)_get_osfhandle(_fileno(stream));
    if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &a))
        return 0;
    HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (other == INVALID_HANDLE_VALUE)
        return 0;
    int known = GetFileInformationByHandle(other, &b);
    CloseHandle(other);
    return known && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

int fs_is_separator(char c) { return c == '/' || c == '\\'; }

int fs_path_is_absolute(const char *path)
{
    if (fs_is_separator(path[0]))
        return 1;
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int fs_dir_open(FsDir *dir, const char *path)
{
    dir->handle = opendir(path);
    dir->pending = 0;
    return dir->handle ? 0 : -1;
}

const char *fs_dir_next(FsDir *dir)
{
    struct dirent *entry = readdir((DIR *)dir->handle);
    if (!entry)
        return NULL;
    snprintf(dir->name, sizeof dir->name, "%s", entry->d_name);
    return dir->name;
}

void fs_dir_close(FsDir *dir) { closedir((DIR *)dir->handle); }

int fs_create(const char *path) { return creat(path, 0600); }

int64_t fs_write(int fd, const void *data, size_t size) { return write(fd, data, size); }

int64_t fs_seek(int fd, int64_t offset) { return lseek(fd, (off_t)offset, SEEK_SET); }

int fs_make_dir(const char *path, int mode) { return mkdir(path, (mode_t)mode); }

char *fs_make_temp_dir(char *path) { return mkdtemp(path); }

const char *fs_temp_root(void)
{
    const char *tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

int fs_link(const char *target, const char *link_path) { return symlink(target, link_path); }

int fs_same_file(FILE *stream, const char *path)
{
    struct stat a, b;
    return fstat(fileno(stream), &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int fs_is_separator(char c) { return c == '/'; }

int fs_path_is_absolute(const char *path) { return path[0] == '/'; }

#endif

const char *fs_path_base(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (fs_is_separator(*p))
            base = p + 1;
    return base;
}
