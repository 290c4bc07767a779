// lines/ioline_func.cpp: the line table, line events and the input functions' actions.
#include "lines/ioline_func.h"

#include <iterator>

#include "lines/cadence.h"
#include "lines/ioline_clients.h"
#include "board/ioline.h"
#include "lines/ioline_msg.h"
#include "lines/ioline_out.h"
#include "ports/uart_channel.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

void ioline_msg_begin(IolineMsg *m, const u8 (&source)[2]) {
    std::memset(m->b, 0, sizeof m->b);
    m->b[8] = source[0];
    m->b[9] = source[1];
    m->b[10] = board_local_platform();
    m->b[11] = board_local_sub_id();
}

void ioline_msg_send(u32 task, MessageId id, IolineMsg *m, u16 length) {
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m->b);
    head->length = length;
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(task, head);
}

namespace {

constexpr u32 EMERGENCY_HOLD_MS = 500;
constexpr u32 SELECTOR_SETTLE_MS = 200;
constexpr u32 SELECTOR_LINES = 5;
constexpr u32 SELECTOR_ENTRIES = 32;
constexpr u16 NO_REF = 0xFFFF;

LineAssignment g_table[IOLINE_SYS_IDS];
u32 g_changes[IOLINE_SYS_IDS];
void (*g_change_callback)(void) = nullptr;

// Functions 1 and 2: logical line and state (0 not assigned, 1 active, 2 inactive).
struct ExtStatus {
    u32 line;
    u32 state;
};
ExtStatus g_ext[2] = {{IOLINE_NONE, 0}, {IOLINE_NONE, 0}};

struct Emergency {
    bool assigned;
    u32 line;
    u32 latched;
    u32 pending;
    u32 reported;
    Timer *hold;
};
Emergency g_em = {false, IOLINE_NONE, 0, 0, 2, nullptr};

// Functions 18 and 19.
struct TimedInput {
    Timer *release;
    u8 active;
    u16 release_ms;
    u32 id;
    u8 forced;
    Timer *max_duration;
};
TimedInput g_timed[2] = {{nullptr, 0, 0, 1, 0, nullptr}, {nullptr, 0, 0, 2, 0, nullptr}};

u16 g_f24_selected = NO_REF;
u16 g_f24_current = NO_REF;

struct SelectorEntry {
    u32 kind;
    u16 value;
};
struct Selector {
    u32 lines[SELECTOR_LINES];
    bool enabled;
    u32 value;
    SelectorEntry entries[SELECTOR_ENTRIES];
    Timer *settle;
    bool hold;
    bool pending;
    bool blocked;
};
Selector g_sel = {{IOLINE_NONE, IOLINE_NONE, IOLINE_NONE, IOLINE_NONE, IOLINE_NONE}, false, 0, {},
                  nullptr, false, false, false};

u16 g_mask = 0;
u16 g_mask_seen = 0;

bool id_valid(u32 id) { return id >= IOLINE_SYS_ID_FIRST && id <= IOLINE_SYS_ID_LAST; }
LineAssignment &entry(u32 id) { return g_table[id - IOLINE_SYS_ID_FIRST]; }

u32 cfg_u32(u32 record, u32 field, u16 instance) {
    return db_read_field(nullptr, db_field_id(1, record, field), instance, 0, 32, false, false);
}

// ---- configuration ---------------------------------------------------------------------------

const IolineConfig *g_config = nullptr;
IolineConfig g_read_config;  // what ioline_functions_init read from database 1

// Takes the input lines of the configuration and claims each assigned board line as a monitored
// input. A line that cannot be monitored here is left unassigned: its interrupt could never be
// attached.
void lines_configure(const IolineConfig &cfg) {
    for (u32 i = 0; i < cfg.line_count && i < IOLINE_CFG_MAX_LINES; ++i) {
        const IolineLineConfig &c = cfg.lines[i];
        if (!id_valid(c.id) || c.function >= IOLINE_INPUT_FUNCTIONS || entry(c.id).enabled != 0) {
            evlog_record(IOLINE_EVLOG_CFG_LINE, SYS_HERE(), c.id, c.function);
            continue;
        }
        const u32 line = ioline_from_sys_line_id(c.id);
        if (line != IOLINE_NONE) {
            const u32 r = ioline_start_monitor(line, c.polarity, c.debounce_ms, 0);
            if (r != IOLINE_OK) {
                evlog_record(IOLINE_EVLOG_CFG_LINE, SYS_HERE(), c.id, 100 + r);
                continue;
            }
        }
        LineAssignment &e = entry(c.id);
        e.enabled = 1;
        e.function = c.function;
        e.p1 = c.p1;
        e.p2 = c.p2;
        e.mirror = c.mirror;
    }
}

// ---- messages --------------------------------------------------------------------------------

void send_function_event(MessageId id, u32 function, u32 level, u16 p1, u16 p2) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 8, function);
    m.b[12] = static_cast<u8>(level);
    ioline_put16(m.b + 14, p1);
    ioline_put16(m.b + 16, p2);
    ioline_msg_send(TASK_PERS, id, &m, 20);
}

