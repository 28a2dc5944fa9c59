/*
 * Varnolt render engine: every record the engine shares with the player and
 * every engine operation. Plain records, integer handles between them, plain
 * functions over them. Records live in ResourcePools and are addressed by
 * Handle (1..4096, 0 = none).
 */
#ifndef VARNOLT_ENGINE_H
#define VARNOLT_ENGINE_H

#include <stddef.h>
#include <stdint.h>

/* ------------------------------------------------------------------------ */
/* Resource pools                                                           */
/* ------------------------------------------------------------------------ */

#define POOL_CAPACITY 4096u

typedef uint32_t Handle;

typedef struct ResourcePool {
    uint32_t record_size;
    void *records[POOL_CAPACITY];
    uint32_t slot_handle[POOL_CAPACITY];
    uint32_t ref_count[POOL_CAPACITY];
    uint32_t next_free;
    uint32_t used_count;
    uint32_t order[POOL_CAPACITY];
    uint32_t position[POOL_CAPACITY];
} ResourcePool;

ResourcePool *pool_create(uint32_t record_size);
Handle pool_add(ResourcePool *pool);
Handle pool_insert_at(uint32_t position, ResourcePool *pool);
void *pool_get(Handle handle, const ResourcePool *pool);
void *pool_get_at(uint32_t position, const ResourcePool *pool);
Handle pool_handle_at(uint32_t position, const ResourcePool *pool);
uint32_t pool_position_of(Handle handle, const ResourcePool *pool);
void pool_swap_positions(uint32_t position1, uint32_t position2, ResourcePool *pool);
int pool_can_remove_at(uint32_t position, const ResourcePool *pool);
void pool_retain(Handle handle, ResourcePool *pool);
void pool_release(Handle handle, ResourcePool *pool);
int pool_remove_unused_at(uint32_t position, ResourcePool *pool);
void pool_remove_at(uint32_t position, ResourcePool *pool);
void pool_destroy(ResourcePool *pool);

/* ------------------------------------------------------------------------ */
/* Animation curves and dynamic values                                      */
/* ------------------------------------------------------------------------ */

#define CURVE_MAX_SEGMENTS 16
#define CURVE_SEGMENT_PARAMS 24

/* A 4-byte cell holding a float or the Handle of a Curve; a mask bit beside
 * each group of cells tells which. */
typedef union DynamicValue {
    float value;
    uint32_t curve;
} DynamicValue;

/* Bit of cell k in a most-significant-bit-first mask. */
#define DYNAMIC_BIT(mask, k) (((const uint8_t *)(mask))[(k) >> 3] & (0x80u >> ((k) & 7u)))

typedef struct Curve {
    uint8_t type;
    uint8_t segment_count;
    uint32_t segment_type[CURVE_MAX_SEGMENTS];
    uint32_t segment_length[CURVE_MAX_SEGMENTS];
    float param[CURVE_MAX_SEGMENTS][CURVE_SEGMENT_PARAMS];
    uint8_t loop_type;
    float loop_begin;
    float loop_end;
    float cached_value;
    uint32_t cached_time;
} Curve;

#define CURVE_NOT_CACHED 0xffffffffu

float evaluate_curve(Curve *curve, uint32_t time);
float evaluate_dynamic_value(DynamicValue cell, int is_curve, const ResourcePool *curves,
                             uint32_t time);

/* ------------------------------------------------------------------------ */
/* Layer timeline                                                           */
/* ------------------------------------------------------------------------ */

#define TIMELINE_TRACKS 4
#define TRACK_MAX_LAYERS 4096
#define TRACK_SLOTS 4096

