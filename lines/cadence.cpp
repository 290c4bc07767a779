// lines/cadence.cpp: the alert cadences on output functions 25 and 29, and the line module's
// notifications to the PERS task.
#include "lines/cadence.h"

#include "board/ioline.h"
#include "lines/ioline_clients.h"
#include "lines/ioline_func.h"
#include "lines/ioline_msg.h"
#include "lines/ioline_out.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u16 CADENCE_MAGIC = 0x5A79;
constexpr u32 PATTERNS = 10;
constexpr u32 CADENCE_POOL = 4;  // the two alert cadences, and room for two more

enum : u32 { MODE_IDLE = 0, MODE_WAITING = 1, MODE_RUNNING = 2 };
enum : u32 { PHASE_OFF = 0, PHASE_ON = 1, PHASE_GAP = 2, PHASE_PAUSE = 3 };

}  // namespace

struct AlertCadence {
    u16 magic;
    Timer *mode_timer;
    Timer *phase_timer;
    u32 mode;
    u32 phase;
    u32 output;
    CadenceDoneFn done;
    u32 delay_ms;
    u32 duration_ms;
    u16 on_ms;
    u16 off_ms;
    u16 repeats;
    u16 repeats_left;
    u16 pause_ms;
    u16 priority;
    u8 stop_on_input;
};

