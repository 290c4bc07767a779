// features/feat_geo_tables.cpp
#include "features/feat_geo_tables.h"

#include <cstring>

#include "features/feat_geo.h"
#include "features/feat_geo_eval.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_queue.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// ---- the configuration ------------------------------------------------------------------------

u8 db1_open(void) { return db_initialised() && db_is_open(1) ? 1 : 0; }
u16 db1_count(u32 id) { return db_record_count(nullptr, id); }
// A field the configuration lacks reads 0 without an event: most geofence settings are optional.
u32 db1_field(u32 id, u16 instance) {
    if (!db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}
const GeoConfigReader kDatabase1 = {db1_open, db1_count, db1_field};

const GeoConfigReader *g_reader = &kDatabase1;

struct Cached {
    u8 count_read;
    u8 mode_read;
    u16 zone_count;
    u32 mode;
};
Cached g_cached;

// ---- the holder -------------------------------------------------------------------------------

struct Held {
    GeoTables t;
    GeoZoneShape *shapes;
    GeoVertex *vertices;
    GeoZoneRanges *ranges;
    GeoAction *actions;
    GeoAction *defaults;
    u32 handshake_s;
    u32 request_s;
};
Held g_held;

void free_if(void *p) {
    if (p != nullptr) {
        mem_free(p);
    }
}

// ---- the loader -------------------------------------------------------------------------------

enum : u32 { ST_ZONES_FIRST, ST_ZONES, ST_ACTIONS, ST_VERTICES, ST_DONE };

struct Loader {
    u32 state;
    u16 zone_count;
    u16 vertex_count;
    u16 action_count;
    u16 default_slots;
    u16 zone_first, zone_end;
    u16 vertex_first, vertex_end;
    u16 action_first, action_end;
    u8 kind5;
    u8 kind16;
    u8 indication;
    GeoZoneShape *shapes;
    GeoZoneRanges *ranges;
    GeoAction *actions;
    GeoVertex *vertices;
    GeoAction *defaults;
    GeoLoadDoneFn done;
};

// One load at a time; a deferred step carries the number of the load it belongs to, so that a
// step of an abandoned load finds nothing to do.
Loader *g_loader;
uintptr_t g_load_number;

template <typename T>
T *alloc_array(u32 n) {
    const u32 bytes = static_cast<u32>(sizeof(T)) * (n != 0 ? n : 1);
    T *p = static_cast<T *>(mem_alloc(bytes));
    std::memset(static_cast<void *>(p), 0, bytes);
    return p;
}

void loader_free(Loader *l, bool with_tables) {
    if (with_tables) {
        free_if(l->shapes);
        free_if(l->ranges);
        free_if(l->actions);
        free_if(l->vertices);
        free_if(l->defaults);
    }
    mem_free(l);
    if (g_loader == l) {
        g_loader = nullptr;
    }
}

u16 next_end(u16 first, u16 count) {
    const u32 end = u32{first} + GEO_LOAD_PAGE;
    return static_cast<u16>(end < count ? end : count);
}

// Marks the actions of a range with the zone; indices beyond the action records are left alone.
void mark_range(Loader *l, u16 start, u16 count, u16 zone) {
    for (u32 a = start; a < u32{start} + count && a < l->action_count; ++a) {
        l->actions[a].zone = zone;
    }
}

void read_zone_page(Loader *l) {
    for (u16 i = l->zone_first; i < l->zone_end; ++i) {
        GeoZoneShape &z = l->shapes[i];
        z.vertex_count = static_cast<u16>(g_reader->field(GEO_F_ZONE_VERTICES, i));
        z.first_vertex = static_cast<u16>(g_reader->field(GEO_F_ZONE_FIRST_VERTEX, i));
        const u32 shape = g_reader->field(GEO_F_ZONE_SHAPE, i) & 0xFF;
        z.shape = shape >= 1 && shape <= 3 ? shape : GEO_SHAPE_POLYGON;
        if (z.shape == GEO_SHAPE_CIRCLE) {
            z.radius = g_reader->field(GEO_F_ZONE_RADIUS, i) * 50;
            z.radius_sq = u64{z.radius} * z.radius;  // 64 bits: a 32-bit product overflows
        }
        GeoZoneRanges &r = l->ranges[i];
        r.first_start = static_cast<u16>(g_reader->field(GEO_F_ZONE_FIRST_START, i));
        r.first_count = static_cast<u16>(g_reader->field(GEO_F_ZONE_FIRST_COUNT, i));
        r.second_start = static_cast<u16>(g_reader->field(GEO_F_ZONE_SECOND_START, i));
        r.second_count = static_cast<u16>(g_reader->field(GEO_F_ZONE_SECOND_COUNT, i));
        mark_range(l, r.first_start, r.first_count, i);
        mark_range(l, r.second_start, r.second_count, i);
    }
}

void note_kind(u32 kind, u16 index, u8 *kind5, u8 *kind16, u8 *indication) {
    if (kind == 5) {
        *kind5 = 1;
    }
    if (kind == 16 && index != 4) {
        *kind16 = 1;
    }
    if (indication != nullptr && (kind == 19 || kind == 20)) {
        *indication = 1;
    }
}

void read_action_page(Loader *l) {
    for (u16 i = l->action_first; i < l->action_end; ++i) {
        GeoAction &a = l->actions[i];
        a.kind = geo_action_kind_of(g_reader->field(GEO_F_ACTION_CODE, i));
        a.index = static_cast<u16>(g_reader->field(GEO_F_ACTION_INDEX, i));
        note_kind(a.kind, a.index, &l->kind5, &l->kind16, &l->indication);
    }
}

void read_vertex_page(Loader *l) {
    for (u16 i = l->vertex_first; i < l->vertex_end; ++i) {
        l->vertices[i].x = static_cast<s32>(g_reader->field(GEO_F_VERTEX_X, i));
        l->vertices[i].y = static_cast<s32>(g_reader->field(GEO_F_VERTEX_Y, i));
    }
}

// The default actions, and the hand-over of every table.
void finish(Loader *l) {
    const u16 configured = static_cast<u16>(l->default_slots - 2);
    u16 n = 0;
    u8 default_kind5 = 0;
    u8 default_kind16 = 0;
    for (u16 i = 0; i < configured; ++i) {
        GeoAction &a = l->defaults[n++];
        a.kind = geo_action_kind_of(g_reader->field(GEO_F_DEFAULT_CODE, i));
        a.index = static_cast<u16>(g_reader->field(GEO_F_DEFAULT_INDEX, i));
        a.zone = GEO_ZONE_NONE;
        note_kind(a.kind, a.index, &default_kind5, &default_kind16, nullptr);
    }
    if (default_kind16 == 0) {
        if (l->kind16 != 0 && n < l->default_slots) {
            l->defaults[n++] = GeoAction{16, 4, GEO_ZONE_NONE};
        }
    } else {
        l->kind16 = 1;
    }
    if (default_kind5 == 0) {
        if (l->kind5 != 0 && n < l->default_slots) {
            l->defaults[n++] = GeoAction{5, 0xFFFF, GEO_ZONE_NONE};
        }
    } else {
        l->kind5 = 1;
    }
    geo_zone_shapes_set(l->zone_count, l->shapes, l->vertex_count, l->vertices);
    geo_tables_set(l->zone_count, l->ranges, l->actions, l->action_count, l->defaults, n,
                   g_reader->field(GEO_F_KEEP_DEFAULT, 0) != 0 ? 1 : 0, l->kind5, l->kind16,
                   l->indication);
    l->shapes = nullptr;
    l->vertices = nullptr;
    l->ranges = nullptr;
    l->actions = nullptr;
    l->defaults = nullptr;
    geo_set_times(g_reader->field(GEO_F_HANDSHAKE_HOLD, 0),
                  g_reader->field(GEO_F_REQUEST_HOLD, 0) * 5);
    geo_set_movement_threshold(g_reader->field(GEO_F_THRESHOLD, 0));
}

GeoLoadPageFn g_page_observer;

void observe(u32 table, u16 first, u16 end) {
    if (g_page_observer != nullptr) {
        g_page_observer(table, first, end);
    }
}

// One step of the load: a page of one table. 1 when another step follows.
bool load_step(Loader *l) {
    if (g_reader->open() == 0) {
        // The configuration is being replaced: the load is given up; the next start loads again.
        evlog_record_input(GEO_EVLOG_DB_CLOSED, SYS_HERE(), l->state, 0);
        loader_free(l, true);
        return false;
    }
    switch (l->state) {
    case ST_ZONES_FIRST:
        l->zone_first = 0;
        l->zone_end = next_end(0, l->zone_count);
        read_zone_page(l);
        observe(0, l->zone_first, l->zone_end);
        l->state = ST_ZONES;
        break;
    case ST_ZONES:
        if (l->zone_end < l->zone_count) {
            l->zone_first = l->zone_end;
            l->zone_end = next_end(l->zone_first, l->zone_count);
            read_zone_page(l);
            observe(0, l->zone_first, l->zone_end);
        } else {
            l->action_first = 0;
            l->action_end = 0;
            l->state = ST_ACTIONS;
        }
        break;
    case ST_ACTIONS:
        if (l->action_end < l->action_count) {
            l->action_first = l->action_end;
            l->action_end = next_end(l->action_first, l->action_count);
            read_action_page(l);
            observe(1, l->action_first, l->action_end);
        } else {
            l->vertex_first = 0;
            l->vertex_end = 0;
            l->state = ST_VERTICES;
        }
        break;
    case ST_VERTICES:
        if (l->vertex_end < l->vertex_count) {
            l->vertex_first = l->vertex_end;
            l->vertex_end = next_end(l->vertex_first, l->vertex_count);
            read_vertex_page(l);
            observe(2, l->vertex_first, l->vertex_end);
        }
        if (l->vertex_end >= l->vertex_count) {
            finish(l);
            l->state = ST_DONE;
        }
        break;
    default: {
        const GeoLoadDoneFn done = l->done;
        loader_free(l, false);
        if (done != nullptr) {
            done();
        }
        return false;
    }
    }
    return true;
}

void step_call(void *number);

// Steps on while the system is idle; otherwise the idle-time deferral calls the next step.
void load_run(Loader *l) {
    const uintptr_t number = g_load_number;
    while (load_step(l)) {
        if (task_defer_until_idle(step_call, reinterpret_cast<void *>(number)) == 0) {
            return;
        }
    }
}


void step_call(void *number) {
    if (g_loader == nullptr || reinterpret_cast<uintptr_t>(number) != g_load_number) {
        return;  // a step of an abandoned load
    }
    load_run(g_loader);
}

}  // namespace

