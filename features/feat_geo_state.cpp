// features/feat_geo_state.cpp
#include "features/feat_geo_state.h"

#include <cstring>

#include "features/feat_geo_feature.h"
#include "features/feat_geo_tables.h"
#include "features/feat_lines.h"
#include "features/feat_pers.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

GeoStateOps g_ops{};

// ---- the zone state ---------------------------------------------------------------------------

enum : u32 { STEP_NEW = 0, STEP_SET = 1, STEP_CLEARED = 2, STEP_EXPIRED = 3 };

struct Zone {
    u8 initialized;
    u8 reports;
    u8 hold;
    u32 step;
    u32 period_ms;
    Timer *timer;
    u8 timer_running;
    u32 result_kind;  // the last geofence result's kind
    u8 result_byte;
    u8 reported;
    GeoZoneRecord record;
};
Zone g_z;

// ---- the switch -------------------------------------------------------------------------------

struct Switch {
    u8 enabled;
    u8 initialized;
    u8 started;
    u8 on;
    u8 paused;
    u32 period_ms;
    u32 level;
    u32 input_state;  // 1 off, 2 on
    u8 external;
    Timer *timer;
};
Switch g_s;

u32 cfg(u32 id) { return geo_config().open() != 0 ? geo_config().field(id, 0) : 0; }

void send(MessageId id, u32 length, const u8 *body, u32 body_at, u32 body_bytes) {
    u8 *m = static_cast<u8 *>(mem_alloc(length));
    std::memset(m, 0, length);
    const TaskMessage head{static_cast<u16>(length), id, MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + body_at, body, body_bytes);
    msg_send(TASK_PERS, id, reinterpret_cast<TaskMessage *>(m));
}

void send_state(void) {
    u8 b[48] = {};
    std::memcpy(b, &g_z.record.kind, 4);
    b[4] = g_z.result_byte;
    b[5] = g_z.record.count;
    std::memcpy(b + 6, g_z.record.values, sizeof g_z.record.values);
    send(GEO_MSG_ZONE_STATE, 56, b, GEO_STATE_AT_KIND, 46);
    g_z.reported = 1;
}

// NV items 57 and 15 are written on a change, at most once a minute; a change inside the minute
// is held and goes to flash with the next write or at power-down (the deferred writers' flush).
u8 g_zone_held[GEO_ZONE_RECORD_BYTES];
u8 g_switch_held[1];
NvSpacedItem g_zone_nv{GEO_ZONE_NV_ITEM, GEO_ZONE_RECORD_BYTES, g_zone_held, TASK_PERS};
NvSpacedItem g_switch_nv{GEO_SWITCH_NV_ITEM, 1, g_switch_held, TASK_PERS};
bool g_flush_registered;

void spaced_flush_all(void) {
    nvdefer_spaced_flush(&g_zone_nv);
    nvdefer_spaced_flush(&g_switch_nv);
}

void spaced_write(NvSpacedItem &s, const u8 *value) {
    if (!g_flush_registered) {
        g_flush_registered = true;
        nvdefer_register(spaced_flush_all);
    }
    nvdefer_spaced_write(&s, value);
}

void save_zone(void) {
    u8 image[GEO_ZONE_RECORD_BYTES];
    geo_zone_record_encode(&g_z.record, image);
    spaced_write(g_zone_nv, image);
}

void zone_timer_call(void *) { geo_zone_expired(); }
void zone_timer_alarm(void) { msg_post_call(TASK_PERS, zone_timer_call); }

void zone_timer_start(void) {
    if (g_z.period_ms == 0) {
        return;
    }
    if (tmr_is_valid(g_z.timer) == 0) {
        g_z.timer = tmr_create_callback(zone_timer_alarm);
    }
    tmr_start(g_z.timer, g_z.period_ms);
    g_z.timer_running = 1;
}

void zone_timer_stop(void) {
    if (g_z.timer_running != 0 && tmr_is_valid(g_z.timer) != 0) {
        tmr_stop(g_z.timer);
    }
    g_z.timer_running = 0;
}

u8 position_ok(void) {
    return geo_position_valid() != 0 || (geo_mode() == 2 && g_z.result_kind != 0) ? 1 : 0;
}

void zone_timer_check(void) {
    if (position_ok() == 0) {
        return;
    }
    if (g_z.hold != 0 && g_z.result_kind == 0) {
        zone_timer_start();
    } else if (g_z.timer_running != 0) {
        zone_timer_stop();
    }
}

