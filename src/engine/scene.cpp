/* Scene drawing: each object at its own time, expanded into instances by its
 * multipliers, drawn under its material with one indexed draw per instance. */
#include <GL/glew.h>
#include <math.h>
#include <stdlib.h>

#include "engine.h"

/* Layer time plus the object's offset in single precision, truncated toward
 * zero to 64 bits, low 32 bits kept: a negative sum wraps to a large time.
 * Sums outside the 64-bit range are held at its ends, a NaN gives 0. */
static uint32_t object_time(float layer_time, float offset)
{
    float sum = layer_time + offset;
    int64_t whole;
    if (sum != sum)
        whole = 0;
    else if (sum >= 9223372036854775808.0f)
        whole = INT64_MAX;
    else if (sum < -9223372036854775808.0f)
        whole = INT64_MIN;
    else
        whole = (int64_t)sum;
    return (uint32_t)(uint64_t)whole;
}

/* A visibility curve below 1.0 hides the object; a NaN shows it. A handle
 * that names no curve counts as none. */
static int object_visible(uint32_t visibility, const ResourcePool *curves, uint32_t time)
{
    if (visibility == 0)
        return 1;
    Curve *curve = (Curve *)pool_get(visibility, curves);
    if (!curve)
        return 1;
    return !(evaluate_curve(curve, time) < 1.0f);
}

/* The object's nine transform values as a list of one instance; null when
 * the list cannot be allocated. */
static InstanceList *first_instance(const Scene *scene, uint32_t o, const ResourcePool *curves,
                                    uint32_t time)
{
    float v[SCENE_TRANSFORMS];
    for (int j = 0; j < SCENE_TRANSFORMS; j++)
        v[j] = evaluate_dynamic_value(scene->transform[j][o],
                                      DYNAMIC_BIT(scene->transform_mask[j], o), curves, time);

    InstanceList *list = (InstanceList *)malloc(sizeof *list);
    InstanceTransform *t = (InstanceTransform *)malloc(sizeof *t);
    if (!list || !t) {
        free(list);
        free(t);
        return NULL;
    }
    for (int k = 0; k < 3; k++) {
        t->position[k] = v[k];
        t->rotation[k] = v[3 + k];
        t->scale[k] = v[6 + k];
    }
    list->transforms = t;
    list->count = 1;
    return list;
}

/* Applies the object's multipliers, keeping at most the first `limit`
 * instances; *wanted is what they ask for before any limit (0 for counts
 * that are none). */
static InstanceList *expand_instances(InstanceList *list, const Multiplier *mult,
                                      uint8_t mult_count, const ResourcePool *curves,
                                      uint32_t time, uint32_t limit, int64_t *wanted)
{
    *wanted = 0;
    if (!list)
        return list;
    float values[OBJECT_MAX_MULTIPLIERS][32] = {{0}};
    int64_t count = list->count;
    for (uint8_t m = 0; m < mult_count; m++) {
        const Multiplier *mp = &mult[m];
        int n = mp->type == 0 ? 12 : mp->type == 1 ? 10 : 0;
        for (int k = 0; k < n; k++)
            values[m][k] = evaluate_dynamic_value(mp->value[k], DYNAMIC_BIT(mp->mask, k),
                                                  curves, time);
        count = multiplier_instances(count, mp->type, values[m]);
    }
    *wanted = count;
    /* A list that ends empty is not built: one cut to what the frame has
     * left and then emptied by a later count would cost every frame for
     * nothing, and the cut would stand in for a product past 32 bits. */
    if (count == 0) {
        free(list->transforms);
        list->transforms = 0;
        list->count = 0;
        return list;
    }
    for (uint8_t m = 0; m < mult_count && list; m++)
        list = apply_multiplier_within(list, mult[m].type, values[m], limit);
    /* A list no multiplier cut: one instance, or an unknown type's. */
    if (list && list->count > limit)
        list->count = limit;
    return list;
}

static void free_instances(InstanceList *list)
{
    free(list->transforms);
    free(list);
}