typedef struct LayerTrack {
    uint32_t layer_count;
    uint32_t scene[TRACK_MAX_LAYERS];
    uint32_t space_before[TRACK_MAX_LAYERS];
    uint32_t offset[TRACK_MAX_LAYERS];
    uint32_t length[TRACK_MAX_LAYERS];
    uint32_t type[TRACK_MAX_LAYERS];
    uint32_t posx[TRACK_MAX_LAYERS];
    uint32_t posy[TRACK_MAX_LAYERS];
    uint32_t posz[TRACK_MAX_LAYERS];
    uint32_t rotx[TRACK_MAX_LAYERS];
    uint32_t roty[TRACK_MAX_LAYERS];
    uint32_t rotz[TRACK_MAX_LAYERS];
    uint32_t pers[TRACK_MAX_LAYERS];
    float value[TRACK_MAX_LAYERS][8];
    uint32_t slot[TRACK_SLOTS];
    uint32_t end_time[TRACK_MAX_LAYERS];
} LayerTrack;

typedef struct Timeline {
    LayerTrack track[TIMELINE_TRACKS];
} Timeline;

void index_layer_times(uint32_t start, uint32_t end, uint32_t layer_index, uint8_t track,
                       Timeline *timeline);
/* The track's current layer at time t, with its start in *start, or -1 when
 * the track is past its last layer or the layer is in its gap. */
int32_t timeline_current_layer(const LayerTrack *track, uint32_t t, uint32_t *start);

/* ------------------------------------------------------------------------ */
/* Frame bounds                                                             */
/* ------------------------------------------------------------------------ */

/* What one frame may draw, over every scene its four tracks show, loading
 * frames too: far beyond what a demo shows (the sample's largest scene has
 * 43,812 indices), little enough that a frame at a bound takes about a
 * second on a software renderer. The largest instance list takes 36 MB. A
 * frame's vertices, each index drawn counting one, are what the GL keeps
 * for a multisampled frame: about 45 MB a million under llvmpipe. Past the
 * effect pixels (64 frames of 512 x 512), 2D effect textures keep their
 * last image. */
#define FRAME_MAX_INSTANCES 1000000u
#define FRAME_MAX_INDICES 8000000u
#define FRAME_MAX_EFFECT_PIXELS 16777216u

/* What is left of one frame's bounds, counted down as it is drawn. */
typedef struct FrameBudget {
    uint32_t instances_left;
    uint32_t indices_left;
    uint32_t effect_pixels_left;
} FrameBudget;

/* A budget of a whole frame. */
FrameBudget frame_budget_full(void);
/* Says once per process that a frame was cut to FRAME_MAX_INDICES. */
void announce_index_cut(void);
/* Takes the pixels of one 2D effect frame from the budget: 1 when the frame
 * has room for them (always without a budget), 0 after saying once per
 * process that a texture keeps its last image. */
int frame_budget_take_effect_pixels(FrameBudget *budget, uint32_t width, uint32_t height);

/* ------------------------------------------------------------------------ */
/* Meshes                                                                   */
/* ------------------------------------------------------------------------ */

typedef struct Mesh {
    uint8_t *blob;
    uint32_t vertex_count;
    uint32_t index_count;
    float *positions;
    float *uv1;
    float *uv2;
    uint8_t uv_sets;
    float *normals;
    uint32_t *indices;
    uint32_t vbo_positions;
    uint32_t vbo_uv1;
    uint32_t vbo_uv2;
    uint32_t vbo_normals;
    uint32_t vbo_indices;
} Mesh;

/* Texture coordinates of the mesh being drawn, set by draw_scene right before
 * apply_material. */
extern float *current_texcoords1;
extern float *current_texcoords2;
extern uint32_t current_texcoords1_vbo;
extern uint32_t current_texcoords2_vbo;

/* The budget of the frame being drawn, set by draw_scene like the texture
 * coordinates; null outside a frame, where nothing is bounded. */
extern FrameBudget *current_frame_budget;

/* ------------------------------------------------------------------------ */
/* Texture layer generators                                                 */
/* ------------------------------------------------------------------------ */

typedef struct LayerParams {
    int32_t type;
    float values[24];
} LayerParams;

typedef struct TextureLayer {
    LayerParams *params;
    uint8_t *pixels;
} TextureLayer;

#define MAZE_TILE_COUNT 28
extern uint8_t *maze_tiles[MAZE_TILE_COUNT];
extern const uint8_t maze_remap[256];