void geo_set_config_reader(const GeoConfigReader *reader) {
    g_reader = reader != nullptr ? reader : &kDatabase1;
}

const GeoConfigReader &geo_config(void) { return *g_reader; }

u16 geo_zone_count(void) {
    if (g_cached.count_read == 0) {
        g_cached.count_read = 1;
        g_cached.zone_count = g_reader->open() != 0 ? g_reader->record_count(GEO_F_ZONE_COUNT) : 0;
    }
    return g_cached.zone_count;
}

u32 geo_mode(void) {
    if (g_cached.mode_read == 0) {
        g_cached.mode_read = 1;
        const u32 selection = g_reader->open() != 0 ? g_reader->field(GEO_F_MODE, 0) : 0;
        g_cached.mode = selection == 1 ? 2 : (selection == 0 && geo_zone_count() != 0 ? 1 : 0);
    }
    return g_cached.mode;
}

u32 geo_action_kind_of(u32 code) {
    static const u8 kKinds[22] = {0, 0, 0, 3, 4, 6, 7, 10, 11, 12, 0,
                                  0, 15, 14, 16, 19, 20, 8, 9, 21, 23, 22};
    if (code == 1 || code == 2 || code == 10) {
        evlog_record_input(GEO_EVLOG_CODE_UNSUPPORTED, SYS_HERE(), code, 0);
        return 0;
    }
    if (code == 11) {
        evlog_record_input(GEO_EVLOG_CODE_11, SYS_HERE(), code, 0);
        return 0;
    }
    return code < 22 ? kKinds[code] : 0;
}

