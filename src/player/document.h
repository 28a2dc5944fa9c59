/* Demo-description documents: the records one document builds. */
#ifndef VARNOLT_DOCUMENT_H
#define VARNOLT_DOCUMENT_H

#include <stdio.h>

#include <tinyxml.h>

#include "engine.h"

#define DOCUMENT_MAX_TEXTURE_LAYERS 248

typedef struct DocumentTables {
    TextureLayer *texture_layers[DOCUMENT_MAX_TEXTURE_LAYERS];
    ResourcePool *proctex;
    ResourcePool *meshes;
    ResourcePool *curves;
    ResourcePool *lights;
    ResourcePool *effects2d;
    ResourcePool *bitmaps;
    ResourcePool *materials;
    ResourcePool *genmeshes;
    ResourcePool *scenes;
    Timeline *timeline;
} DocumentTables;

/* Reads the pack entry called name into document and tables. With
 * loading_tables given, loading frames are drawn from them while the items
 * are built. Returns 1 when the document was read; 0 when it was absent or
 * could not be read, after one line saying why. */
int parse_demo_document(FILE *pack, const char *name, TiXmlDocument *document,
                        DocumentTables *tables, const DocumentTables *loading_tables);

/* The "file" attribute of the music element that follows the timeline
 * section of a read document, or null when there is none. */
const char *read_music_element(TiXmlDocument *document);

/* Takes the reference time of the loading frames. */
void loading_frames_begin(void);

#endif
