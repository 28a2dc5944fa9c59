#include "document.h"

#include <SDL.h>
#include <stdlib.h>

#include "pack.h"

static uint32_t last_frame_ticks;

void loading_frames_begin(void)
{
    last_frame_ticks = SDL_GetTicks();
}

int parse_demo_document(FILE *pack, const char *name, TiXmlDocument *document,
                        DocumentTables *tables, const DocumentTables *loading_tables)
{
    (void)document;
    (void)tables;
    (void)loading_tables;
    int32_t size = 0;
    uint8_t *entry = pack_read_object(pack, name, &size);
    if (!entry) {
        if (loading_tables)
            printf("The pack holds no %s: there is no demo to play.\n", name);
        return 0;
    }
    free(entry);
    printf("Cannot read %s: this player does not read demo documents yet.\n", name);
    return 0;
}
