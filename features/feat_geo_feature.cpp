// features/feat_geo_feature.cpp
#include "features/feat_geo_feature.h"

#include <cstring>

#include "features/feat_geo.h"
#include "features/feat_geo_events.h"
#include "features/feat_geo_queue.h"
#include "features/feat_geo_tables.h"
#include "features/feat_power.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/nv_store.h"

namespace {

constexpr u16 kRecordMarker = 502;
constexpr s32 kDeadBand = 10;  // units of 1/600000 degree

struct Feature {
    // The persistent record as read (or last written) and as it stands now.
    u8 record_read;
    GeoRecord record;
    u8 stored[GEO_RECORD_BYTES];
    // Lifecycle.
    u8 started;
    u8 shutting_down;
    u8 tables_loaded;
    u16 trigger;
    u16 zone_count;
    // Position.
    u8 position_stored;
    GeoPosRecord longitude;
    GeoPosRecord latitude;
    GeoVertex point;
    u8 valid;
    u8 first_report_handled;
    u8 evaluating;
    u8 pending;
    u8 restored_present;
    GeoPosRecord restored_longitude;
    GeoPosRecord restored_latitude;
    u8 valid_applied;
    u32 evaluations;
};
Feature g_f;
GeoTriggerOps g_trigger{};
// The power-down hook is registered once per start of the radio.
u8 g_hook_tried;

struct Remembered {
    u16 zones[GEO_INSIDE_MAX];
    u32 n;
};
Remembered g_rem;

// ---- the record -------------------------------------------------------------------------------

void put_pos(u8 *at, const GeoPosRecord &r) {
    be16_put(at, r.degrees);
    be16_put(at + 2, r.minutes);
    be32_put(at + 4, r.fraction);
    be32_put(at + 8, r.hemisphere);
}

GeoPosRecord get_pos(const u8 *at) {
    return GeoPosRecord{be16_get(at), be16_get(at + 2), be32_get(at + 4), be32_get(at + 8)};
}

u32 float_bits(float f) {
    u32 v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

float bits_float(u32 v) {
    float f = 0;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

void record_read_once(void) {
    if (g_f.record_read != 0) {
        return;
    }
    g_f.record_read = 1;
    nv_read(GEO_NV_ITEM, g_f.stored, GEO_RECORD_BYTES);
    geo_record_decode(g_f.stored, &g_f.record);
}

// ---- positions and evaluations ----------------------------------------------------------------

void evaluate_last_call(void *);

void start_evaluation(void) {
    g_f.evaluating = 1;
    ++g_f.evaluations;
    geo_eval_start(&g_f.longitude, &g_f.latitude, g_f.point, 1, 0, nullptr, geo_eval_done);
}

void start_pending(void) {
    if (g_f.pending != 0) {
        g_f.pending = 0;
        msg_post_call(TASK_PERS, evaluate_last_call);
    }
}

void evaluate_last_call(void *) {
    if (g_f.started == 0 || g_f.shutting_down != 0 || g_f.position_stored == 0) {
        return;
    }
    if (g_f.evaluating != 0) {
        g_f.pending = 1;
        return;
    }
    start_evaluation();
}

void resume_call(void *) {
    geo_queue_clear_end_hook();
    g_f.evaluating = 0;
    start_pending();
}

void queue_drained(void) { msg_post_call(TASK_PERS, resume_call); }

// The target the radio services hold follows the position's validity.
void valid_changed(u8 v) {
    if (v == g_f.valid_applied) {
        return;
    }
    g_f.valid_applied = v;
    if (v != 0) {
        const GeoTargetRecord r = geo_requested_target_copy();
        geo_target_apply(&r, 1);
    } else {
        GeoTargetRecord empty{};
        empty.zone = GEO_ZONE_NONE;
        geo_target_apply(&empty, 1);
    }
}

void fix_call(void *payload) {
    GeoFix fix;
    std::memcpy(&fix, payload, sizeof fix);
    geo_on_fix(&fix);
}

// ---- start and stop ---------------------------------------------------------------------------

void save_call(void *payload) {
    FeatShutdownDone done;
    std::memcpy(&done, payload, sizeof done);
    geo_save(done);
}

void shutdown_hook(FeatShutdownDone done) {
    void *p = msg_alloc_call(TASK_PERS, save_call, sizeof done);
    std::memcpy(p, &done, sizeof done);
    msg_post(TASK_PERS);
}

void state_reset(void) {
    geo_eval_cancel();
    geo_load_cancel();
    geo_membership_reset();
    geo_tables_free();
    geo_events_clear();
    geo_queue_free();
    geo_targets_reset();
    geo_req_stop();
    geo_indication_reset();
    g_rem = Remembered{};
    g_f.tables_loaded = 0;
    g_f.position_stored = 0;
    g_f.valid = 0;
    g_f.first_report_handled = 0;
    g_f.evaluating = 0;
    g_f.pending = 0;
    g_f.restored_present = 0;
    g_f.valid_applied = 0;
}

void target_restore(u32 restore, u32 enable) {
    geo_targets_reset();
    const GeoRecord &r = g_f.record;
    if (r.target_kind < 1 || r.target_kind > 5 || enable == 0) {
        return;
    }
    const bool take = r.target_kind == 2 ? restore != 0 : (r.target_kind != 5 && restore == 0);
    if (!take) {
        return;
    }
    GeoTargetRecord t{};
    t.longitude = r.longitude;
    t.latitude = r.latitude;
    t.kind = r.target_kind;
    t.count = 1;
    t.ids[0] = r.target_first_id;
    t.zone = GEO_ZONE_NONE;
    geo_target_restore_current(&t);
    g_f.restored_longitude = r.longitude;
    g_f.restored_latitude = r.latitude;
    g_f.restored_present = 1;
}

void state_setup(u16 zones, u32 restore, u32 enable) {
    state_reset();
    geo_events_restore(g_f.record.events, g_f.record.event_count);
    g_f.zone_count = zones;
    u16 remembered[GEO_INSIDE_MAX];
    u32 n = 0;
    for (u32 i = 0; i < g_f.record.zone_count && i < GEO_INSIDE_MAX; ++i) {
        if (g_f.record.zones[i] < zones) {
            remembered[n++] = g_f.record.zones[i];
            geo_remember_zone(g_f.record.zones[i]);
        }
    }
    geo_inside_set(remembered, n);
    geo_queue_init();
    geo_list_reset();
    target_restore(restore, enable);
    geo_req_start();
    geo_indication_reset();
    geo_set_first_evaluation(1);
}

void loaded(void) {
    geo_target_notify();
    if (geo_mode() != 1) {
        return;
    }
    if (geo_movement_threshold_sq() != 0 && g_f.restored_present != 0) {
        geo_position_update(g_f.valid, &g_f.restored_longitude, &g_f.restored_latitude);
    }
    g_f.trigger = g_trigger.open != nullptr ? g_trigger.open() : 0;
    if (g_f.trigger == 0) {
        evlog_record(GEO_EVLOG_NO_TRIGGER, SYS_HERE(), 0, 0);
    }
    g_f.tables_loaded = 1;
}

}  // namespace

// ---- the record -------------------------------------------------------------------------------

void geo_record_encode(const GeoRecord *r, u8 *out) {
    std::memset(out, 0, GEO_RECORD_BYTES);
    be32_put(out, r->target_kind);
    be16_put(out + 4, r->target_first_id);
    be16_put(out + 6, r->target_kind != 0 ? kRecordMarker : 0);
    put_pos(out + 8, r->longitude);
    put_pos(out + 20, r->latitude);
    const u16 zones = static_cast<u16>(r->zone_count < GEO_INSIDE_MAX ? r->zone_count
                                                                      : GEO_INSIDE_MAX);
    for (u32 i = 0; i < zones; ++i) {
        be16_put(out + 32 + 2 * i, r->zones[i]);
    }
    be16_put(out + 72, zones);
    const u16 events = static_cast<u16>(r->event_count < GEO_EVENTS_MAX ? r->event_count
                                                                        : GEO_EVENTS_MAX);
    for (u32 i = 0; i < events; ++i) {
        u8 *e = out + 76 + 12 * i;
        be16_put(e, r->events[i].zone);
        be32_put(e + 4, float_bits(r->events[i].latitude));
        be32_put(e + 8, float_bits(r->events[i].longitude));
    }
    be16_put(out + 316, events);
}

void geo_record_decode(const u8 *in, GeoRecord *r) {
    *r = GeoRecord{};
    r->target_kind = be32_get(in);
    r->target_first_id = be16_get(in + 4);
    r->longitude = get_pos(in + 8);
    r->latitude = get_pos(in + 20);
    const u16 zones = be16_get(in + 72);
    r->zone_count = static_cast<u16>(zones < GEO_INSIDE_MAX ? zones : GEO_INSIDE_MAX);
    for (u32 i = 0; i < r->zone_count; ++i) {
        r->zones[i] = be16_get(in + 32 + 2 * i);
    }
    const u16 events = be16_get(in + 316);
    r->event_count = static_cast<u16>(events < GEO_EVENTS_MAX ? events : GEO_EVENTS_MAX);
    for (u32 i = 0; i < r->event_count; ++i) {
        const u8 *e = in + 76 + 12 * i;
        r->events[i].zone = be16_get(e);
        r->events[i].latitude = bits_float(be32_get(e + 4));
        r->events[i].longitude = bits_float(be32_get(e + 8));
        r->events[i].executed = 1;
    }
}

const GeoRecord &geo_record(void) {
    record_read_once();
    return g_f.record;
}

void geo_save(void (*done)(u32 result)) {
    g_f.shutting_down = 1;
    record_read_once();
    GeoRecord &r = g_f.record;
    r.event_count = static_cast<u16>(geo_events_export(r.events, GEO_EVENTS_MAX));
    r.zone_count = static_cast<u16>(geo_remembered_zones(r.zones, GEO_INSIDE_MAX));
    u8 image[GEO_RECORD_BYTES];
    geo_record_encode(&r, image);
    // Written only when it changed, which keeps the flash from a write at every power-down.
    if (std::memcmp(image, g_f.stored, GEO_RECORD_BYTES) != 0 && nv_begin()) {
        nv_write(GEO_NV_ITEM, image, GEO_RECORD_BYTES);
        nv_end(nullptr);
        std::memcpy(g_f.stored, image, GEO_RECORD_BYTES);
    }
    if (done != nullptr) {
        done(0);
    }
}

void geo_target_store(const GeoTargetRecord *target) {
    record_read_once();
    g_f.record.target_kind = target->kind;
    g_f.record.target_first_id = target->count != 0 ? target->ids[0] : 0;
    g_f.record.longitude = target->longitude;
    g_f.record.latitude = target->latitude;
}

// ---- remembered zones -------------------------------------------------------------------------

void geo_remember_zone(u16 zone) {
    for (u32 i = 0; i < g_rem.n; ++i) {
        if (g_rem.zones[i] == zone) {
            return;
        }
    }
    if (g_rem.n < GEO_INSIDE_MAX) {
        g_rem.zones[g_rem.n++] = zone;
    }
}

void geo_forget_zone(u16 zone) {
    for (u32 i = 0; i < g_rem.n; ++i) {
        if (g_rem.zones[i] == zone) {
            std::memmove(g_rem.zones + i, g_rem.zones + i + 1, (g_rem.n - i - 1) * sizeof(u16));
            --g_rem.n;
            return;
        }
    }
}

u32 geo_remembered_zones(u16 *out, u32 max) {
    const u32 n = g_rem.n < max ? g_rem.n : max;
    std::memcpy(out, g_rem.zones, n * sizeof(u16));
    return n;
}

void geo_remembered_clear(void) { g_rem = Remembered{}; }

// ---- lifecycle --------------------------------------------------------------------------------

void geo_set_trigger_ops(const GeoTriggerOps *ops) {
    g_trigger = ops != nullptr ? *ops : GeoTriggerOps{};
}

void geo_fix_post(const GeoFix *fix) {
    void *p = msg_alloc_call(TASK_PERS, fix_call, sizeof *fix);
    std::memcpy(p, fix, sizeof *fix);
    msg_post(TASK_PERS);
}

void geo_on_fix(const GeoFix *fix) {
    if ((fix->events & ~GEO_FIX_REFERENCE_ONLY) == 0 || g_f.trigger == 0 ||
        g_f.shutting_down != 0) {
        return;
    }
    geo_position_update(fix->valid, &fix->longitude, &fix->latitude);
}

void geo_feature_stop(void) {
    if (g_f.trigger != 0 && g_trigger.close != nullptr) {
        g_trigger.close(g_f.trigger);
    }
    g_f.trigger = 0;
    geo_zone_shapes_free();
    state_reset();
    g_f.started = 0;
}

void geo_feature_start(u32 restore, u32 value, u32 enable) {
    (void)value;  // passed through by the radio services' start; not read here
    geo_feature_stop();
    const u16 zones = geo_zone_count();
    if (zones == 0) {
        return;
    }
    if (g_hook_tried == 0) {
        g_hook_tried = 1;
        if (feat_add_shutdown_hook(shutdown_hook) == 0) {
            g_f.shutting_down = 1;  // the record could never be saved: no evaluations at all
        }
    }
    record_read_once();
    geo_zone_shapes_free();
    state_setup(zones, restore, enable);
    g_f.started = 1;
    geo_load_start(loaded);
}

void geo_position_update(u8 valid, const GeoPosRecord *longitude,
                         const GeoPosRecord *latitude) {
    if (valid == 0) {
        if (g_f.valid == 0 && g_f.first_report_handled != 0) {
            return;
        }
        valid_changed(0);
        g_f.valid = 0;
        geo_indication_valid(0);
        if (g_f.first_report_handled != 0) {
            return;
        }
        g_f.first_report_handled = 1;
    } else if (g_f.valid == 0 || g_f.first_report_handled == 0) {
        valid_changed(1);
        g_f.valid = 1;
        g_f.first_report_handled = 1;
        geo_indication_valid(1);
    }
    const GeoVertex p = geo_point_of(longitude, latitude);
    if (g_f.position_stored != 0) {
        const s64 dx = s64{p.x} - g_f.point.x;
        const s64 dy = s64{p.y} - g_f.point.y;
        if (dx >= -kDeadBand && dx <= kDeadBand && dy >= -kDeadBand && dy <= kDeadBand) {
            return;
        }
    }
    g_f.point = p;
    g_f.longitude = *longitude;
    g_f.latitude = *latitude;
    g_f.position_stored = 1;
    if (g_f.evaluating != 0) {
        g_f.pending = 1;
        return;
    }
    start_evaluation();
}

void geo_eval_cycle_done(void) {
    if (geo_queue_is_empty() == 0) {
        geo_queue_set_end_hook(queue_drained);
        return;
    }
    g_f.evaluating = 0;
    start_pending();
}

u8 geo_shutting_down(void) { return g_f.shutting_down; }
u8 geo_position_valid(void) { return geo_mode() == 1 ? g_f.valid : 0; }
u8 geo_position_valid_raw(void) { return g_f.valid; }
u8 geo_target_mode(void) { return geo_tables().kind5; }

u32 geo_evaluations_for_tests(void) { return g_f.evaluations; }

void geo_record_load_for_tests(const u8 *image) {
    std::memcpy(g_f.stored, image, GEO_RECORD_BYTES);
    geo_record_decode(image, &g_f.record);
    g_f.record_read = 1;
}

void geo_feature_reset_for_tests(void) {
    g_f = Feature{};
    g_rem = Remembered{};
    g_trigger = GeoTriggerOps{};
}