void send_timed(u32 state, u32 id) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    m.b[8] = board_local_platform();
    m.b[9] = 0;
    m.b[11] = 0;
    ioline_put32(m.b + 12, state);
    ioline_put32(m.b + 16, id);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_TIMED_INPUT, &m, 20);
}

// ---- functions 1 and 2 -----------------------------------------------------------------------

u32 ext_status_report(void) {
    ioline_clients().progress_report(0x26, 1, g_ext[1].state);
    ioline_clients().progress_report(0x26, 2, g_ext[0].state);
    const bool any_active = g_ext[0].state == 1 || g_ext[1].state == 1;
    const bool none = g_ext[0].state == 0 && g_ext[1].state == 0;
    return any_active || none ? 1 : 0;
}

void ext_status_init(void) {
    for (u32 f = 1; f <= 2; ++f) {
        u16 p1 = 0;
        u32 line = IOLINE_NONE;
        ExtStatus &s = g_ext[f - 1];
        if (ioline_find_function(f, &p1, &line) == 1) {
            s.line = line;
            s.state = ioline_read(line) == 1 ? 1 : 2;
        } else {
            s.line = IOLINE_NONE;
            s.state = 0;
        }
    }
}

void action_ext_status(u32 f, u32 level) {
    {
        KSchedGuard lock;
        if (f == 1 || f == 2) {
            g_ext[f - 1].state = level != 0 ? 1 : 2;
            if (f == 2) {
                msg_send_byte(TASK_PERS, IOLINE_MSG_STATUS_INPUT2, static_cast<u8>(level));
                if (level != 0) {
                    cadence_input2_changed(level);
                }
            }
        } else {
            evlog_record(IOLINE_EVLOG_EXT_STATUS, SYS_HERE(), f, 0);
        }
    }
    if (ext_status_report() == 0 && g_em.latched == 0) {
        if (ioline_clients().state_test()) {
            ioline_clients().request_status_refresh(1);
        } else {
            ioline_post_status(3);
        }
    }
}

// ---- function 4 ------------------------------------------------------------------------------

void emergency_hold_expiry(void) {
    if (g_em.pending > 4) {
        evlog_record(IOLINE_EVLOG_EMERGENCY_STATE, SYS_HERE(), g_em.pending, 0);
    }
    g_em.latched = 1;
    g_em.reported = g_em.pending;
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 12, g_em.reported);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_EMERGENCY, &m, 16);
}

