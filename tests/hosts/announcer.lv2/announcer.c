/* A minimal LV2 plug-in, not built on the framework, for the Ardour check: one parameter, "level",
   which it holds as 42 and tells its host in a patch:Set in the first block it runs and whenever the
   host sends a patch:Get; with it a patch:Set of a parameter it does not declare, which a host that
   reads the messages reports as unknown. Audio passes through. */

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

/* Both parameter URIs are built from this by string literal concatenation, so changing it renames
   the plug-in and its parameters together. */
#define ANNOUNCER_URI "urn:tumbrix-check:announcer"

typedef struct
{
    /* The host owns the map; cleanup frees only the instance itself. */
    LV2_URID_Map* map;
    LV2_Atom_Forge forge;
    LV2_URID patchSet, patchGet, patchProperty, patchValue, level, undeclared;
    const LV2_Atom_Sequence* control;
    LV2_Atom_Sequence* notify;
    const float* in;
    float* out;
    float value;
    /* False until the first block has announced the value, and never reset, so the unasked
       announcement comes once per instance. */
    bool told;
} Announcer;

static LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* path, const LV2_Feature* const* features)
{
    (void) descriptor;
    (void) rate;
    (void) path;
    LV2_URID_Map* map = NULL;

    /* The feature array ends with a null pointer. Without a URID map no message type can be
       recognised or written, so instantiation fails below. */
    for (int i = 0; features[i] != NULL; ++i)
        if (strcmp (features[i]->URI, LV2_URID__map) == 0)
            map = (LV2_URID_Map*) features[i]->data;

    if (map == NULL)
        return NULL;

    /* Zeroed memory leaves told false, which is what makes the first block announce. */
    Announcer* self = (Announcer*) calloc (1, sizeof (Announcer));
    self->map = map;
    lv2_atom_forge_init (&self->forge, map);
    self->patchSet = map->map (map->handle, LV2_PATCH__Set);
    self->patchGet = map->map (map->handle, LV2_PATCH__Get);
    self->patchProperty = map->map (map->handle, LV2_PATCH__property);
    self->patchValue = map->map (map->handle, LV2_PATCH__value);
    self->level = map->map (map->handle, ANNOUNCER_URI "#level");
    self->undeclared = map->map (map->handle, ANNOUNCER_URI "#undeclared");
    self->value = 42.0f;
    return self;
}

static void connect_port (LV2_Handle instance, uint32_t port, void* data)
{
    Announcer* self = (Announcer*) instance;

    switch (port)
    {
        case 0: self->control = (const LV2_Atom_Sequence*) data; break;
        case 1: self->notify = (LV2_Atom_Sequence*) data; break;
        case 2: self->in = (const float*) data; break;
        case 3: self->out = (float*) data; break;
        default: break;
    }
}

/* Appends one patch:Set event to the sequence that run has opened; the forge must already point at
   the notify buffer. Both events carry frame time 0, which keeps the sequence in time order. */
static void tell (Announcer* self, LV2_URID property, float value)
{
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time (&self->forge, 0);
    lv2_atom_forge_object (&self->forge, &frame, 0, self->patchSet);
    lv2_atom_forge_key (&self->forge, self->patchProperty);
    lv2_atom_forge_urid (&self->forge, property);
    lv2_atom_forge_key (&self->forge, self->patchValue);
    lv2_atom_forge_float (&self->forge, value);
    /* Closes the object. Left open, it would take the next event's bytes into its own size. */
    lv2_atom_forge_pop (&self->forge, &frame);
}

/* Reads all incoming events before it answers, so several patch:Get in one block get one answer,
   and a patch:Get followed by a patch:Set of level to 7 is answered with 7. */
static void run (LV2_Handle instance, uint32_t frames)
{
    Announcer* self = (Announcer*) instance;
    bool asked = ! self->told;

    LV2_ATOM_SEQUENCE_FOREACH (self->control, event)
    {
        if (lv2_atom_forge_is_object_type (&self->forge, event->body.type))
        {
            const LV2_Atom_Object* object = (const LV2_Atom_Object*) &event->body;

            if (object->body.otype == self->patchGet)
                asked = true;

            if (object->body.otype == self->patchSet)
            {
                /* The lookup fills in only the keys it finds, so null here means the message
                   lacked that key. */
                const LV2_Atom* property = NULL;
                const LV2_Atom* value = NULL;
                lv2_atom_object_get (object, self->patchProperty, &property, self->patchValue, &value, 0);

                if (property != NULL && value != NULL && ((const LV2_Atom_URID*) property)->body == self->level && value->type == self->forge.Float)
                    self->value = ((const LV2_Atom_Float*) value)->body;
            }
        }
    }

    /* Before each run the host leaves the buffer's capacity in the atom's size. It must be read
       first, because writing the sequence head overwrites that field. */
    const uint32_t capacity = self->notify->atom.size;
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_set_buffer (&self->forge, (uint8_t*) self->notify, capacity);
    /* Written even when there is nothing to tell, so that the host finds a valid, empty sequence. */
    lv2_atom_forge_sequence_head (&self->forge, &sequence, 0);

    if (asked)
    {
        tell (self, self->level, self->value);
        tell (self, self->undeclared, 1.0f);
        self->told = true;
    }

    lv2_atom_forge_pop (&self->forge, &sequence);

    /* A host may connect input and output to the same buffer; the audio is then already in place,
       and memcpy must not be given overlapping memory. */
    if (self->in != self->out)
        memcpy (self->out, self->in, frames * sizeof (float));
}

static void cleanup (LV2_Handle instance) { free (instance); }

/* The null entries are activate, deactivate and extension_data, so told outlives a deactivation. */
static const LV2_Descriptor descriptor = { ANNOUNCER_URI, instantiate, connect_port, NULL, run, NULL, cleanup, NULL };

/* Hosts count the index up from 0 until they get null. */
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index) { return index == 0 ? &descriptor : NULL; }