void target_call(void *payload) {
    GeoSelectionRecord s;
    std::memcpy(&s, payload, sizeof s);
    geo_zone_on_target(&s);
}

void target_callback(const GeoSelectionRecord *s) {
    void *p = msg_alloc_call(TASK_PERS, target_call, sizeof *s);
    std::memcpy(p, s, sizeof *s);
    msg_post(TASK_PERS);
}

void save_switch(void) { spaced_write(g_switch_nv, &g_s.on); }

void progress(void) {
    if (g_ops.start_mode_1_or_2 != nullptr && g_ops.start_mode_1_or_2() != 0 &&
        g_ops.progress_report != nullptr) {
        g_ops.progress_report(45, g_s.on, -1);
    }
}

void switch_timer_call(void *) { geo_switch_expired(); }
void switch_timer_alarm(void) { msg_post_call(TASK_PERS, switch_timer_call); }

void switch_timer_start(void) {
    if (g_s.period_ms == 0 || g_s.on != 0 || g_s.paused != 0) {
        return;
    }
    if (tmr_is_valid(g_s.timer) == 0) {
        g_s.timer = tmr_create_callback(switch_timer_alarm);
    }
    tmr_start(g_s.timer, g_s.period_ms);
}

void input_call(void *payload) {
    u16 v[2];
    std::memcpy(v, payload, sizeof v);
    geo_switch_input(static_cast<u8>(v[0]), v[1]);
}

}  // namespace

// ---- the zone record --------------------------------------------------------------------------

void geo_zone_record_encode(const GeoZoneRecord *r, u8 *out) {
    std::memset(out, 0, GEO_ZONE_RECORD_BYTES);
    be32_put(out, r->kind);
    const u8 count = r->count < GEO_ZONE_VALUES ? r->count : static_cast<u8>(GEO_ZONE_VALUES);
    out[4] = count;
    for (u32 i = 0; i < GEO_ZONE_VALUES; ++i) {
        be16_put(out + 6 + 2 * i, r->values[i]);
    }
}

void geo_zone_record_decode(const u8 *in, GeoZoneRecord *r) {
    *r = GeoZoneRecord{};
    const u32 kind = be32_get(in);
    r->kind = kind <= 8 ? kind : 0;  // a kind no zone has is no zone
    r->count = in[4] < GEO_ZONE_VALUES ? in[4] : static_cast<u8>(GEO_ZONE_VALUES);
    for (u32 i = 0; i < GEO_ZONE_VALUES; ++i) {
        r->values[i] = be16_get(in + 6 + 2 * i);
    }
}

void geo_state_set_ops(const GeoStateOps *ops) { g_ops = ops != nullptr ? *ops : GeoStateOps{}; }

// ---- the zone state ---------------------------------------------------------------------------

void geo_zone_init(u8 reports) {
    if (tmr_is_valid(g_z.timer) != 0) {
        tmr_stop(g_z.timer);
    }
    Timer *timer = g_z.timer;
    g_z = Zone{};
    g_z.timer = timer;
    u8 image[GEO_ZONE_RECORD_BYTES];
    (void)nvdefer_spaced_read(&g_zone_nv, image);
    geo_zone_record_decode(image, &g_z.record);
    g_z.reports = reports;
    g_z.period_ms = (cfg(GEO_F_ZONE_HOLD) & 0xFFFF) * 1000;
    g_z.hold = (cfg(GEO_F_MODE) & 0xFF) == 1 && reports != 0 ? 1 : 0;
    geo_zone_post_report(0);
    g_z.initialized = 1;
}

void geo_zone_start(void) {
    if (g_z.initialized == 0) {
        evlog_record(GEO_EVLOG_ZONE_NOT_READY, SYS_HERE(), 0, 0);
        return;
    }
    if ((cfg(GEO_F_MODE) & 0xFF) == 1) {
        send_state();
    }
    geo_target_set_callback_now(target_callback);
    geo_zone_post_report(1);
    zone_timer_start();
}