void emergency_init(void) {
    u16 mode = 0;
    u32 line = IOLINE_NONE;
    g_em.assigned = ioline_find_function(4, &mode, &line) == 1;
    g_em.line = line;
    g_em.reported = 2;
    g_em.latched = 0;
    g_em.pending = 0;
    if (g_em.assigned && ioline_read(line) == 1) {
        g_em.latched = 1;
        g_em.reported = mode == 0 ? 0 : mode == 1 ? 4 : 2;
    }
    if (g_em.hold != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_em.hold = tmr_create_callback(emergency_hold_expiry);
}

void action_emergency(u32 level, u16 mode, u16 p2) {
    if (level == 0) {
        tmr_stop(g_em.hold);
        return;
    }
    tmr_start(g_em.hold, EMERGENCY_HOLD_MS);
    switch (mode) {
    case 0:
        if (g_em.latched != 0) {
            if (p2 == 0) {
                tmr_stop(g_em.hold);
            } else {
                g_em.pending = 2;
            }
        } else {
            g_em.pending = p2 == 0 ? 3 : 0;
        }
        break;
    case 1:
        if (ioline_emergency_pending() == 1) {
            tmr_stop(g_em.hold);
        } else {
            g_em.pending = 4;
        }
        break;
    case 2:
        g_em.pending = 2;
        break;
    default:
        g_em.pending = 0;
        evlog_record(IOLINE_EVLOG_EMERGENCY_MODE, SYS_HERE(), mode, 0);
        break;
    }
}

// ---- functions 18 and 19 ---------------------------------------------------------------------

void timed_action(u32 f, u32 level, u16 p1, u16 p2);

void timed_release_call(void *payload) {
    const u32 index = *static_cast<u8 *>(payload);
    if (g_timed[index].active == 0) {
        send_timed(1, g_timed[index].id);
    }
}
void timed_release_expiry(uintptr_t *arg) {
    u8 *p = static_cast<u8 *>(msg_alloc_call(TASK_PERS, timed_release_call, 1));
    *p = static_cast<u8>(*arg);
    msg_post(TASK_PERS);
}
void timed_max_call(void *payload) {
    const u32 index = *static_cast<u8 *>(payload);
    g_timed[index].forced = 1;
    timed_action(18 + index, 0, 1, 1);
}
void timed_max_expiry(uintptr_t *arg) {
    u8 *p = static_cast<u8 *>(msg_alloc_call(TASK_PERS, timed_max_call, 1));
    *p = static_cast<u8>(*arg);
    msg_post(TASK_PERS);
}

bool release_running(const TimedInput &t) {
    return t.release != nullptr && tmr_is_running(t.release) == 1;
}

void timed_action(u32 f, u32 level, u16 p1, u16 p2) {
    if (f != 18 && f != 19) {
        return;  // function 40 shares the action, which has nothing to do for it
    }
    const u32 index = f - 18;
    TimedInput &t = g_timed[index];
    if (t.id != 1 && t.id != 2) {
        evlog_record(IOLINE_EVLOG_TIMED_ID, SYS_HERE(), t.id, 0);
        return;
    }
    if (level == 1) {
        t.forced = 0;
        t.release_ms = p2;
        if (!release_running(t)) {
            send_timed(0, t.id);
        }
        t.active = 1;
    } else {
        if (t.forced != 0) {
            if (t.release_ms != 0 && t.release != nullptr) {
                tmr_stop(t.release);
            }
            t.active = 0;
        } else if (t.release_ms != 0) {
            if (t.release == nullptr) {
                t.release = tmr_create_callback_arg(timed_release_expiry, index);
            }
            tmr_start(t.release, t.release_ms);
            t.active = 0;
        }
        if (!release_running(t)) {
            send_timed(1, t.id);
        }
    }
    if (p1 != 0 && !release_running(t)) {
        if (level == 1) {
            tmr_start(t.max_duration, static_cast<u32>(p1) * 1000);
        } else {
            tmr_stop(t.max_duration);
        }
    }
}

// ---- functions 21, 22 and 24 -----------------------------------------------------------------

void channel_step(s32 step) {
    if (step != 1 && step != -1) {
        evlog_record(IOLINE_EVLOG_STEP, SYS_HERE(), static_cast<u32>(step), 0);
        return;
    }
    const u16 item = ioline_clients().browsed_item();
    if (item == NO_REF) {
        return;
    }
    if (!db_is_open(1)) {
        fatal(0, 0, SYS_HERE());
    }
    u16 current = static_cast<u16>(cfg_u32(0x07, 0x03, item));
    const u16 start = static_cast<u16>(cfg_u32(0x49, 0x04, static_cast<u16>(cfg_u32(0x07, 0x00, item))));
    const u16 items = db_record_count(nullptr, db_field_id(1, 0x49, 0xFF));
    u16 cursor = current;
    // A programmed chain that never comes back to its start ends after one pass over the record.
    for (u16 steps = 0; steps < items; ++steps) {
        if (step > 0) {
            cursor = static_cast<u16>(cfg_u32(0x49, 0x02, cursor));
            if (cursor == start || cursor >= items) {
                break;
            }
        } else {
            if (cursor == start) {
                break;
            }
            cursor = static_cast<u16>(cfg_u32(0x49, 0x03, cursor));
            if (cursor >= items) {
                break;
            }
        }
        if (cfg_u32(0x49, 0x01, cursor) == 2 &&
            !cfg_entry_channel_flag_3(static_cast<u16>(cfg_u32(0x49, 0x04, cursor)))) {
            current = cursor;
            break;
        }
    }
    ioline_clients().post_user_request(cfg_u32(0x49, 0x04, current), 6, 1, 0, 0xFFFF, 0);
}

void select_channel_24(u16 p1) {
    g_f24_current = g_f24_selected;
    ioline_clients().post_user_request(p1, 6, 1, 0, 0xFFFF, 0);
}

void f24_init(void) {
    g_f24_selected = NO_REF;
    g_f24_current = NO_REF;
    u16 p1 = 0;
    u32 line = IOLINE_NONE;
    if (ioline_find_function(24, &p1, &line) == 1 && db_is_open(1) &&
        p1 < db_record_count(nullptr, db_field_id(1, 0x07, 0xFF))) {
        g_f24_selected = static_cast<u16>(cfg_u32(0x07, 0x03, p1));
    }
}

// ---- functions 25..29 ------------------------------------------------------------------------

void selector_notice(u32 value) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 12, 8);
    ioline_put32(m.b + 20, value);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_SELECTOR_NOTICE, &m, 24);
}

u32 selector_read(void) {
    u32 value = 0;
    for (u32 n = 0; n < SELECTOR_LINES; ++n) {
        if (g_sel.lines[n] != IOLINE_NONE && ioline_read(g_sel.lines[n]) == 1) {
            value |= 1u << n;
        }
    }
    return value;
}

void selector_request(const SelectorEntry &e) {
    if (g_sel.enabled) {
        selector_notice(1);
    }
    ioline_clients().post_user_request(e.value, 6, 1, 0, 0xFFFF, 0);
}

