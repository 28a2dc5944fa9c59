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

void support_write_file(const std::string &path, const void *data, size_t size);
std::string support_read_file(const std::string &path);

/* v as 4 bytes, most significant first (the pack table's offsets). */
std::string support_be32(uint32_t v);

/* Directory of the source tree and of the build tree, from the environment
 * that ctest sets (falls back to the working directory). */
std::string support_source_dir();
std::string support_binary_dir();

/* A shell command that runs the build's program at path: through the
 * emulator named by VARNOLT_RUN when the build is for another machine. */
std::string support_program_command(const std::string &path);

#endif