/* rand() / RAND_MAX in single precision: 0..1, both ends possible. */
float rand_unit(void);

void generate_texture_layer(TextureLayer *layer, int32_t size);
void build_maze_tiles(void);
void randomize_layer_params(TextureLayer *layer);

/* ------------------------------------------------------------------------ */
/* Procedural textures                                                      */
/* ------------------------------------------------------------------------ */

#define PROCTEX_MAX_OPS 32

typedef struct ProceduralTexture ProceduralTexture;

typedef struct ProceduralTextureImage {
    ProceduralTexture *texture;
    uint8_t *pixels;
} ProceduralTextureImage;

struct ProceduralTexture {
    uint8_t op_count;
    uint32_t op[PROCTEX_MAX_OPS];
    uint32_t source[PROCTEX_MAX_OPS];
    float param[PROCTEX_MAX_OPS][4];
    uint32_t gl_texture;
    ProceduralTextureImage image;
};

void combine_texture_layers(ProceduralTextureImage *image, TextureLayer **layers, int32_t size);

/* ------------------------------------------------------------------------ */
/* GL utilities                                                             */
/* ------------------------------------------------------------------------ */

void upload_mipmaps(uint32_t width, uint32_t height, const uint8_t *pixels, uint8_t components);
void set_perspective(float fovy, float aspect, float znear, float zfar);
float *transform_points(const float *points, uint32_t count);

/* ------------------------------------------------------------------------ */
/* Worker pool                                                              */
/* ------------------------------------------------------------------------ */

/* Per-frame processor work spread over threads started once. A job is called
 * with consecutive ranges [first, end) of its items, on the calling thread
 * and on the workers, and worker_pool_run returns when all items are done.
 * Jobs never call GL nor the pool. */
#define WORKER_MAX 64u

typedef void (*WorkerJob)(void *context, uint32_t first, uint32_t end);

void worker_pool_run(WorkerJob job, void *context, uint32_t items);
/* Threads that take part, the caller included; 0 restores the default, the
 * processor count. One runs every job on the calling thread. */
void worker_pool_set_count(uint32_t count);
uint32_t worker_pool_count(void);

/* ------------------------------------------------------------------------ */
/* 2D effect textures                                                       */
/* ------------------------------------------------------------------------ */

#define COS_TABLE_SIZE 8192
extern float *cos_table;

extern const float effect_frequency[6];
extern const float effect_phase[6];
extern const float effect_modulation[6];

typedef struct Effect2DTexture {
    char name[32];
    uint32_t type;
    uint32_t width;
    uint32_t height;
    uint8_t bpp;
    uint32_t param_curve[32];
    uint32_t gl_texture;
    uint32_t pbo;
    uint32_t last_update_time;
    void **state_cell;
} Effect2DTexture;

typedef struct Effect2DState {
    uint8_t *image;
    float last_update_value;
} Effect2DState;

void build_cos_table(void);
float table_cos(float x);
void init_effect2d_state(uint32_t type, uint32_t width, uint32_t height, uint32_t bpp,
                         void **state_cell);
void render_effect2d(uint32_t type, uint32_t width, uint32_t height, uint8_t bpp,
                     const float *params, void **state_cell, uint8_t *destination);
void update_effect2d_texture(Handle handle, const ResourcePool *effects,
                             const ResourcePool *curves, uint32_t time, uint8_t use_pbo);
void free_effect2d_state(uint32_t type, uint32_t width, uint32_t height, uint32_t bpp,
                         void **state_cell);

/* Instruction sets the cosine effects may use: the best one the processor
 * has, up to the limit set here (EFFECT_VECTOR_AVX2 by default). Every level
 * writes the same bytes. Returns the level now in use. */
enum { EFFECT_VECTOR_NONE = 0, EFFECT_VECTOR_SSE2 = 1, EFFECT_VECTOR_AVX2 = 2 };
uint32_t effect2d_set_vector_limit(uint32_t limit);

/* ------------------------------------------------------------------------ */
/* Water genmesh                                                            */
/* ------------------------------------------------------------------------ */

