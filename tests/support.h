/* Shared fixtures for the tests and benchmarks: a real GL context under X,
 * temporary directories, files. */
#ifndef VARNOLT_TEST_SUPPORT_H
#define VARNOLT_TEST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <string>

/* Opens an SDL 1.2 OpenGL window of the given size (once per process; later
 * calls resize) and initialises GLEW. Aborts the process with one line when
 * no X display is available: GL tests run under Xvfb. */
void support_open_gl(int width, int height);

/* SDL_Init of video, tried a few times; 0 on success. */
int support_init_video(void);

/* A fresh empty directory under /tmp, removed by nobody (tests are short). */
std::string support_temp_dir(const char *tag);

/* Paths are UTF-8 on every platform. */
void support_write_file(const std::string &path, const void *data, size_t size);
std::string support_read_file(const std::string &path);
/* A file of text lines another program printed, with "\n" line ends (on
 * Windows, printed text ends its lines with "\r\n"). */
std::string support_read_text(const std::string &path);

/* setenv(name, value, 1) and unsetenv, also where the C library has only
 * _putenv_s (Windows). */
void support_setenv(const char *name, const char *value);
void support_unsetenv(const char *name);

/* The exit status of a command that system() ran, or -1 when it did not
 * exit normally. */
int support_exit_status(int system_result);

/* Makes allocations beyond bytes fail from now until
 * support_restore_address_space(): the process's address space on Linux,
 * its committed memory through a job object on Windows. True only when an
 * allocation of bytes then really fails; false, with nothing capped, where
 * the cap does not bind (qemu's user mode takes the limit and keeps it to
 * itself). */
bool support_cap_address_space(uint64_t bytes);
void support_restore_address_space(void);

/* From now until support_clean_heap(), memory that malloc hands out holds
 * 0xAA bytes rather than zeros, as with MALLOC_PERTURB_=85: on glibc every
 * block; elsewhere blocks of `size` bytes are filled and freed first, so
 * that the next ones of that size are likely to reuse them. calloc stays
 * zeroed. */
void support_dirty_heap(size_t size);
void support_clean_heap(void);

/* Bytes the heap holds in blocks now, its own headers included (under the
 * address sanitizer: the bytes asked for); -1 where the C library cannot
 * tell. */
int64_t support_heap_bytes(void);

/* How far memory rose, at its highest, between support_peak_begin() and
 * support_peak_bytes(): under the address sanitizer the bytes the heap
 * handed out, counted at every allocation and free; on Linux the resident
 * set, whose high-water mark support_peak_begin() resets. -1 where neither
 * can be told (other systems, or under an emulator, whose own memory the
 * resident set would count). */
void support_peak_begin(void);
int64_t support_peak_bytes(void);

/* A program of the build tree, with the platform's suffix for programs. */
std::string support_program(const char *name);

/* v as 4 bytes, most significant first (the pack table's offsets). */
std::string support_be32(uint32_t v);

/* s n times over. */
std::string support_repeat(const std::string &s, int n);

/* n XML attributes with distinct names ("a0", "a1" ...) and empty values,
 * each after a space. */
std::string support_xml_attributes(int n);

/* What a pack reader's search for name finds in the pack file's bytes,
 * done the plain way: row by row, the 32-byte name field read whole, then
 * name compared one byte at a time from the row's start, running on past
 * the field, and the byte after it tested for 0. The row found, or
 * SUPPORT_PACK_ABSENT at the terminator, or SUPPORT_PACK_CUT where the
 * file ends inside a name field. */
enum { SUPPORT_PACK_ABSENT = -1, SUPPORT_PACK_CUT = -2 };
int64_t support_pack_search(const std::string &file, const std::string &name);

/* Directory of the source tree and of the build tree, from the environment
 * that ctest sets (falls back to the working directory). */
std::string support_source_dir();
std::string support_binary_dir();

/* A shell command that runs the build's program at path: through the
 * emulator named by VARNOLT_RUN when the build is for another machine. */
std::string support_program_command(const std::string &path);

/* Runs one test of a test program (a DISABLED_ one too) alone, in a fresh
 * process, for what is said once per process: 1 when it passed, with what
 * it printed in *printed. */
int support_run_test_alone(const std::string &program, const std::string &test,
                           std::string *printed);

#endif
