// services/prio.cpp
#include "services/prio.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_emerg.h"
#include "features/feat_selection.h"
#include "features/feat_flags.h"
#include "features/feat_inhibit.h"
#include "features/feat_sysdb.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/sproc.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 F_SYSTEM_KEY = 0x11D00;
constexpr u32 F_TIMED_NOTICE = 0x11D0B;
constexpr u32 F_TIMED_SECONDS = 0x11D0C;
constexpr u32 F_KEEP_LEVEL = 0x11D0F;
constexpr u32 F_TABLE_KEY = 0x12000;
constexpr u32 F_TABLE_LEVEL = 0x12001;
constexpr u32 F_TABLE_MODE = 0x12002;
constexpr u32 F_TABLE_ENABLED = 0x12003;
constexpr u32 F_ENTRY_CODE = 0x1310A;
constexpr u32 F_SECONDARY = 0x14C03;
constexpr u32 F_SECONDARY_CODE = 0x11E02;
constexpr u16 SYSTEM_NONE = 0xFFFF;

// One NV item group written at most once a minute.
struct Deferred {
    u8 dirty;
    u8 spacing_open;
    Timer *timer;
};

struct Timed {
    Timer *timer;
    u32 mode;
    u8 used;
};

struct State {
    u8 loaded;
    u8 nv_mode = PRIO_MODE_NONE;
    u8 level = PRIO_NONE;
    u16 level_channel = PRIO_CHANNEL_NONE;
    u8 call_mode = PRIO_MODE_NONE;
    u8 requested_mode = PRIO_MODE_NONE;
    u8 registered;
    Deferred mode_item;
    Deferred level_item;
    Timed timed[PRIO_TIMED_ENTRIES];
    u16 test_system = SYSTEM_NONE;
    u32 test_scheme;
};
State g;

// ---- configuration

bool db_open(void) { return db_initialised() && db_is_open(1); }

u16 system_of(u16 channel) {
    if (g.test_system != SYSTEM_NONE) {
        return g.test_system;
    }
    if (!db_open() || cfg_entry_system_kind(channel) != 1) {
        return SYSTEM_NONE;
    }
    const u16 s = cfg_entry_system_index(channel);
    return s == CFG_NONE ? SYSTEM_NONE : s;
}