void selector_apply(void) {
    const SelectorEntry &e = g_sel.entries[g_sel.value & (SELECTOR_ENTRIES - 1)];
    switch (e.kind) {
    case 0:
        if (g_sel.enabled) {
            selector_notice(2);
        }
        break;
    case 1:
        if (g_sel.hold || g_sel.blocked) {
            g_sel.pending = true;
        } else {
            selector_request(e);
        }
        break;
    case 2: {
        if (g_sel.enabled) {
            selector_notice(2);
        }
        IolineMsg m;
        ioline_msg_begin(&m, IOLINE_SRC_REPORT);
        ioline_put16(m.b + 8, board_local_platform());
        m.b[10] = static_cast<u8>(e.value);
        m.b[11] = 0;
        ioline_msg_send(TASK_PERS, IOLINE_MSG_SELECTOR_SELECT, &m, 12);
        break;
    }
    default:
        evlog_record(IOLINE_EVLOG_SELECTOR_KIND, SYS_HERE(), e.kind, 0);
        break;
    }
}

void selector_settle_call(void *) { selector_apply(); }
void selector_settle_expiry(void) { msg_post_call(TASK_PERS, selector_settle_call); }

void selector_init(void) {
    if (g_sel.settle != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_sel.value = 0;
    g_sel.enabled = false;
    for (u32 n = 0; n < SELECTOR_LINES; ++n) {
        g_sel.lines[n] = IOLINE_NONE;
    }
    if (db_is_open(1) && db_record_count(nullptr, db_field_id(1, 0x39, 0xFF)) > 0) {
        const u8 n_lines = db_field_element_count(nullptr, db_field_id(1, 0x39, 0x00), 0);
        for (u32 n = 0; n < SELECTOR_LINES && n < n_lines; ++n) {
            g_sel.lines[n] = db_read_field(nullptr, db_field_id(1, 0x39, 0x00), 0,
                                           static_cast<u16>(n), 8, false, false);
        }
    }
    if (db_is_open(1) && db_record_count(nullptr, db_field_id(1, 0x3A, 0xFF)) > 0) {
        g_sel.enabled = cfg_u32(0x3A, 0x00, 0) != 0;
    }
    if (db_is_open(1) && db_record_count(nullptr, db_field_id(1, 0x46, 0xFF)) > 0) {
        const u8 n_entries = db_field_element_count(nullptr, db_field_id(1, 0x46, 0x00), 0);
        for (u32 n = 0; n < SELECTOR_ENTRIES && n < n_entries; ++n) {
            SelectorEntry &e = g_sel.entries[n];
            e.kind = db_read_field(nullptr, db_field_id(1, 0x46, 0x00), 0, static_cast<u16>(n), 8,
                                   false, false);
            e.value = static_cast<u16>(db_read_field(nullptr, db_field_id(1, 0x46, 0x01), 0,
                                                     static_cast<u16>(n), 16, false, false));
        }
    }
    g_sel.settle = tmr_create_callback(selector_settle_expiry);
}

void selector_change(u32 f) {
    if (f <= 24) {
        evlog_record(IOLINE_EVLOG_SELECTOR_FUNCTION, SYS_HERE(), f, 0);
        return;
    }
    KSchedGuard lock;
    const u32 value = selector_read();
    if (value != g_sel.value) {
        g_sel.value = value;
        tmr_start(g_sel.settle, SELECTOR_SETTLE_MS);
    }
}

// ---- functions 51..62 ------------------------------------------------------------------------

void action_mask(u32 f, u32 level) {
    static constexpr u8 kBit[12] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7};
    if (f < 51 || f > 62) {
        evlog_record(IOLINE_EVLOG_MASK_FUNCTION, SYS_HERE(), f, 0);
        return;
    }
    const u32 bit = kBit[f - 51];
    const u16 old_mask = g_mask;
    const u16 mask = level != 0 ? static_cast<u16>(old_mask | (1u << bit))
                                : static_cast<u16>(old_mask & ~(1u << bit));
    if ((g_mask_seen & (1u << bit)) == 0) {
        g_mask_seen = static_cast<u16>(g_mask_seen | (1u << bit));
        g_mask = mask;
        ioline_clients().input_mask_update(0, 0, mask);
        return;
    }
    if (mask != old_mask) {
        g_mask = mask;
        ioline_clients().input_mask_update(bit + 1, level, mask);
    }
}

// ---- report, call-signal and call-control messages -------------------------------------------

void send_call_control(u32 f, u32 level) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_CALL);
    m.b[11] = 0;
    m.b[12] = static_cast<u8>(level);
    ioline_msg_send(TASK_CP, f == 31 ? IOLINE_MSG_CP_31 : IOLINE_MSG_CP_32, &m, 16);
    ioline_msg_begin(&m, IOLINE_SRC_CALL);
    ioline_put32(m.b + 12, f == 31 ? 1 : 0);
    m.b[16] = static_cast<u8>(level);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_CALL_STATE, &m, 20);
}