/* The instances one object's static counts ask for: none when a count is
 * not one (NaN, negative, below 1), as the expansion then leaves the list
 * empty; counts past 32 bits are taken in full, so that they stand out. */
static double object_static_instances(const Multiplier *mult, uint8_t count)
{
    if (count > OBJECT_MAX_MULTIPLIERS)
        count = OBJECT_MAX_MULTIPLIERS;
    double instances = 1;
    for (uint8_t m = 0; m < count; m++) {
        int factors = mult[m].type == 0 ? 3 : mult[m].type == 1 ? 1 : 0;
        for (int k = 0; k < factors; k++) {
            if (DYNAMIC_BIT(mult[m].mask, k))
                continue;
            float n = mult[m].value[k].value;
            if (!(n >= 1.0f))
                return 0;
            instances *= floor((double)n);
        }
    }
    return instances;
}

/* The indices one instance of the object draws: its mesh's, or its
 * genmesh's; none for a handle or kind that names nothing, which is not
 * drawn. */
static uint32_t object_indices(const Scene *scene, uint32_t o, const ResourcePool *meshes,
                               const ResourcePool *genmeshes)
{
    if (scene->kind[o] == OBJECT_MODEL && meshes) {
        const Mesh *mesh = (const Mesh *)pool_get(scene->object[o], meshes);
        return mesh ? mesh->index_count : 0;
    }
    if (scene->kind[o] == OBJECT_GENMESH && genmeshes) {
        const GenmeshObject *g = (const GenmeshObject *)pool_get(scene->object[o], genmeshes);
        return g ? g->mesh.index_count : 0;
    }
    return 0;
}

SceneDemand scene_static_demand(const Scene *scene, const ResourcePool *meshes,
                                const ResourcePool *genmeshes)
{
    uint32_t count = scene->object_count;
    if (count > SCENE_MAX_OBJECTS)
        count = SCENE_MAX_OBJECTS;
    SceneDemand demand = {0, 0};
    for (uint32_t o = 0; o < count; o++) {
        double instances =
            object_static_instances(scene->multiplier[o], scene->multiplier_count[o]);
        demand.instances += instances;
        demand.indices += instances * object_indices(scene, o, meshes, genmeshes);
    }
    return demand;
}

void draw_scene(const Scene *scene, const ResourcePool *materials, const ResourcePool *lights,
                const ResourcePool *proctex, const ResourcePool *curves,
                const ResourcePool *effects2d, const ResourcePool *meshes,
                const ResourcePool *bitmaps, const ResourcePool *genmeshes, uint32_t time,
                float camera_roty, uint8_t use_vbo, uint8_t use_pbo)
{
    FrameBudget budget = frame_budget_full();
    draw_scene_within(scene, materials, lights, proctex, curves, effects2d, meshes, bitmaps,
                      genmeshes, time, camera_roty, use_vbo, use_pbo, &budget);
}