u32 field(u32 id, u16 instance, u8 width) {
    if (!db_open() || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

u32 scheme_of(u16 system) { return g.test_system != SYSTEM_NONE ? g.test_scheme : sysdb_lock_tables(system); }

u32 level_class(u16 system, u32 level) {
    CfgSchemeEntry e{};
    cfg_lookup_scheme_entry(system, static_cast<u16>(level), &e);
    return e.value;
}

// ---- NV items

void write_mode_now(void) {
    if (!nv_begin()) {
        return;  // no store loaded: the mode stays in RAM until the next chance
    }
    const u8 v = g.nv_mode;
    nv_write(PRIO_NV_MODE, &v, sizeof v);
    nv_end(nullptr);
    g.mode_item.dirty = 0;
}

void write_level_now(void) {
    if (!nv_begin()) {
        return;
    }
    const u8 v = g.level;
    u8 ch[2];
    be16_put(ch, g.level_channel);
    nv_write(PRIO_NV_LEVEL, &v, sizeof v);
    nv_write(PRIO_NV_CHANNEL, ch, sizeof ch);
    nv_end(nullptr);
    g.level_item.dirty = 0;
}

// The power-down path's flush (the CP task): what still waits is written.
void flush(void) {
    if (g.mode_item.dirty != 0) {
        write_mode_now();
    }
    if (g.level_item.dirty != 0) {
        write_level_now();
    }
}

void mode_spacing_run(void *) {
    g.mode_item.spacing_open = 0;
    if (g.mode_item.dirty != 0) {
        write_mode_now();
        g.mode_item.spacing_open = 1;
        tmr_start(g.mode_item.timer, PRIO_NV_SPACING_MS);
    }
}
void level_spacing_run(void *) {
    g.level_item.spacing_open = 0;
    if (g.level_item.dirty != 0) {
        write_level_now();
        g.level_item.spacing_open = 1;
        tmr_start(g.level_item.timer, PRIO_NV_SPACING_MS);
    }
}
void mode_spacing_expired(void) { msg_post_call(TASK_PERS, mode_spacing_run); }
void level_spacing_expired(void) { msg_post_call(TASK_PERS, level_spacing_run); }

void changed(Deferred &d, void (*write_now)(void), TmrFn expired) {
    d.dirty = 1;
    if (g.registered == 0) {
        g.registered = 1;
        nvdefer_register(flush);
    }
    if (d.spacing_open != 0) {
        return;  // written at the minute's end, or at power-down
    }
    write_now();
    if (d.timer == nullptr || tmr_is_valid(d.timer) == 0) {
        d.timer = tmr_create_callback(expired);
    }
    d.spacing_open = 1;
    tmr_start(d.timer, PRIO_NV_SPACING_MS);
}

void set_nv_mode(u8 mode) {
    if (mode == g.nv_mode) {
        return;
    }
    g.nv_mode = mode;
    changed(g.mode_item, write_mode_now, mode_spacing_expired);
}

// ---- messages

void post_level(u8 level, u16 channel) {
    PrioLevelMessage m{};
    m.head = TaskMessage{sizeof m, PRIO_MSG_LEVEL, MSG_KIND_INLINE};
    m.level = level;
    m.channel = channel;
    msg_send_copy(TASK_PERS, &m.head);
}

void send_cp(MessageId id, u32 a, u32 b) {
    PrioCpMessage m{};
    m.head = TaskMessage{sizeof m, id, MSG_KIND_INLINE};
    m.a = a;
    m.b = b;
    msg_send_copy(TASK_CP, &m.head);
}

void send_ui(MessageId id, u32 bytes, u32 word, bool with_word) {
    alignas(8) u8 b[16] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, id, bytes, UIMSG_KIND_STACK, own, 2, own, 2);
    if (with_word) {
        be32_put(b + 12, word);
    }
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

// ---- inhibit modes

void end_procedures(void *) { (void)sproc_cancel_all(0); }

void apply_inhibit(u32 n) {
    feat_inhibit_set(n, 1);
    const u8 own = board_local_platform();
    if (n == 1 || n == 2) {
        feat_post_ui_notice(own, 0, n == 2 ? 2 : 3, 1, 1);
        if (feat_emerg_is_active() != 0) {
            feat_emerg_request(2, 4, 2, 16, 1);  // the inhibit ends the emergency
        }
    }
    if (n == 2) {
        send_cp(PRIO_MSG_CP_182F, 11, 0);
        send_cp(PRIO_MSG_CP_182E, 11, 1);
        msg_post_call(TASK_PERS, end_procedures);
    } else if (n == 0) {
        send_cp(PRIO_MSG_CP_182F, 0, 0);
        send_cp(PRIO_MSG_CP_182E, 0, 0);
        feat_post_ui_notice(own, 0, 2, 2, 2);
    }
}

// ---- timed modes

void timed_expired_run(void *payload) {
    u32 index = 0;
    std::memcpy(&index, payload, sizeof index);
    if (index < PRIO_TIMED_ENTRIES && g.timed[index].used != 0) {
        tmr_delete(&g.timed[index].timer);
        g.timed[index] = {};
    }
}
void timed_expired(uintptr_t *index) {
    void *p = msg_alloc_call(TASK_PERS, timed_expired_run, sizeof(u32));
    const u32 i = static_cast<u32>(*index);
    std::memcpy(p, &i, sizeof i);
    msg_post(TASK_PERS);
}

void start_timed(u16 channel, u32 mode) {
    g.call_mode = static_cast<u8>(mode);
    u32 ms = 0;
    const u16 system = system_of(channel);
    if (system != SYSTEM_NONE) {
        if (field(F_TIMED_NOTICE, system, 8) != 0) {
            send_ui(PRIO_MSG_TIMED_NOTICE, 12, 0, false);
            ms = field(F_TIMED_SECONDS, system, 32) * 1000;
            if (ms < PRIO_TIMED_MIN_MS) {
                ms = PRIO_TIMED_MIN_MS;
            }
        } else {
            ms = field(F_TIMED_SECONDS, system, 32) * 1000;
        }
    }
    if (ms == 0) {
        return;  // without a duration the entry is dropped
    }
    for (u32 i = 0; i < PRIO_TIMED_ENTRIES; ++i) {
        Timed &t = g.timed[i];
        if (t.used == 0) {
            t.used = 1;
            t.mode = mode;
            t.timer = tmr_create_callback_arg_checked(timed_expired, i);
            tmr_start(t.timer, ms);
            return;
        }
    }
    evlog_record(PRIO_EVLOG_TIMED_FULL, SYS_HERE(), mode, 0);
}

u8 effective_mode(void) { return g.nv_mode != PRIO_MODE_NONE ? g.nv_mode : g.requested_mode; }

u32 decode_code(const u8 *code, u32 count, u16 channel, u32 fallback) {
    if (count == 0) {
        return PRIO_NONE;
    }
    if (code[0] == 18) {
        return prio_current_level(channel);
    }
    if (code[0] == 19) {
        return fallback;
    }
    u32 v = PRIO_NONE;
    return cfg_decode_code_digits(&v, code, count) ? v : PRIO_NONE;
}

}  // namespace

void prio_init(void) {
    if (g.loaded != 0) {
        return;
    }
    g.loaded = 1;
    u8 b[2] = {};
    if (nv_read(PRIO_NV_MODE, b, 1) == 1) {
        g.nv_mode = b[0];
    }
    if (nv_read(PRIO_NV_LEVEL, b, 1) == 1) {
        g.level = b[0];
    }
    if (nv_read(PRIO_NV_CHANNEL, b, 2) == 1) {
        g.level_channel = be16_get(b);
    }
}

u32 prio_level_for(u16 channel, u32 mode) {
    if (mode == 13 || mode == PRIO_MODE_NONE) {
        return PRIO_NONE;
    }
    const u16 system = system_of(channel);
    if (system == SYSTEM_NONE || !db_open()) {
        return PRIO_NONE;
    }
    const u32 key = field(F_SYSTEM_KEY, system, 16);
    u16 first = 0;
    u16 last = 0;
    if (!db_find_range(nullptr, F_TABLE_KEY, key, &first, &last)) {
        return PRIO_NONE;
    }
    for (u32 row = first; row <= last; ++row) {
        if (field(F_TABLE_MODE, static_cast<u16>(row), 8) == mode) {
            return field(F_TABLE_LEVEL, static_cast<u16>(row), 8);
        }
    }
    return PRIO_NONE;
}

u32 prio_stored_level(u16 channel) { return system_of(channel) != SYSTEM_NONE ? g.level : PRIO_NONE; }

void prio_store_level(u32 level, u16 channel) {
    const u8 l = static_cast<u8>(level);
    if (l != g.level || channel != g.level_channel) {
        g.level = l;
        g.level_channel = channel;
        changed(g.level_item, write_level_now, level_spacing_expired);
    }
    post_level(l, channel);
}

void prio_reset(void) {
    g.call_mode = PRIO_MODE_NONE;
    g.requested_mode = PRIO_MODE_NONE;
    post_level(static_cast<u8>(prio_stored_level(PRIO_CHANNEL_NONE)), PRIO_CHANNEL_NONE);
}

u32 prio_current_level(u16 channel) {
    const u8 mode = effective_mode();
    if (mode == PRIO_MODE_NONE) {
        return prio_stored_level(channel);
    }
    return prio_level_for(channel, mode);
}

u32 prio_mode_matches(u16 channel, u32 level) {
    const u8 mode = effective_mode();
    return mode != PRIO_MODE_NONE && prio_level_for(channel, mode) == level ? 1 : 0;
}

u32 prio_set_level(u16 channel, u32 level) {
    if (level > PRIO_NONE) {
        evlog_record(PRIO_EVLOG_ABOVE_NONE, SYS_HERE(), level, channel);
    }
    if (level == PRIO_NONE) {
        prio_store_level(level, channel);
        return 1;
    }
    const u16 system = system_of(channel);
    if (system == SYSTEM_NONE || level_class(system, level) == 13) {
        prio_store_level(level, channel);
        return 1;
    }
    return 0;
}

void prio_note_request(u16 channel, u32 level, u32 request_class) {
    if (level == PRIO_NONE) {
        return;
    }
    if (level > PRIO_NONE) {
        evlog_record(PRIO_EVLOG_ABOVE_NONE, SYS_HERE(), level, channel);
    }
    if (request_class != 3 && request_class != 4 && request_class != 5 && request_class != 7) {
        return;
    }
    const u16 system = system_of(channel);
    if (system != SYSTEM_NONE && level_class(system, level) == 13 && field(F_KEEP_LEVEL, system, 8) == 1) {
        prio_store_level(level, channel);
    }
}

u32 prio_level_valid(u16 channel, u32 level) {
    const u16 system = system_of(channel);
    if (system == SYSTEM_NONE || !db_open()) {
        return 0;
    }
    const u32 key = field(F_SYSTEM_KEY, system, 16);
    u16 first = 0;
    u16 last = 0;
    if (!db_find_range(nullptr, F_TABLE_KEY, key, &first, &last)) {
        return 0;
    }
    for (u32 row = first; row <= last; ++row) {
        const u16 r = static_cast<u16>(row);
        if (field(F_TABLE_LEVEL, r, 8) != level || field(F_TABLE_ENABLED, r, 8) == 0) {
            continue;
        }
        const u32 mode = field(F_TABLE_MODE, r, 8);
        if (mode != 0 && mode != 1 && mode != 11 && mode != 13 && mode != 14) {
            return 1;
        }
    }
    return 0;
}

void prio_set_requested_mode(u8 mode) { g.requested_mode = mode; }
void prio_clear_requested_mode(u8 mode) {
    if (g.requested_mode == mode) {
        g.requested_mode = PRIO_MODE_NONE;
    }
}
void prio_clear_call_mode(void) { g.call_mode = PRIO_MODE_NONE; }

u32 prio_select_for_call(u16 channel, u32 *level, u32 *count, u32 value, u32 fallback, u32 request_class) {
    *level = PRIO_NONE;
    *count = 0;
    u16 network = 0;
    if (feat_get_current_network(&network) == 0 || request_class > 7) {
        return 0;
    }
    u8 code[2] = {};
    u32 n = 0;
    u32 chosen = PRIO_NONE;
    bool have_level = false;
    switch (request_class) {
    case 0:
    case 3:
    case 5:
        n = db_open() ? db_read_array(nullptr, F_ENTRY_CODE, static_cast<u16>(value), 2, DB_OUT_8, code, false) : 0;
        break;
    case 4:
    case 7: {
        const u32 secondary = field(F_SECONDARY, static_cast<u16>(value), 16);
        n = db_open() ? db_read_array(nullptr, F_SECONDARY_CODE, static_cast<u16>(secondary), 2, DB_OUT_8, code, false) : 0;
        break;
    }
    case 1:
        if (g.call_mode != PRIO_MODE_NONE) {
            chosen = prio_level_for(channel, g.call_mode);
            have_level = true;
            n = 1;
        } else if (system_of(channel) != SYSTEM_NONE && prio_current_level(channel) != PRIO_NONE &&
                   level_class(system_of(channel), prio_current_level(channel)) != 13) {
            chosen = prio_current_level(channel);
            have_level = true;
            n = 1;
        } else {
            n = db_open() ? db_read_array(nullptr, F_ENTRY_CODE, static_cast<u16>(value), 2, DB_OUT_8, code, false) : 0;
        }
        break;
    default:
        return 0;
    }
    if (n == 0) {
        return 0;
    }
    if (!have_level) {
        chosen = decode_code(code, n, channel, fallback);
    }
    if (chosen == PRIO_NONE) {
        return 0;
    }
    if (chosen > PRIO_NONE) {
        evlog_record(PRIO_EVLOG_ABOVE_NONE, SYS_HERE(), chosen, channel);
    }
    const u16 system = system_of(channel);
    if (system == SYSTEM_NONE) {
        return 2;
    }
    const u32 scheme = scheme_of(system);
    if (scheme != 2 && !(scheme == 1 && chosen <= 15)) {
        return 2;
    }
    CfgSchemeEntry e{};
    cfg_lookup_scheme_entry(system, static_cast<u16>(chosen), &e);
    bool allowed = false;
    switch (request_class) {
    case 0: allowed = e.value == 13 || prio_mode_matches(channel, chosen) != 0; break;
    case 1:
        allowed = e.value == 13 || (g.call_mode == PRIO_MODE_NONE && prio_mode_matches(channel, chosen) != 0) ||
                  chosen == prio_level_for(channel, g.call_mode);
        break;
    case 2: return 2;
    case 3:
    case 5:
    case 6: allowed = true; break;
    default: allowed = e.value == 13 || e.flag_a != 0; break;
    }
    if (!allowed) {
        return 1;
    }
    *level = chosen;
    *count = n;
    return 0;
}

void prio_set_mode(u16 channel, u32 mode) {
    if (mode >= 2 && mode <= 7) {
        start_timed(channel, mode);
    } else if (mode == 8) {
        if (feat_emerg_is_active() == 0) {
            set_nv_mode(8);
            apply_inhibit(2);
        }
    } else if (mode == 9) {
        u32 state = 0;
        (void)feat_inhibit_state(&state);
        if (feat_emerg_is_active() == 0 && state != 2) {
            set_nv_mode(9);
            apply_inhibit(1);
        }
    } else if (mode == 10) {
        set_nv_mode(PRIO_MODE_NONE);
        g.call_mode = 10;
        apply_inhibit(0);
    } else if (mode >= 15 && mode <= 27) {
        g.call_mode = static_cast<u8>(mode);
        send_ui(PRIO_MSG_NOTICE_MODE, 16, mode - 14, true);
    }
}

// The messages' sizes are checked: a short one (a peer's or a head's) is dropped with an event.
bool long_enough(const TaskMessage *message, u32 bytes) {
    if (message->length >= bytes) {
        return true;
    }
    evlog_record_input(PRIO_EVLOG_SHORT, SYS_HERE(), message->id, message->length);
    return false;
}

void prio_on_set_level(const TaskMessage *message) {
    if (!long_enough(message, 11)) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    u16 channel = 0;
    std::memcpy(&channel, b + 8, sizeof channel);
    (void)prio_set_level(channel, b[10]);
}

void prio_on_ui_set_level(const TaskMessage *message) {
    if (!long_enough(message, 15)) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 result = prio_set_level(be16_get(b + 12), b[14]);
    alignas(8) u8 r[16] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(r, PRIO_MSG_UI_RESULT, 16, UIMSG_KIND_STACK, own, 2, own, 2);
    r[12] = static_cast<u8>(result);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(r));
}