#define WATER_SIZE 30
#define WATER_CELLS (WATER_SIZE * WATER_SIZE)

typedef struct GenmeshObject {
    uint32_t type;
    uint32_t param_curve[32];
    void **state_cell;
    Mesh mesh;
} GenmeshObject;

typedef struct WaterState {
    int32_t *h0;
    int32_t *h1;
    int32_t *h2;
    int32_t step;
} WaterState;

void create_genmesh(uint32_t type, void **state_cell, Mesh *mesh);
void simulate_water(uint32_t type, const float *time, void **state_cell, Mesh *mesh);
void compute_normals(Mesh *mesh);
void update_genmesh(Handle handle, const ResourcePool *genmeshes, const ResourcePool *curves,
                    uint32_t time);
void free_genmesh(uint32_t type, void **state_cell, Mesh *mesh);

/* ------------------------------------------------------------------------ */
/* Instance multipliers                                                     */
/* ------------------------------------------------------------------------ */

typedef struct Multiplier {
    int32_t type;
    uint8_t mask[4];
    DynamicValue value[32];
} Multiplier;

typedef struct InstanceTransform {
    float position[3];
    float rotation[3];
    float scale[3];
} InstanceTransform;

typedef struct InstanceList {
    InstanceTransform *transforms;
    uint32_t count;
} InstanceList;

InstanceList *apply_multiplier(InstanceList *list, int32_t type, const float *values);
/* The same, keeping at most the first `limit` instances, without a word:
 * the caller says why it cut. */
InstanceList *apply_multiplier_within(InstanceList *list, int32_t type, const float *values,
                                      uint32_t limit);
/* The instances apply_multiplier makes of `in`, before any limit: 0 when a
 * count is negative or NaN or the product leaves 32 bits; `in` for unknown
 * types. */
int64_t multiplier_instances(int64_t in, int32_t type, const float *values);
/* Says once per process that a frame was cut to FRAME_MAX_INSTANCES. */
void announce_instance_cut(void);

/* ------------------------------------------------------------------------ */
/* Scenes                                                                   */
/* ------------------------------------------------------------------------ */

#define SCENE_MAX_OBJECTS 1024
#define OBJECT_MAX_MULTIPLIERS 7
#define SCENE_TRANSFORMS 9

enum { OBJECT_MODEL = 0, OBJECT_GENMESH = 1 };

typedef struct Scene {
    uint32_t object_count;
    uint8_t kind[SCENE_MAX_OBJECTS];
    uint32_t object[SCENE_MAX_OBJECTS];
    uint32_t material[SCENE_MAX_OBJECTS];
    /* position x, y, z; rotation x, y, z (degrees); scale x, y, z */
    DynamicValue transform[SCENE_TRANSFORMS][SCENE_MAX_OBJECTS];
    uint8_t transform_mask[SCENE_TRANSFORMS][SCENE_MAX_OBJECTS / 8];
    uint32_t visibility[SCENE_MAX_OBJECTS];
    float time_offset[SCENE_MAX_OBJECTS];
    uint8_t multiplier_count[SCENE_MAX_OBJECTS];
    Multiplier multiplier[SCENE_MAX_OBJECTS][OBJECT_MAX_MULTIPLIERS];
} Scene;

void draw_scene(const Scene *scene, const ResourcePool *materials, const ResourcePool *lights,
                const ResourcePool *proctex, const ResourcePool *curves,
                const ResourcePool *effects2d, const ResourcePool *meshes,
                const ResourcePool *bitmaps, const ResourcePool *genmeshes, uint32_t time,
                float camera_roty, uint8_t use_vbo, uint8_t use_pbo);
/* draw_scene drawing within what is left of the frame's budget, which it
 * counts down: a frame's scenes share one budget. */
void draw_scene_within(const Scene *scene, const ResourcePool *materials,
                       const ResourcePool *lights, const ResourcePool *proctex,
                       const ResourcePool *curves, const ResourcePool *effects2d,
                       const ResourcePool *meshes, const ResourcePool *bitmaps,
                       const ResourcePool *genmeshes, uint32_t time, float camera_roty,
                       uint8_t use_vbo, uint8_t use_pbo, FrameBudget *budget);