void geo_zone_on_target(const GeoSelectionRecord *s) {
    static const u8 kKinds[5] = {7, 6, 2, 3, 5};
    const u32 kind = s->kind_code < 5 ? kKinds[s->kind_code] : 0;
    g_z.result_kind = kind;
    g_z.result_byte = s->target_mode;
    const bool with_values = s->kind_code >= 2 && s->kind_code <= 4;
    const u32 count = s->count < GEO_ZONE_VALUES ? s->count : GEO_ZONE_VALUES;
    if (g_z.reported == 0) {
        send_state();
    }
    geo_zone_set(kind, with_values ? count : 0, with_values ? s->ids : nullptr);
}

void geo_zone_on_single(u32 code, u16 value) {
    const u32 kind = code == 0 ? 1 : code == 1 ? 4 : 0;
    g_z.result_kind = kind;
    geo_zone_set(kind, 1, &value);
}

void geo_zone_set(u32 kind, u32 count, const u16 *values) {
    count = count < GEO_ZONE_VALUES ? count : GEO_ZONE_VALUES;
    GeoZoneRecord &r = g_z.record;
    if (kind != 0 && kind == r.kind && g_z.step == STEP_SET && count == r.count &&
        (count == 0 || values == nullptr ||
         std::memcmp(values, r.values, count * sizeof(u16)) == 0)) {
        zone_timer_check();
        return;
    }
    if (kind == 0) {
        if (g_z.step == STEP_NEW || g_z.step == STEP_SET) {
            zone_timer_start();
            g_z.step = STEP_CLEARED;
        }
        return;
    }
    if (g_z.step == STEP_EXPIRED) {
        if (position_ok() == 0) {
            return;
        }
        geo_switch_timer_ensure();
    }
    g_z.step = STEP_SET;
    zone_timer_check();
    r.kind = kind;
    r.count = static_cast<u8>(count);
    std::memset(r.values, 0, sizeof r.values);
    if (values != nullptr) {
        std::memcpy(r.values, values, count * sizeof(u16));
    }
    geo_switch_set_level(kind <= 5 || kind == 8 ? 2 : 1);
    save_zone();
    geo_zone_post_report(2);
    send_state();
}

void geo_zone_post_report(u32 reason) {
    if (g_z.reports == 0 || g_z.record.kind == 0) {
        return;
    }
    u8 b[52] = {};
    std::memcpy(b, &reason, 4);
    std::memcpy(b + 4, &g_z.record.kind, 4);
    b[8] = geo_switch_is_on();
    b[9] = g_z.record.count;
    std::memcpy(b + 10, g_z.record.values, sizeof g_z.record.values);
    send(GEO_MSG_ZONE_REPORT, 60, b, GEO_REPORT_AT_REASON, 50);
}

void geo_zone_expired(void) {
    g_z.timer_running = 0;
    g_z.step = STEP_EXPIRED;
    g_z.result_kind = 0;
    g_z.record.kind = 8;
    geo_zone_post_report(2);
    g_z.record = GeoZoneRecord{};
    g_z.record.values[0] = 0xFFFF;
    send_state();
}

u8 geo_zone_not_expired(void) { return g_z.step != STEP_EXPIRED ? 1 : 0; }

const GeoZoneRecord &geo_zone_state(void) { return g_z.record; }

u16 bits_reverse_bytes16(u16 v) {
    u16 out = 0;
    for (u32 bit = 0; bit < 8; ++bit) {
        if ((v >> bit) & 1) {
            out = static_cast<u16>(out | (1u << (7 - bit)));
        }
        if ((v >> (8 + bit)) & 1) {
            out = static_cast<u16>(out | (1u << (15 - bit)));
        }
    }
    return out;
}

// ---- the switch -------------------------------------------------------------------------------

void geo_switch_init(void) {
    g_s.started = 0;
    g_s.initialized = 0;
    g_s.enabled = cfg(GEO_F_SWITCH_ENABLED) != 0 ? 1 : 0;
    g_s.period_ms = 0;
    if (g_s.enabled != 0) {
        g_s.level = 2;
        g_s.period_ms = (cfg(GEO_F_SWITCH_PERIOD) & 0xFFFF) * 1000;
        u8 on = 1;
        g_s.on = nvdefer_spaced_read(&g_switch_nv, &on) != 0 ? (on != 0 ? 1 : 0) : 1;
    }
    geo_zone_init(g_s.enabled);
    g_s.initialized = 1;
}