// Function 20 is the PTT input: a press or release of transmit source 0 (sub-code 0). Function
// 30 blocks the sources of type 1 while it is active (sub-code 1, no source).
void send_call_signal(u32 f, u32 level) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    m.b[8] = board_local_platform();
    m.b[9] = 0;
    m.b[11] = 0;
    ioline_put32(m.b + 12, f == 20 ? 0 : 1);
    m.b[16] = static_cast<u8>(level);
    ioline_put32(m.b + 20, f == 20 ? 0 : 3);
    m.b[24] = board_local_platform();
    m.b[25] = 0;
    ioline_msg_send(TASK_PERS, IOLINE_MSG_CALL_SIGNAL, &m, 28);
}

void send_report(u32 f, u32 level, u16 p1) {
    IolineMsg m;
    ioline_msg_begin(&m, IOLINE_SRC_REPORT);
    ioline_put32(m.b + 12, f);
    m.b[16] = static_cast<u8>(level);
    ioline_put16(m.b + 18, p1);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_REPORT, &m, 20);
}

// ---- the action table ------------------------------------------------------------------------

// Every action takes the event as it came: function, level, parameters 1 and 2.
using InputAction = void (*)(u32 f, u32 level, u16 p1, u16 p2);

void act_none(u32, u32, u16, u16) {}
void act_ext_status(u32 f, u32 level, u16, u16) { action_ext_status(f, level); }
void act_forward(u32 f, u32 level, u16 p1, u16 p2) {
    send_function_event(IOLINE_MSG_FORWARD, f, level, p1, p2);
}
void act_emergency(u32, u32 level, u16 p1, u16 p2) { action_emergency(level, p1, p2); }
void act_report(u32 f, u32 level, u16 p1, u16) { send_report(f, level, p1); }
void act_timed(u32 f, u32 level, u16 p1, u16 p2) { timed_action(f, level, p1, p2); }
void act_call_signal(u32 f, u32 level, u16, u16) { send_call_signal(f, level); }
void act_step_down(u32, u32 level, u16, u16) {
    if (level == 1) {
        channel_step(-1);
    }
}
void act_step_up(u32, u32 level, u16, u16) {
    if (level == 1) {
        channel_step(1);
    }
}
void act_select_channel(u32, u32 level, u16 p1, u16) {
    if (level == 1) {
        select_channel_24(p1);
    }
}
void act_selector(u32 f, u32, u16, u16) { selector_change(f); }
void act_call_control(u32 f, u32 level, u16, u16) { send_call_control(f, level); }
void act_instr_hook(u32 f, u32 level, u16 p1, u16 p2) {
    ioline_clients().input_hook(f, level, p1, p2);
}
void act_input_mask(u32 f, u32 level, u16, u16) { action_mask(f, level); }
void act_input_event(u32, u32 level, u16 p1, u16) {
    ioline_clients().post_input_event(static_cast<u8>(level), p1);
}

// What holds an action back: the radio inhibit (while it is active, or only once it is
// permanent) and the configuration's suppress flag, which is asked first.
enum class Gate : u8 {
    OPEN,                   // always acts
    INHIBIT,                // held while the radio is inhibited
    PERMANENT,              // held while the inhibit is permanent
    SUPPRESS_OR_INHIBIT,    // held by the suppress flag or while the radio is inhibited
    SUPPRESS_OR_PERMANENT,  // held by the suppress flag or while the inhibit is permanent
};

bool gate_open(Gate gate) {
    switch (gate) {
    case Gate::OPEN:
        return true;
    case Gate::INHIBIT:
        return !ioline_clients().inhibit_active();
    case Gate::PERMANENT:
        return !ioline_clients().inhibit_permanent();
    case Gate::SUPPRESS_OR_INHIBIT:
        return cfg_get_suppress_flag_b() == 0 && !ioline_clients().inhibit_active();
    case Gate::SUPPRESS_OR_PERMANENT:
        return cfg_get_suppress_flag_b() == 0 && !ioline_clients().inhibit_permanent();
    }
    return false;
}

struct InputFunction {
    Gate gate;
    InputAction action;
};