void geo_load_start(GeoLoadDoneFn done) {
    geo_load_cancel();
    const u16 zones = geo_zone_count();
    const u16 vertices = g_reader->open() != 0 ? g_reader->record_count(GEO_F_VERTEX_COUNT) : 0;
    if (zones == 0 || vertices == 0) {
        return;
    }
    Loader *l = static_cast<Loader *>(mem_alloc(sizeof(Loader)));
    std::memset(static_cast<void *>(l), 0, sizeof *l);
    l->zone_count = zones;
    l->vertex_count = vertices;
    l->action_count = g_reader->record_count(GEO_F_ACTION_COUNT);
    l->default_slots = static_cast<u16>(g_reader->record_count(GEO_F_DEFAULT_COUNT) + 2);
    l->shapes = alloc_array<GeoZoneShape>(zones);
    l->ranges = alloc_array<GeoZoneRanges>(zones);
    l->actions = alloc_array<GeoAction>(l->action_count);
    for (u32 i = 0; i < l->action_count; ++i) {
        l->actions[i].zone = GEO_ZONE_NONE;
    }
    l->vertices = alloc_array<GeoVertex>(vertices);
    l->defaults = alloc_array<GeoAction>(l->default_slots);
    l->state = ST_ZONES_FIRST;
    l->done = done;
    g_loader = l;
    ++g_load_number;
    load_run(l);
}