/* What the scene's static counts ask for, every object shown and every
 * curve-driven count taken as 1; a count past 32 bits counts in full. The
 * indices are those of the objects' meshes and genmeshes as they stand. */
typedef struct SceneDemand {
    double instances;
    double indices;
} SceneDemand;
SceneDemand scene_static_demand(const Scene *scene, const ResourcePool *meshes,
                                const ResourcePool *genmeshes);

/* ------------------------------------------------------------------------ */
/* Materials                                                                */
/* ------------------------------------------------------------------------ */

#define MATERIAL_TYPE_COUNT 20

typedef struct Material {
    uint32_t type;
    uint8_t dynamic_mask[4];
    DynamicValue value[32];
    uint32_t texture[16];
    uint32_t effect2d[16];
} Material;

typedef struct Light {
    DynamicValue ambient[3];
    DynamicValue diffuse[3];
    DynamicValue position[3];
    uint8_t colour_mask;
    uint8_t position_mask;
} Light;

typedef struct BitmapTexture {
    uint32_t width;
    uint32_t height;
    uint32_t components;
    uint32_t gl_texture;
    uint8_t *pixels;
} BitmapTexture;

void apply_material(Handle handle, const ResourcePool *materials, const ResourcePool *lights,
                    const ResourcePool *proctex, const ResourcePool *curves,
                    const ResourcePool *effects2d, const ResourcePool *bitmaps, uint32_t time,
                    float camera_roty, uint8_t use_vbo, uint8_t use_pbo);

/* ------------------------------------------------------------------------ */
/* Layer rendering                                                          */
/* ------------------------------------------------------------------------ */

uint32_t render_layers(const Timeline *timeline, const ResourcePool *scenes,
                       const ResourcePool *materials, const ResourcePool *lights,
                       const ResourcePool *proctex, const ResourcePool *curves,
                       const ResourcePool *effects2d, const ResourcePool *meshes,
                       const ResourcePool *bitmaps, const ResourcePool *genmeshes, uint32_t time,
                       uint32_t window_width, uint32_t window_height, float aspect_ratio,
                       uint8_t use_vbo, uint8_t use_pbo);

/* ------------------------------------------------------------------------ */
/* Name tables                                                              */
/* ------------------------------------------------------------------------ */

typedef struct GeneratorTypeRow {
    char name[32];
    uint32_t color_count;
    uint32_t value_count;
    char param_names[8][32];
} GeneratorTypeRow;

typedef struct FilterTypeRow {
    char name[32];
    uint8_t param_count;
    char param_names[4][32];
} FilterTypeRow;

typedef struct NameRow {
    char name[32];
} NameRow;

typedef struct CurveTypeRow {
    char name[32];
    char formula[48];
    uint8_t param_count;
    char param_names[24][32];
} CurveTypeRow;

typedef struct MaterialTypeRow {
    char name[64];
    uint8_t color_count;
    uint8_t float_count;
    uint8_t light_count;
    uint8_t procedural_count;
    uint8_t effect2d_count;
    uint8_t bitmap_count;
    char param_names[32][32];
} MaterialTypeRow;

typedef struct ParamTypeRow {
    char name[32];
    uint8_t param_count;
    char param_names[32][32];
} ParamTypeRow;

typedef struct WaterTypeRow {
    char name[32];
    uint8_t param_count;
    char param_names[16][32];
} WaterTypeRow;

extern const GeneratorTypeRow generator_types[4];
extern const FilterTypeRow layer_filter_types[2];
extern const FilterTypeRow layer_combine_types[4];
extern const NameRow loop_types[3];
extern const CurveTypeRow curve_types[6];
extern const NameRow value_kinds[2];
extern const MaterialTypeRow material_types[20];
extern const ParamTypeRow effect2d_types[4];
extern const NameRow object_types[2];
extern const ParamTypeRow multiplier_types[2];
extern const FilterTypeRow layer_types[5];
extern const WaterTypeRow water_types[2];

#endif