// One row per input function, index = function number.
constexpr InputFunction kInputFunctions[] = {
    /*  0 none                    */ {Gate::SUPPRESS_OR_PERMANENT, act_none},
    /*  1 external status input 1 */ {Gate::OPEN, act_ext_status},
    /*  2 external status input 2 */ {Gate::OPEN, act_ext_status},
    /*  3 forwarded (0x280F)      */ {Gate::SUPPRESS_OR_INHIBIT, act_forward},
    /*  4 emergency input         */ {Gate::INHIBIT, act_emergency},
    /*  5 forwarded               */ {Gate::SUPPRESS_OR_INHIBIT, act_forward},
    /*  6 forwarded               */ {Gate::SUPPRESS_OR_PERMANENT, act_forward},
    /*  7 forwarded               */ {Gate::SUPPRESS_OR_PERMANENT, act_forward},
    /*  8 forwarded               */ {Gate::SUPPRESS_OR_PERMANENT, act_forward},
    /*  9 reported (0x1C9E)       */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 10 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 11 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 12 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 13 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 14 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 15 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 16 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 17 none                    */ {Gate::SUPPRESS_OR_PERMANENT, act_none},
    /* 18 timed input 1           */ {Gate::SUPPRESS_OR_INHIBIT, act_timed},
    /* 19 timed input 2           */ {Gate::SUPPRESS_OR_INHIBIT, act_timed},
    /* 20 call signal, kind 2     */ {Gate::SUPPRESS_OR_PERMANENT, act_call_signal},
    /* 21 channel step down       */ {Gate::SUPPRESS_OR_PERMANENT, act_step_down},
    /* 22 channel step up         */ {Gate::SUPPRESS_OR_PERMANENT, act_step_up},
    /* 23 forwarded               */ {Gate::SUPPRESS_OR_PERMANENT, act_forward},
    /* 24 select a channel        */ {Gate::SUPPRESS_OR_PERMANENT, act_select_channel},
    /* 25 selector line 0         */ {Gate::SUPPRESS_OR_PERMANENT, act_selector},
    /* 26 selector line 1         */ {Gate::SUPPRESS_OR_PERMANENT, act_selector},
    /* 27 selector line 2         */ {Gate::SUPPRESS_OR_PERMANENT, act_selector},
    /* 28 selector line 3         */ {Gate::SUPPRESS_OR_PERMANENT, act_selector},
    /* 29 selector line 4         */ {Gate::SUPPRESS_OR_PERMANENT, act_selector},
    /* 30 call signal, kind 1     */ {Gate::SUPPRESS_OR_PERMANENT, act_call_signal},
    /* 31 call control (0x1831)   */ {Gate::SUPPRESS_OR_PERMANENT, act_call_control},
    /* 32 call control (0x1830)   */ {Gate::SUPPRESS_OR_PERMANENT, act_call_control},
    /* 33 clear to send           */ {Gate::PERMANENT, act_none},
    /* 34 forwarded               */ {Gate::INHIBIT, act_forward},
    /* 35 none                    */ {Gate::INHIBIT, act_none},
    /* 36 forwarded               */ {Gate::SUPPRESS_OR_PERMANENT, act_forward},
    /* 37 forwarded               */ {Gate::SUPPRESS_OR_PERMANENT, act_forward},
    /* 38 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 39 none                    */ {Gate::SUPPRESS_OR_PERMANENT, act_none},
    /* 40 timed action, no input  */ {Gate::SUPPRESS_OR_INHIBIT, act_timed},
    /* 41 instrumentation hook    */ {Gate::SUPPRESS_OR_PERMANENT, act_instr_hook},
    /* 42 instrumentation hook    */ {Gate::SUPPRESS_OR_PERMANENT, act_instr_hook},
    /* 43 instrumentation hook    */ {Gate::SUPPRESS_OR_INHIBIT, act_instr_hook},
    /* 44 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 45 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 46 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 47 reported                */ {Gate::SUPPRESS_OR_PERMANENT, act_report},
    /* 48 none                    */ {Gate::SUPPRESS_OR_PERMANENT, act_none},
    /* 49 none                    */ {Gate::SUPPRESS_OR_PERMANENT, act_none},
    /* 50 none                    */ {Gate::SUPPRESS_OR_PERMANENT, act_none},
    /* 51 input mask bit 0        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 52 input mask bit 1        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 53 input mask bit 2        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 54 input mask bit 3        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 55 input mask bit 0        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 56 input mask bit 1        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 57 input mask bit 2        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 58 input mask bit 3        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 59 input mask bit 4        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 60 input mask bit 5        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 61 input mask bit 6        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 62 input mask bit 7        */ {Gate::SUPPRESS_OR_PERMANENT, act_input_mask},
    /* 63 feature input event     */ {Gate::SUPPRESS_OR_PERMANENT, act_input_event},
};
static_assert(std::size(kInputFunctions) == IOLINE_INPUT_FUNCTIONS);

void line_event_message(const TaskMessage *m) {
    const u32 f = ioline_msg_u32(m, 8);
    if (f >= IOLINE_INPUT_FUNCTIONS) {
        // The table holds only functions 0..63: another value is a broken message.
        evlog_record(IOLINE_EVLOG_FUNCTION, SYS_HERE(), f, 0);
        fatal(f, IOLINE_INPUT_FUNCTIONS, SYS_HERE());
    }
    const InputFunction &row = kInputFunctions[f];
    if (!gate_open(row.gate)) {
        return;
    }
    row.action(f, ioline_msg_u8(m, 12), ioline_msg_u16(m, 14), ioline_msg_u16(m, 16));
    ioline_clients().request_status_refresh(f == 4 && ioline_emergency_pending() == 1 ? 2 : 1);
}