namespace {

AlertCadence g_store[CADENCE_POOL];
u32 g_store_used = 0;
AlertCadence *g_side[2] = {nullptr, nullptr};
u8 g_enabled = 0;
bool g_cond_a = false;
bool g_cond_b = false;

bool valid(AlertCadence *c, s32 line) {
    if (c == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (c->magic != CADENCE_MAGIC) {
        evlog_record(line, SYS_HERE(), c->magic, 0);
        return false;
    }
    return true;
}

u32 index_of(const AlertCadence *c) { return static_cast<u32>(c - g_store); }

void set_phase(AlertCadence *c, u32 phase) {
    if (!valid(c, CADENCE_EVLOG_PHASE)) {
        return;
    }
    switch (phase) {
    case PHASE_OFF:
        tmr_stop(c->phase_timer);
        ioline_output_set(c->output, 0);
        break;
    case PHASE_ON:
        tmr_start(c->phase_timer, c->on_ms);
        ioline_output_set(c->output, 1);
        break;
    case PHASE_GAP:
        tmr_start(c->phase_timer, c->off_ms);
        ioline_output_set(c->output, 0);
        break;
    case PHASE_PAUSE:
        tmr_start(c->phase_timer, c->pause_ms);
        break;
    default:
        return;
    }
    c->phase = phase;
}

void set_mode(AlertCadence *c, u32 mode, u32 time_ms) {
    if (!valid(c, CADENCE_EVLOG_SET_MODE)) {
        return;
    }
    switch (mode) {
    case MODE_WAITING:
        tmr_start(c->mode_timer, time_ms);
        c->mode = MODE_WAITING;
        break;
    case MODE_RUNNING:
        if (c->duration_ms != 0) {
            tmr_start(c->mode_timer, c->duration_ms);
        } else {
            tmr_stop(c->mode_timer);
        }
        c->mode = MODE_RUNNING;
        c->repeats_left = c->repeats;
        set_phase(c, PHASE_ON);
        break;
    default:
        tmr_stop(c->mode_timer);
        set_phase(c, PHASE_OFF);
        c->mode = MODE_IDLE;
        break;
    }
}

void phase_expiry_call(void *payload) {
    AlertCadence *c = &g_store[*static_cast<u8 *>(payload)];
    if (!valid(c, CADENCE_EVLOG_REPEATS)) {
        return;
    }
    switch (c->phase) {
    case PHASE_ON:
        if (c->off_ms != 0) {
            set_phase(c, PHASE_GAP);
        }
        break;
    case PHASE_GAP:
        // A pattern of 0 repeats flashes once per pause: the count stops at 0, never wraps.
        if (c->repeats_left != 0) {
            --c->repeats_left;
        }
        if (c->repeats_left == 0) {
            set_phase(c, PHASE_PAUSE);
        } else {
            set_phase(c, PHASE_ON);
        }
        break;
    case PHASE_PAUSE:
        c->repeats_left = c->repeats;
        set_phase(c, PHASE_ON);
        break;
    case PHASE_OFF:
        break;
    default:
        evlog_record(CADENCE_EVLOG_PHASE, SYS_HERE(), c->phase, 0);
        break;
    }
}

void mode_expiry_call(void *payload) {
    AlertCadence *c = &g_store[*static_cast<u8 *>(payload)];
    if (!valid(c, CADENCE_EVLOG_MODE_EXPIRY)) {
        return;
    }
    if (c->mode == MODE_WAITING) {
        if (c->stop_on_input != 0 && ioline_func2_active()) {
            set_mode(c, MODE_IDLE, 0);
            c->done(c);
        } else {
            set_mode(c, MODE_RUNNING, 0);
        }
    } else if (c->mode == MODE_RUNNING) {
        set_mode(c, MODE_IDLE, 0);
        c->done(c);
    }
}

void post_expiry(MsgCallFn fn, uintptr_t index) {
    u8 *p = static_cast<u8 *>(msg_alloc_call(TASK_PERS, fn, 1));
    *p = static_cast<u8>(index);
    msg_post(TASK_PERS);
}
void phase_timer_fn(uintptr_t *arg) { post_expiry(phase_expiry_call, *arg); }
void mode_timer_fn(uintptr_t *arg) { post_expiry(mode_expiry_call, *arg); }

u32 cfg_u32(u32 record, u32 field, u16 instance) {
    return db_read_field(nullptr, db_field_id(1, record, field), instance, 0, 32, false, false);
}
bool has_record(u32 record) { return db_record_count(nullptr, db_field_id(1, record, 0xFF)) > 0; }

// Start delay and run duration of a side from record 0x34.
void side_times(u32 side, u32 *delay_ms, u32 *duration_ms) {
    *delay_ms = 500;
    *duration_ms = 1000;
    if (!db_is_open(1)) {
        return;
    }
    const u16 count = db_record_count(nullptr, db_field_id(1, 0x34, 0xFF));
    for (u16 i = 0; i < count; ++i) {
        if (cfg_u32(0x34, 0x00, i) == side) {
            *delay_ms = cfg_u32(0x34, 0x01, i) * 1000 + 500;
            *duration_ms = cfg_u32(0x34, 0x02, i) * 1000;
            return;
        }
    }
}

struct Pattern {
    u16 on_ms;
    u16 off_ms;
    u16 repeats;
    u16 pause_ms;
    u16 id;
};

u32 pattern_id(u32 k, u16 network, u32 side) {
    if (k == 1) {
        return cfg_u32(0x15, side == 0 ? 0x63 : 0x64, network);
    }
    if (k == 2) {
        return cfg_u32(0x15, side == 0 ? 0x65 : 0x66, network);
    }
    if (k >= 14 && k <= 16) {
        return 1;
    }
    static constexpr u8 kField[16] = {0x31, 0x2E, 0x30, 0x2E, 0x2C, 0x2C, 0x2C, 0x2C,
                                      0x2D, 0x2F, 0x2C, 0x2C, 0x2C, 0x2C, 0x2C, 0x31};
    const u32 field = k >= 3 && k <= 18 ? kField[k - 3] : 0x2C;
    const u16 element = static_cast<u16>(cfg_u32(0x15, field, network));
    if (element >= db_record_count(nullptr, db_field_id(1, 0x33, 0xFF))) {
        return 0;
    }
    return cfg_u32(0x33, side == 0 ? 0x02 : 0x03, element);
}

bool find_pattern(u32 k, u16 network, u32 side, Pattern *out) {
    if (!db_is_open(1)) {
        fatal(0, 0, SYS_HERE());
    }
    if (k != 14 && k != 15 && k != 16 &&
        (!has_record(0x15) || network >= db_record_count(nullptr, db_field_id(1, 0x15, 0xFF)))) {
        return false;
    }
    const u32 id = pattern_id(k, network, side);
    if (id == 0) {
        return false;
    }
    bool found = false;
    const u16 count = db_record_count(nullptr, db_field_id(1, 0x47, 0xFF));
    for (u16 i = 0; i < count && i < PATTERNS; ++i) {
        if (cfg_u32(0x47, 0x00, i) != side || cfg_u32(0x47, 0x01, i) != id) {
            continue;
        }
        out->on_ms = static_cast<u16>(cfg_u32(0x47, 0x02, i) * 10);
        out->off_ms = static_cast<u16>(cfg_u32(0x47, 0x03, i) * 10);
        out->repeats = static_cast<u16>(cfg_u32(0x47, 0x04, i));
        out->pause_ms = static_cast<u16>(cfg_u32(0x47, 0x05, i) * 10);
        out->id = static_cast<u16>(id);
        found = true;
    }
    return found;
}

u32 start_delay(u32 k, u32 l, const AlertCadence *self, const AlertCadence *other) {
    if (k >= 14 && k <= 16 && l == 2) {
        return self->delay_ms > other->delay_ms ? 500 + (self->delay_ms - other->delay_ms) : 500;
    }
    return self->delay_ms;
}

void start_kind(u32 k, u32 l, u16 network) {
    g_cond_a = false;
    g_cond_b = false;
    u32 started = 0;
    for (u32 side = 0; side < 2; ++side) {
        if ((side == 0 && k == 15) || (side == 1 && k == 14)) {
            continue;
        }
        Pattern p{};
        if (!find_pattern(k, network, side, &p)) {
            continue;
        }
        started |= cadence_start(g_side[side], p.on_ms, p.off_ms, p.repeats, p.pause_ms, p.id,
                                 start_delay(k, l, g_side[side], g_side[side ^ 1u]));
    }
    if (started != 0) {
        ioline_clients().report_alert();
    }
}

void watch_stop_conditions(const TaskMessage *m) {
    bool stop = false;
    if (m->id == 0x1C0F) {
        const u32 a = ioline_msg_u32(m, 12);
        const u32 b = ioline_msg_u32(m, 16);
        if (a == 0 || a == 4 || a == 7) {
            stop = true;
        } else if (a == 1) {
            if (b == 8) {
                stop = true;
            } else if (b == 27 || b == 5) {
                g_cond_a = true;
            }
        } else if (a == 2) {
            g_cond_a = true;
        } else if (a == 6 && b != 34) {
            stop = true;
        }
    } else if (m->id == 0x1C49 && ioline_msg_u32(m, 16) == 16) {
        stop = true;
    } else if (m->id == 0x1C04) {
        g_cond_b = true;
    }
    if (stop || (g_cond_a && g_cond_b)) {
        cadence_stop_all();
    }
}

void store_setting(u8 value) {
    if (db_is_open(1)) {
        cfg_nv_item_82_set(value);
    }
}

}  // namespace

// ---- cadence objects -------------------------------------------------------------------------

AlertCadence *cadence_create(u32 output_function, u32 delay_ms, u32 duration_ms, u8 stop_on_input,
                             CadenceDoneFn done) {
    if (g_store_used >= CADENCE_POOL) {
        fatal(0, 0, SYS_HERE());
    }
    AlertCadence *c = &g_store[g_store_used++];
    *c = {};
    c->magic = CADENCE_MAGIC;
    c->mode_timer = tmr_create_callback_arg(mode_timer_fn, index_of(c));
    c->phase_timer = tmr_create_callback_arg(phase_timer_fn, index_of(c));
    c->output = output_function;
    c->done = done;
    c->delay_ms = delay_ms;
    c->duration_ms = duration_ms;
    c->stop_on_input = stop_on_input;
    return c;
}

u32 cadence_start(AlertCadence *c, u16 on_ms, u16 off_ms, u16 repeats, u16 pause_ms, u16 priority,
                  u32 delay_ms) {
    if (c == nullptr) {
        evlog_record(CADENCE_EVLOG_START_NULL, SYS_HERE(), 0, 0);
        return 0;
    }
    if (c->magic != CADENCE_MAGIC) {
        evlog_record(CADENCE_EVLOG_MAGIC, SYS_HERE(), c->magic, 0);
        return 0;
    }
    if (c->mode != MODE_IDLE && c->priority < priority) {
        return 0;
    }
    tmr_stop(c->mode_timer);
    tmr_stop(c->phase_timer);
    if (repeats == 0) {
        evlog_record(CADENCE_EVLOG_REPEATS, SYS_HERE(), c->output, priority);
    }
    c->on_ms = on_ms;
    c->off_ms = off_ms;
    c->repeats = repeats;
    c->pause_ms = pause_ms;
    c->priority = priority;
    if (delay_ms != 0) {
        set_mode(c, MODE_WAITING, delay_ms);
        return 1;
    }
    if (c->stop_on_input != 0 && ioline_func2_active()) {
        set_mode(c, MODE_IDLE, 0);
        c->done(c);
    } else {
        set_mode(c, MODE_RUNNING, 0);
    }
    return c->duration_ms == 0 || c->duration_ms > 1000 ? 1 : 0;
}

void cadence_stop(AlertCadence *c) {
    if (!valid(c, CADENCE_EVLOG_STOP)) {
        return;
    }
    tmr_stop(c->phase_timer);
    set_mode(c, MODE_IDLE, 0);
}

u32 cadence_is_active(AlertCadence *c) {
    if (!valid(c, CADENCE_EVLOG_IS_ACTIVE)) {
        return 0;
    }
    return c->mode != MODE_IDLE ? 1 : 0;
}

void cadence_finished(AlertCadence *c) {
    (void)c;
    if (cadence_none_active() == 1) {
        cadence_stop_all();
        cadence_post_done();
    }
}

// ---- the module ------------------------------------------------------------------------------

void cadence_init(void) {
    if (g_side[0] != nullptr || g_side[1] != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const u8 stop = db_is_open(1) && cfg_u32(0x22, 0x16, 0) != 0 ? 1 : 0;
    static constexpr u32 kOutput[2] = {25, 29};
    for (u32 side = 0; side < 2; ++side) {
        u32 delay_ms = 0;
        u32 duration_ms = 0;
        side_times(side, &delay_ms, &duration_ms);
        g_side[side] = cadence_create(kOutput[side], delay_ms, duration_ms, stop, cadence_finished);
    }
    g_enabled = 0;
}

// Before cadence_init (the start's last step) neither side exists: none runs and nothing is to
// stop, whatever a control head's toggle or the line module asks meanwhile.
u32 cadence_none_active(void) {
    for (AlertCadence *c : g_side) {
        if (c != nullptr && cadence_is_active(c) != 0) {
            return 0;
        }
    }
    return 1;
}

void cadence_stop_all(void) {
    for (AlertCadence *c : g_side) {
        if (c != nullptr) {
            cadence_stop(c);
        }
    }
}

u32 cadence_disabled(void) { return g_enabled == 0 ? 1 : 0; }

void cadence_enable(u32 value) {
    g_enabled = 1;
    ioline_clients().post_ui_event(0, 0, 0, static_cast<u8>(value));
    store_setting(1);
}

void cadence_disable(void) {
    g_enabled = 0;
    cadence_stop_all();
    ioline_clients().post_ui_event(0, 1, 0, 1);
    store_setting(0);
}

void cadence_input2_changed(u32 level) {
    if (level == 0) {
        return;
    }
    for (AlertCadence *c : g_side) {
        if (c == nullptr || c->magic != CADENCE_MAGIC) {
            evlog_record(CADENCE_EVLOG_STOP_ON_INPUT, SYS_HERE(), 0, 0);
            continue;
        }
        if (c->stop_on_input != 0 && c->mode != MODE_IDLE) {
            cadence_stop(c);
            c->done(c);
        }
    }
}

void cadence_handle_message(TaskMessage *message) {
    const TaskMessage *m = message;
    if (g_side[0] == nullptr) {
        return;  // before cadence_init
    }
    switch (m->id) {
    case CADENCE_MSG_TOGGLE:
        if (g_enabled != 0) {
            cadence_disable();
        } else {
            cadence_enable(1);
        }
        return;
    case CADENCE_MSG_START:
        if (g_enabled != 0) {
            start_kind(ioline_msg_u32(m, 12), ioline_msg_u32(m, 16), ioline_msg_u16(m, 24));
        }
        break;
    case CADENCE_MSG_START_ANY:
        start_kind(ioline_msg_u32(m, 12), ioline_msg_u32(m, 16), ioline_msg_u16(m, 20));
        break;
    case CADENCE_MSG_CALL:
        if (g_enabled != 0 && ioline_msg_u32(m, 20) == 0 && ioline_msg_u32(m, 8) == 4) {
            const u32 v = ioline_msg_u32(m, 12);
            if (v == 0 || v == 6) {
                start_kind(v == 0 ? 1 : 2, 0, ioline_msg_u16(m, 416));
            }
        }
        break;
    default:
        break;
    }
    if (cadence_none_active() == 1) {
        if (m->id == CADENCE_MSG_START) {
            cadence_post_done();
        }
        return;
    }
    watch_stop_conditions(m);
}

// ---- notifications ---------------------------------------------------------------------------

void ioline_post_status(u32 value) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_NOTICE);
    m.b[8] = m.b[10];
    m.b[9] = 0;
    m.b[11] = 0;
    ioline_put32(m.b + 12, value);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_STATUS, &m, 16);
}

void ioline_post_pers_event(MessageId id) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_NOTICE);
    ioline_msg_send(TASK_PERS, id, &m, 12);
}

void ioline_post_2004(void) { msg_send_byte(TASK_PERS, IOLINE_MSG_IDLE_EXPIRED, 0); }

void cadence_post_done(void) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_NOTICE);
    ioline_msg_send(TASK_PERS, CADENCE_MSG_DONE, &m, 12);
}

u32 ioline_lookup_pair(u16 key, u16 *value, const u16 (*table)[2], u32 count) {
    u32 low = 0;
    u32 high = count;
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (table[mid][0] == key) {
            *value = table[mid][1];
            return 1;
        }
        if (table[mid][0] < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    *value = 999;
    return 0;
}

AlertCadence *cadence_side_for_tests(u32 side) { return side < 2 ? g_side[side] : nullptr; }
