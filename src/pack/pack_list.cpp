/* The pack build list: a chain of named entries ended by an empty node. */
#include "pack.h"

#include <stdlib.h>

// Keeps a linked list whose end is marked by a node with a null name, so even an empty list has
// one node. Appending fills that end node and links a new one behind it. The list owns its strings
// and releases them with free.
static PackListNode *new_end_node(void)
{
    PackListNode *node = (PackListNode *)malloc(sizeof *node);
    if (!node) {
        printf("Out of memory building a pack list.\n");
        exit(1);
    }
    node->name = NULL;
    node->dir = NULL;
    node->next = NULL;
    return node;
}

static void free_node(PackListNode *node)
{
    free(node->name);
    free(node->dir);
    free(node);
}

PackListNode *pack_list_new(void)
{
    return new_end_node();
}

PackListNode *pack_list_append(PackListNode *list, char *name, char *dir)
{
    PackListNode *end = list;
    while (end->next)
        end = end->next;
    end->name = name;
    end->dir = dir;
    end->next = new_end_node();
    return end->next;
}

void pack_list_clear(PackListNode *list)
{
    if (!list->name)
        return;
    free(list->name);
    free(list->dir);
    list->name = NULL;
    list->dir = NULL;
    // The first node stays allocated and becomes the end node, so the caller's pointer remains
    // valid.
    pack_list_free(list->next);
    list->next = NULL;
}

void pack_list_free(PackListNode *list)
{
    while (list) {
        // Taken before the node holding it is freed.
        PackListNode *next = list->next;
        free_node(list);
        list = next;
    }
}

PackListNode *pack_list_remove(PackListNode *list, int32_t index)
{
    PackListNode *before = NULL;
    PackListNode *target = list;
    /* A negative index never matches a position, so it walks to the end. */
    for (int32_t pos = 0; pos != index && target->next; pos++) {
        before = target;
        target = target->next;
    }
    // The end node is no entry: with two entries, index 2 and index -1 both stop here.
    if (!target->name) {
        printf("Error: index not found!\n");
        return list;
    }
    if (!before) {
        // The head itself goes, so the caller must continue with the returned pointer.
        PackListNode *first = target->next;
        free_node(target);
        return first;
    }
    before->next = target->next;
    free_node(target);
    return list;
}
