#ifndef TMP_SETTINGS
#define TMP_SETTINGS
typedef struct PlayerSettings { int size_index, aspect_index, fullscreen, antialiasing, music_enabled; } PlayerSettings;
enum { SETTINGS_START, SETTINGS_CLOSED, SETTINGS_IMAGE_ERROR };
#define SETTINGS_WINDOW_WIDTH 313
#define SETTINGS_WINDOW_HEIGHT 367
int run_settings_window(PlayerSettings *s);
#endif