void prio_on_inhibit(const TaskMessage *message) {
    if (!long_enough(message, 16)) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    u32 v = 0;
    std::memcpy(&v, b + 12, sizeof v);
    const u8 own = board_local_platform();
    if (v == 0) {
        return;
    }
    if (v == 2) {
        send_cp(PRIO_MSG_CP_182F, 0, 0);
        send_cp(PRIO_MSG_CP_182E, 0, 1);
        feat_post_ui_notice(own, 0, 2, 1, 1);
    } else {
        feat_post_ui_notice(own, 0, 3, 1, 1);
    }
}

u8 prio_call_mode(void) { return g.call_mode; }
u8 prio_requested_mode(void) { return g.requested_mode; }
u8 prio_nv_mode(void) { return g.nv_mode; }
u32 prio_timed_count(void) {
    u32 n = 0;
    for (const Timed &t : g.timed) {
        n += t.used;
    }
    return n;
}

void prio_set_system_for_tests(u16 system, u32 scheme) {
    g.test_system = system;
    g.test_scheme = scheme;
}

void prio_reset_for_tests(void) {
    for (Timed &t : g.timed) {
        if (t.timer != nullptr) {
            tmr_delete(&t.timer);
        }
    }
    if (g.mode_item.timer != nullptr) {
        tmr_delete(&g.mode_item.timer);
    }
    if (g.level_item.timer != nullptr) {
        tmr_delete(&g.level_item.timer);
    }
    g = State{};
}