void store_change_callback(void *payload) {
    void (*fn)(void) = nullptr;
    std::memcpy(&fn, payload, sizeof fn);
    g_change_callback = fn;
}

void gate_call(void *payload) {
    const u32 state = *static_cast<u32 *>(payload);
    if (ioline_clients().start_mode_is_1_or_2()) {
        ioline_output_set(5, state == 1 ? 1 : 0);
    }
}

void max_duration_timers_init(void) {
    for (u32 i = 0; i < 2; ++i) {
        if (g_timed[i].max_duration == nullptr) {
            g_timed[i].max_duration = tmr_create_callback_arg(timed_max_expiry, i);
        }
    }
}

}  // namespace

// ---- interface -------------------------------------------------------------------------------

void ioline_functions_init(void) {
    ioline_config_read(&g_read_config);
    ioline_functions_init_from(&g_read_config);
}

const IolineConfig &ioline_active_config(void) { return g_config != nullptr ? *g_config : g_read_config; }

void ioline_functions_init_from(const IolineConfig *config) {
    g_config = config;
    for (u32 i = 0; i < IOLINE_SYS_IDS; ++i) {
        g_changes[i] = 0;
        g_table[i] = {};
    }
    g_change_callback = nullptr;
    lines_configure(*config);
    ioline_outputs_init();
    selector_init();
    f24_init();
    emergency_init();
    ext_status_init();
    u16 p1 = 0;
    u32 cts = IOLINE_NONE;
    u32 rts = IOLINE_NONE;
    if (ioline_find_function(33, &p1, &cts) == 0) {
        cts = IOLINE_NONE;
    }
    if (ioline_output_line(22, &rts) == 0) {
        rts = IOLINE_NONE;
    }
    uart_set_flow_lines(cts, rts);
    static const IolineGateClientFn kGateClient = ioline_gate_client;
    ioline_clients().post_gate_client(&kGateClient);
    max_duration_timers_init();
}

void ioline_start_reports(void) {
    ioline_report_line_config();
    ioline_initial_reports();
    ioline_attach_line_irqs();
    if (ioline_clients().start_mode_is_1_or_2() && db_is_open(1) && cfg_nv_item_82_get() == 1) {
        cadence_enable(0);
    }
}

void ioline_initial_reports(void) {
    for (u32 id = IOLINE_SYS_ID_FIRST; id <= IOLINE_SYS_ID_LAST; ++id) {
        const LineAssignment &e = entry(id);
        const u32 line = ioline_from_sys_line_id(id);
        if (e.enabled == 0 || line == IOLINE_NONE) {
            continue;
        }
        const u32 level = ioline_read(line);
        ioline_mirror(id, level);
        const u32 f = e.function;
        const bool skipped = f == 0 || f == 3 || f == 5 || f == 18 || f == 19 ||
                             (f >= 23 && f <= 29) || f == 41 || f == 43;
        if (skipped) {
            continue;
        }
        if ((f == 1 || f == 2) && (sys_boot_flag_b_taken() || g_em.latched != 0)) {
            continue;
        }
        if (f == 4 && g_em.latched != 0) {
            continue;
        }
        ioline_report_line(id, level);
    }
}

void ioline_attach_line_irqs(void) {
    for (u32 id = IOLINE_SYS_ID_FIRST; id <= IOLINE_SYS_ID_LAST; ++id) {
        const u32 line = ioline_from_sys_line_id(id);
        if (entry(id).enabled == 0 || line == IOLINE_NONE) {
            continue;
        }
        if (ioline_attach_irq(line, ioline_line_event) != IOLINE_OK) {
            fatal(id, 0, SYS_HERE());
        }
    }
}

u32 ioline_find_function(u32 function, u16 *p1, u32 *line) {
    for (u32 id = IOLINE_SYS_ID_FIRST; id <= IOLINE_SYS_ID_LAST; ++id) {
        const LineAssignment &e = entry(id);
        if (e.enabled != 0 && e.function == function) {
            if (p1 != nullptr) {
                *p1 = e.p1;
            }
            if (line != nullptr) {
                *line = ioline_from_sys_line_id(id);
            }
            return 1;
        }
    }
    return 0;
}

void ioline_line_event(u32 line, u32 level) {
    const u32 id = ioline_to_sys_line_id(line);
    ioline_mirror(id, level);
    ioline_report_line(id, level);
}

void ioline_mirror(u32 id, u32 level) {
    if (!id_valid(id)) {
        return;
    }
    const u32 mirror = entry(id).mirror;
    if (mirror == 0) {
        return;
    }
    const u32 line = ioline_from_sys_line_id(mirror);
    if (line != IOLINE_NONE) {
        ioline_set_output(line, level);
    } else {
        ioline_ext_line_state(mirror, level == 1 ? 1 : 0);
    }
}