void geo_switch_start(void) {
    if (g_s.initialized == 0) {
        return;
    }
    if (g_s.enabled != 0) {
        if (!(g_s.on != 0 && g_s.external != 0)) {
            if (g_s.input_state == 1) {
                g_s.on = 0;
            } else if (g_s.external == 0) {
                g_s.on = g_s.on != 0 || g_s.period_ms != 0 ? 1 : 0;
            }
            save_switch();
        }
        if (g_s.on == 0) {
            switch_timer_start();
        }
        feat_post_ui_event(20, 1u - g_s.on, 0, 0);
        progress();
    }
    geo_zone_start();
    g_s.started = 1;
}

void geo_switch_set(u8 on, u8 flag) {
    g_s.on = on != 0 ? 1 : 0;
    save_switch();
    feat_post_ui_event(20, 1u - g_s.on, 0, flag);
    progress();
    geo_zone_post_report(2);
}

void feat_timer_feature_event(u32 e) {
    if (g_s.enabled == 0) {
        return;
    }
    if ((g_s.on != 0 && (e != 0 || g_s.level == 2)) || (g_s.on == 0 && e == 2)) {
        geo_switch_set(0, 0);
        if (e == 2) {
            g_s.paused = 1;
            if (tmr_is_valid(g_s.timer) != 0) {
                tmr_stop(g_s.timer);
            }
        } else {
            switch_timer_start();
        }
    }
}

void feat_timer_feature_init(void) { geo_switch_init(); }

void geo_switch_resume(u8 a) {
    if (g_s.enabled == 0 || (g_s.paused != 0 && a != 1)) {
        return;
    }
    g_s.paused = 0;
    geo_switch_set(1, a != 1 ? 1 : 0);
}

void geo_switch_input(u8 request, u16 value) {
    g_s.input_state = request != 0 ? 2 : 1;
    const u8 on = request != 0 ? 1 : 0;
    if (g_s.started == 0 || g_s.enabled == 0 || on == g_s.on) {
        return;
    }
    geo_switch_set(on, 1);
    if (on == 0 && value != 0xFFFF) {
        u8 b[2];
        std::memcpy(b, &value, 2);
        send(GEO_MSG_SWITCH_OFF, 12, b, 8, 2);
    }
}

void geo_switch_post_input(u16 request, u16 value) {
    void *p = msg_alloc_call(TASK_PERS, input_call, 4);
    const u16 v[2] = {request, value};
    std::memcpy(p, v, sizeof v);
    msg_post(TASK_PERS);
}

void geo_switch_activity(const TaskMessage *message) {
    u32 word = 1;
    if (message->length >= 16) {
        std::memcpy(&word, reinterpret_cast<const u8 *>(message) + 12, 4);
    }
    if (word == 0 && g_s.enabled != 0 && g_s.on == 0 && g_s.paused == 0 &&
        tmr_is_valid(g_s.timer) != 0 && tmr_is_running(g_s.timer) != 0) {
        tmr_start(g_s.timer, g_s.period_ms);
    }
}

void geo_switch_expired(void) {
    if (g_s.timer != nullptr) {
        tmr_delete(&g_s.timer);
    }
    if (g_s.on == 0 && g_s.input_state != 1 && geo_zone_not_expired() != 0) {
        geo_switch_set(1, 1);
    }
}

void geo_switch_timer_ensure(void) {
    if (g_s.period_ms != 0 && g_s.timer == nullptr) {
        msg_post_call(TASK_PERS, switch_timer_call);
    }
}

u8 geo_switch_is_on(void) { return g_s.on; }
u8 geo_switch_is_paused(void) { return g_s.paused; }
u8 geo_switch_enabled(void) { return g_s.enabled; }
void geo_switch_set_external(u8 flag) { g_s.external = flag; }
void geo_switch_set_level(u32 level) { g_s.level = level; }

u32 geo_state_pending_writes_for_tests(void) {
    return (g_zone_nv.pending ? 1u : 0u) + (g_switch_nv.pending ? 1u : 0u);
}

void geo_state_reset_for_tests(void) {
    g_zone_nv.pending = g_zone_nv.written = false;
    g_switch_nv.pending = g_switch_nv.written = false;
    g_flush_registered = false;
    g_z = Zone{};
    g_s = Switch{};
    g_ops = GeoStateOps{};
}

// A programmed action restarts the timer feature: when it is enabled, it starts again as at
// start-up.
void feat_timer_feature_restart(u32) {
    if (g_s.enabled != 0) {
        geo_switch_start();
    }
}