void draw_scene_within(const Scene *scene, const ResourcePool *materials,
                       const ResourcePool *lights, const ResourcePool *proctex,
                       const ResourcePool *curves, const ResourcePool *effects2d,
                       const ResourcePool *meshes, const ResourcePool *bitmaps,
                       const ResourcePool *genmeshes, uint32_t time, float camera_roty,
                       uint8_t use_vbo, uint8_t use_pbo, FrameBudget *budget)
{
    uint32_t count = scene->object_count;
    if (count > SCENE_MAX_OBJECTS)
        count = SCENE_MAX_OBJECTS;
    float layer_time = (float)time;
    /* The materials take their effect frames from the same budget. */
    FrameBudget *outer_budget = current_frame_budget;
    current_frame_budget = budget;

    for (uint32_t o = 0; o < count; o++) {
        uint32_t t = object_time(layer_time, scene->time_offset[o]);
        if (!object_visible(scene->visibility[o], curves, t))
            continue;

        const Mesh *mesh;
        int from_buffers;
        if (scene->kind[o] == OBJECT_MODEL) {
            mesh = (const Mesh *)pool_get(scene->object[o], meshes);
            if (!mesh)
                continue;
            from_buffers = use_vbo == 1;
        } else if (scene->kind[o] == OBJECT_GENMESH) {
            /* Water types without a surface carry an empty mesh (no
             * indices), so they draw nothing. */
            GenmeshObject *g = (GenmeshObject *)pool_get(scene->object[o], genmeshes);
            if (!g)
                continue;
            update_genmesh(pool_handle_at(scene->object[o], genmeshes), genmeshes, curves, t);
            mesh = &g->mesh;
            from_buffers = 0;
        } else {
            continue;
        }

        /* The instances the frame has left, and those whose vertices it
         * has room for: the list is never built past them. */
        uint32_t indices = mesh->index_count;
        uint32_t limit = budget->instances_left;
        uint32_t by_indices = indices ? budget->indices_left / indices : UINT32_MAX;
        if (by_indices < limit)
            limit = by_indices;
        InstanceList *list = first_instance(scene, o, curves, t);
        uint8_t mult_count = scene->multiplier_count[o];
        if (mult_count > OBJECT_MAX_MULTIPLIERS)
            mult_count = OBJECT_MAX_MULTIPLIERS;
        int64_t wanted;
        list = expand_instances(list, scene->multiplier[o], mult_count, curves, t, limit,
                                &wanted);
        if (!list)
            continue; /* out of memory: the object is left out this frame */
        if (wanted > (int64_t)limit) {
            if (limit < budget->instances_left)
                announce_index_cut();
            else
                announce_instance_cut();
        }
        budget->instances_left -= list->count;
        budget->indices_left -= list->count * indices;

        const GLvoid *index_source;
        if (from_buffers) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glEnableClientState(GL_VERTEX_ARRAY);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh->vbo_positions);
            glVertexPointer(3, GL_FLOAT, 0, (const GLvoid *)0);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh->vbo_normals);
            glNormalPointer(GL_FLOAT, 0, (const GLvoid *)0);
            current_texcoords1_vbo = mesh->vbo_uv1;
            current_texcoords2_vbo = mesh->uv_sets == 2 ? mesh->vbo_uv2 : mesh->vbo_uv1;
            apply_material(scene->material[o], materials, lights, proctex, curves, effects2d,
                           bitmaps, t, camera_roty, 1, use_pbo);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh->vbo_indices);
            index_source = (const GLvoid *)0;
        } else {
            /* A genmesh drawn after a model from buffer objects: its
             * pointers must address memory. */
            if (scene->kind[o] == OBJECT_GENMESH && use_vbo == 1) {
                glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
                glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            }
            glEnableClientState(GL_NORMAL_ARRAY);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
            glNormalPointer(GL_FLOAT, 0, mesh->normals);
            current_texcoords1 = mesh->uv1;
            current_texcoords2 = mesh->uv_sets == 2 ? mesh->uv2 : mesh->uv1;
            apply_material(scene->material[o], materials, lights, proctex, curves, effects2d,
                           bitmaps, t, camera_roty, 0, use_pbo);
            index_source = mesh->indices;
        }

        for (uint32_t k = 0; k < list->count; k++) {
            const InstanceTransform *it = &list->transforms[k];
            glPushMatrix();
            glTranslatef(it->position[0], it->position[1], it->position[2]);
            glRotatef(it->rotation[0], 1.0f, 0.0f, 0.0f);
            glRotatef(it->rotation[1], 0.0f, 1.0f, 0.0f);
            glRotatef(it->rotation[2], 0.0f, 0.0f, 1.0f);
            glScalef(it->scale[0], it->scale[1], it->scale[2]);
            glDrawElements(GL_TRIANGLES, (GLsizei)mesh->index_count, GL_UNSIGNED_INT,
                           index_source);
            glPopMatrix();
        }

        free_instances(list);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    current_frame_budget = outer_budget;
}