void ioline_report_line(u32 id, u32 level) {
    if (!id_valid(id)) {
        evlog_record(IOLINE_EVLOG_SIMULATE_ID, SYS_HERE(), id, 0);
        return;
    }
    const LineAssignment &e = entry(id);
    if (e.function != 0) {
        send_function_event(IOLINE_MSG_LINE_EVENT, e.function, level, e.p1, e.p2);
    }
    ioline_note_change(id);
}

void ioline_note_change(u32 id) {
    if (!id_valid(id)) {
        fatal(id, IOLINE_SYS_ID_LAST, SYS_HERE());
    }
    ++g_changes[id - IOLINE_SYS_ID_FIRST];
    if (g_change_callback != nullptr) {
        g_change_callback();
    }
}

u32 ioline_change_count(u32 id) { return id_valid(id) ? g_changes[id - IOLINE_SYS_ID_FIRST] : 0; }

void ioline_set_change_callback(void (*fn)(void)) {
    void *p = msg_alloc_call(TASK_PERS, store_change_callback, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
}

bool ioline_func1_configured(void) { return g_ext[0].state != 0; }
bool ioline_func2_configured(void) { return g_ext[1].state != 0; }
bool ioline_func1_active(void) { return g_ext[0].state != 0 && ioline_read(g_ext[0].line) == 1; }
bool ioline_func2_active(void) { return g_ext[1].state != 0 && ioline_read(g_ext[1].line) == 1; }
bool ioline_emergency_configured(void) { return g_em.assigned; }
bool ioline_emergency_line_active(void) { return g_em.assigned && ioline_read(g_em.line) == 1; }
u32 ioline_emergency_state(void) { return g_em.reported; }
u32 ioline_get_reported_state(void) { return g_em.latched; }
u32 ioline_emergency_pending(void) { return g_em.pending == 1 || g_em.pending == 4 ? 1 : 0; }

void ioline_emergency_acknowledge(void) {
    if (g_em.pending == 0 || g_em.pending == 3) {
        g_em.latched = 0;
    }
    ioline_selector_hold(0);
}

void ioline_selector_block(void) { g_sel.blocked = true; }
void ioline_selector_unblock(void) {
    g_sel.blocked = false;
    ioline_selector_hold(g_sel.hold ? 1 : 0);
}

void ioline_selector_hold(u32 flag) {
    KSchedGuard lock;
    g_sel.hold = flag != 0;
    if (!g_sel.hold && !g_sel.blocked && g_sel.pending) {
        g_sel.pending = false;
        selector_request(g_sel.entries[g_sel.value & (SELECTOR_ENTRIES - 1)]);
    }
}

void ioline_selector_apply_now(void) {
    KSchedGuard lock;
    g_sel.value = selector_read();
    selector_apply();
}

u32 ioline_restore_selection(void) {
    u16 p1 = 0;
    u32 line = IOLINE_NONE;
    if (ioline_find_function(24, &p1, &line) == 1 && ioline_read(line) == 1) {
        select_channel_24(p1);
        return 1;
    }
    if (g_sel.entries[g_sel.value & (SELECTOR_ENTRIES - 1)].kind == 1) {
        ioline_selector_apply_now();
        return 1;
    }
    return 0;
}

void ioline_report_function23(void) {
    u16 p1 = 0;
    u32 line = IOLINE_NONE;
    if (ioline_find_function(23, &p1, &line) == 1 && ioline_clients().personality() == 1 &&
        ioline_read(line) == 1) {
        send_function_event(IOLINE_MSG_FORWARD, 23, 1, p1, 0);
    }
}

void ioline_gate_client(const u32 *state) {
    u32 *p = static_cast<u32 *>(msg_alloc_call(TASK_PERS, gate_call, sizeof(u32)));
    *p = *state;
    msg_post(TASK_PERS);
}

void ioline_handle_message(TaskMessage *message) {
    switch (message->id) {
    case IOLINE_MSG_LINE_EVENT:
        line_event_message(message);
        return;
    case IOLINE_MSG_SIMULATE: {
        // The id comes from a user-interface message: one outside the table is dropped.
        const u32 id = ioline_msg_u32(message, 12);
        if (!id_valid(id)) {
            evlog_record(IOLINE_EVLOG_SIMULATE_ID, SYS_HERE(), id, 0);
            return;
        }
        const u32 level = ioline_msg_u32(message, 16) == 1 ? 1 : 0;
        ioline_mirror(id, level);
        ioline_report_line(id, level);
        return;
    }
    case IOLINE_MSG_SELECTOR_HOLD: {
        const u32 v = ioline_msg_u32(message, 16);
        if (v > 1) {
            return;
        }
        ioline_selector_hold(v);
        break;
    }
    default:
        break;
    }
    ioline_output_handle_message(message);
}

LineAssignment ioline_assignment_for_tests(u32 id) { return id_valid(id) ? entry(id) : LineAssignment{}; }