u8 geo_load_running(void) { return g_loader != nullptr ? 1 : 0; }

void geo_load_cancel(void) {
    if (g_loader != nullptr) {
        loader_free(g_loader, true);
    }
}

void geo_zone_shapes_set(u16 zone_count, GeoZoneShape *shapes, u16 vertex_count,
                         GeoVertex *vertices) {
    geo_zone_shapes_free();
    g_held.shapes = shapes;
    g_held.vertices = vertices;
    g_held.t.zone_count = zone_count;
    g_held.t.shapes = shapes;
    g_held.t.vertex_count = vertex_count;
    g_held.t.vertices = vertices;
    geo_eval_tables_ready();
}

void geo_zone_shapes_free(void) {
    free_if(g_held.shapes);
    free_if(g_held.vertices);
    g_held.shapes = nullptr;
    g_held.vertices = nullptr;
    g_held.t.shapes = nullptr;
    g_held.t.vertices = nullptr;
    g_held.t.vertex_count = 0;
}

void geo_tables_set(u16 zone_count, GeoZoneRanges *ranges, GeoAction *actions, u16 action_count,
                    GeoAction *defaults, u16 default_count, u8 keep_default, u8 kind5,
                    u8 kind16, u8 indication) {
    geo_tables_free();
    g_held.ranges = ranges;
    g_held.actions = actions;
    g_held.defaults = defaults;
    GeoTables &t = g_held.t;
    t.zone_count = zone_count;
    t.ranges = ranges;
    t.actions = actions;
    t.action_count = action_count;
    t.defaults = defaults;
    t.default_count = default_count;
    t.keep_default = keep_default;
    t.kind5 = kind5;
    t.kind16 = kind16;
    t.indication = indication;
    if (indication != 0) {
        geo_indication_enable();
    }
}

void geo_tables_free(void) {
    free_if(g_held.ranges);
    free_if(g_held.actions);
    free_if(g_held.defaults);
    g_held.ranges = nullptr;
    g_held.actions = nullptr;
    g_held.defaults = nullptr;
    GeoTables &t = g_held.t;
    t.ranges = nullptr;
    t.actions = nullptr;
    t.action_count = 0;
    t.defaults = nullptr;
    t.default_count = 0;
    t.keep_default = t.kind5 = t.kind16 = t.indication = 0;
}

const GeoTables &geo_tables(void) { return g_held.t; }

void geo_set_times(u32 handshake_s, u32 request_s) {
    g_held.handshake_s = handshake_s;
    g_held.request_s = request_s;
}

u32 geo_hold_time_ms(void) { return g_held.handshake_s * 1000; }
u32 geo_request_hold_ms(void) { return g_held.request_s * 1000; }

void geo_load_set_page_observer_for_tests(GeoLoadPageFn observer) { g_page_observer = observer; }

void geo_tables_reset_for_tests(void) {
    g_loader = nullptr;
    g_page_observer = nullptr;
    g_held = Held{};
    g_cached = Cached{};
    g_reader = &kDatabase1;
}
