// features/feat_ptt.cpp
#include "features/feat_ptt.h"

#include <cstring>
#include <initializer_list>

#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "features/feat_cfg.h"
#include "features/feat_emerg.h"
#include "features/feat_flags.h"
#include "features/feat_inhibit.h"
#include "features/feat_lines.h"
#include "features/feat_txsess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lines/ioline_variant.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/db_image.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

namespace {

enum : s32 {
    EVLOG_SOURCE = 640,    // a source index above 2 (index, sub-code)
    EVLOG_STATE = 641,     // an impossible state for the step (source, state)
    EVLOG_CONFIG = 642,    // a source's configuration is missing: defaults (source, field)
};

// Configuration record 0x119 of database 1, one instance per source.
constexpr u32 src_field(u32 f) { return db_field_id(1, 0x19, f); }
constexpr u32 FIELD_FN1_SECONDS = db_field_id(1, 0x22, 0x01);
constexpr u32 FIELD_KIND = db_field_id(1, 0x3B, 0x01);
constexpr u32 FIELD_NET_ENABLE_B = 0x01;  // + index: fields of the network settings record
constexpr u32 LINE_FN_MODE = 11;
constexpr u32 LINE_FN_TX = 12;
constexpr u32 LINE_FN_BLOCKED = 30;
constexpr u32 CHANNEL_WATCHDOG_MS = 2000;
constexpr u32 LINK_POLL_MS = 100;
constexpr u32 RETRY_MS = 300;
constexpr u32 REPORT_REPEAT_MS = 2000;
constexpr u32 STEP_MS = 40;
constexpr u32 ALERT_MS = 2000;

struct Source {
    u32 state;
    u32 held;
    u32 priority;
    u8 pressed;
    u8 enable_a;
    u8 enable_b;
    u8 type_mask;  // five bits
    u32 rx_mode_option;
    u8 end_if_rx_started;
    u8 direct_start;
    u8 drive_line_12;
    u8 report_line_30;
    u32 request_mode;
    u8 interrupted_other;
    u8 rx_started;
    u32 channel_rule;
    u8 requested;
    u32 requester_node;
    u32 requester_sub;
    u16 selection;
    u32 index;
    u32 kind;
    u8 pending;
    u8 retries;
};

struct Saved {
    bool valid;
    alignas(8) u8 bytes[FEAT_PTT_INPUT_BYTES];
};

struct Fn1 {
    bool active;
    bool release_deferred;
    bool end_request;
    u32 seconds;
    Timer *timer;
};

struct State {
    Source src[FEAT_PTT_SOURCES];
    u8 mode_on;
    u8 suspended;
    u8 exclusive_flag;
    u8 block_mode;
    u8 blocked_types;
    u16 active_mask;
    u8 input1[2];
    u8 line30;
    bool deferring;
    Saved saved[FEAT_PTT_SOURCES];
    u32 last_class;
    u32 last_code;
    u32 last_node;
    u32 last_sub;
    u8 call_event;
    u8 data_access;
    u32 current;
    u32 step;
    Fn1 fn1;
};

FeatPttOps g_ops{};
State g{};
Timer *g_watchdog = nullptr;
Timer *g_poll = nullptr;
Timer *g_retry = nullptr;
Timer *g_repeat = nullptr;
Timer *g_step = nullptr;

// ---- small helpers ---------------------------------------------------------------------------

template <typename R>
R op(R (*fn)(void), R fallback) {
    return fn != nullptr ? fn() : fallback;
}
void run(void (*fn)(void)) {
    if (fn != nullptr) {
        fn();
    }
}

void send_byte(u32 task, MessageId id, u32 source) {
    msg_send_byte(task, id, static_cast<u8>(source));
}
void cp(MessageId id, u32 source) { send_byte(TASK_CP, id, source); }

void send_status(const Source &s, u32 value) {
    for (MessageId id : {FEAT_PTT_MSG_STATUS_A, FEAT_PTT_MSG_STATUS_B}) {
        alignas(8) u8 m[FEAT_PTT_STATUS_BYTES] = {};
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = id;
        h->kind = MSG_KIND_INLINE;
        m[8] = static_cast<u8>(s.requester_node);
        m[9] = static_cast<u8>(s.requester_sub);
        std::memcpy(m + 12, &s.index, 4);
        std::memcpy(m + 16, &value, 4);
        msg_send_copy(TASK_PERS, h);
    }
}

void line(u32 function, u32 level) { ioline_post_line_change(function, level); }

void call_event(u32 kind, u32 code) {
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

void tx_notice(const Source &s, u32 event) {
    feat_post_tx_notice(static_cast<u8>(s.requester_node), static_cast<u8>(s.requester_sub), s.index,
                        0, 0, event);
}

bool busy(const Source &s) { return s.state != FEAT_PTT_IDLE; }
bool other_busy(u32 index) {
    for (const Source &o : g.src) {
        if (o.index != index && busy(o)) {
            return true;
        }
    }
    return false;
}

void impossible(const Source &s) { evlog_record(EVLOG_STATE, SYS_HERE(), s.index, s.state); }

void timer_post(MsgCallFn fn) { msg_post_call(TASK_PERS, fn); }
void start_timer(Timer **t, void (*expiry)(void), u32 ms) {
    if (*t == nullptr) {
        *t = tmr_create_callback(expiry);
    }
    tmr_start(*t, ms);
}
void stop_timer(Timer *t) {
    if (t != nullptr) {
        (void)tmr_stop(t);
    }
}

// The keyed notices: the first source keys, the last one unkeys.
void mark_active(const Source &s) {
    if (g.active_mask == 0) {
        tx_notice(s, 2);
        feat_ptt_post_cp_keyed(1);
    }
    g.active_mask = static_cast<u16>(g.active_mask | (1u << s.index));
}
void clear_active(const Source &s) {
    const u16 before = g.active_mask;
    g.active_mask = static_cast<u16>(g.active_mask & ~(1u << s.index));
    if (before != 0 && g.active_mask == 0) {
        tx_notice(s, 3);
        feat_ptt_post_cp_keyed(0);
    }
}

// ---- the steps ---------------------------------------------------------------------------------

void begin(Source &s);
void request(Source &s);
u8 await_channel(Source &s);
void start_tx(Source &s);
void end(Source &s);

void reset(Source &s) {
    s.state = FEAT_PTT_IDLE;
    cp(FEAT_PTT_CP_WITHDRAWN, s.index);
    cp(FEAT_PTT_CP_TX_ENDED, s.index);
    stop_timer(g_poll);
    s.pending = 0;
}

void wait_retry(Source &s) {
    s.state = FEAT_PTT_REKEY_WINDOW;
    start_timer(&g_retry, [] { timer_post([](void *) { feat_ptt_retry_tick(); }); },
                RETRY_MS);
}

void queue_data(Source &s) {
    s.state = FEAT_PTT_QUEUED;
    bool other = false;
    for (const Source &o : g.src) {
        other = other || (o.index != s.index && o.held == 0 && busy(o));
    }
    if (!other) {
        stop_timer(g_watchdog);
        if (g_ops.end_active_request != nullptr) {
            g_ops.end_active_request(1);
        }
    }
}

void end(Source &s) {
    switch (s.state) {
    case 1: case 2: case 3: case 4:
        reset(s);
        return;
    case 5:
        queue_data(s);
        [[fallthrough]];
    case 6: case 7: case 8:
        if (op(g_ops.net_mode_one, u8{0}) != 0 || op(g_ops.sci_message_active, u8{0}) != 0) {
            wait_retry(s);
        } else {
            reset(s);
        }
        return;
    default:
        impossible(s);
        return;
    }
}

void deliver(u32 code, u32 source) { feat_ptt_service_result(code, source); }

void begin(Source &s) {
    s.state = FEAT_PTT_BEGUN;
    if ((s.type_mask & g.blocked_types) != 0 || ((g.block_mode & 1) != 0 && s.enable_a != 0)) {
        send_status(s, (s.type_mask & 2) != 0 && (g.blocked_types & 2) != 0 ? 6 : 1);
        end(s);
        return;
    }
    if (g.suspended == 0 && s.request_mode != 2 && op(g_ops.stop_other_activity, u8{0}) != 0) {
        s.interrupted_other = 1;
    }
    // The receive-mode check.
    s.state = FEAT_PTT_RX_CHECK;
    if (g.suspended == 0 &&
        (s.rx_mode_option == 1 || (s.rx_mode_option == 2 && feat_appf_get_word7() != 0)) &&
        op(g_ops.rxmode_try_start_requested, u8{0}) != 0) {
        s.rx_started = 1;
    }
    if (s.state == FEAT_PTT_RX_CHECK) {
        request(s);
    }
}

void request(Source &s) {
    s.state = FEAT_PTT_REQUESTED;
    if (s.rx_started != 0 && s.end_if_rx_started != 0) {
        end(s);
        return;
    }
    if (op(g_ops.chan_tx_refusal_code, u32{0}) != 0) {
        deliver(1, s.index);
        return;
    }
    if (op(g_ops.group_or_link_usable, u8{0}) != 0 && op(g_ops.ref_unset, u8{1}) == 0) {
        deliver(8, s.index);
        return;
    }
    if (op(g_ops.alert_before_tx, u8{0}) != 0 && op(g_ops.alert_configured, u8{0}) != 0) {
        if (g_ops.audio_alert != nullptr) {
            g_ops.audio_alert(0, ALERT_MS);
        }
        cp(FEAT_PTT_CP_ANNOUNCED, s.index);
    }
    if (op(g_ops.net_mode_one, u8{0}) != 0 && g_ops.data_service_request != nullptr &&
        g_ops.data_service_request(deliver, s.index) != 0) {
        return;  // the provider's result follows
    }
    if (g.suspended == 0 && s.direct_start != 0 && g.data_access == 0) {
        if (op(g_ops.direct_mode, u8{0}) != 0 || op(g_ops.appc_any_active, u8{0}) != 0) {
            start_tx(s);
            return;
        }
        s.requested = 1;
        if (g_ops.post_call_request != nullptr &&
            g_ops.post_call_request(deliver, static_cast<u8>(s.requester_node),
                                    static_cast<u8>(s.requester_sub), s.selection) != 0) {
            return;  // the report follows
        }
    }
    (void)await_channel(s);
}

void watchdog_fired(void *) {
    for (const Source &s : g.src) {
        if (s.held == 0 && s.state == FEAT_PTT_AWAIT_CHANNEL) {
            // The radio services never answered the data-access question: they went silent.
            fatal(FEAT_PTT_FATAL_WATCHDOG, s.index, SYS_HERE());
        }
    }
}

u8 await_channel(Source &s) {
    s.state = FEAT_PTT_AWAIT_CHANNEL;
    if (s.requested != 0) {
        if (s.channel_rule == 0) {
            end(s);
            return 1;
        }
        if (s.channel_rule == 1 &&
            (g_ops.network_flag_11513 == nullptr || g_ops.network_flag_11513(s.selection) != 0)) {
            end(s);
            return 1;
        }
    }
    if (s.request_mode != 1 && s.request_mode != 2) {
        reset(s);
        return 0;
    }
    if (s.enable_a != 0 && (g.block_mode & 1) != 0 && g.suspended == 0) {
        send_status(s, 1);
        end(s);
        return 0;
    }
    for (const Source &o : g.src) {
        if (o.index != s.index && o.held == 0 && o.state == FEAT_PTT_AWAIT_CHANNEL) {
            return 1;  // another source waits first
        }
    }
    if (s.requested != 0) {
        stop_timer(g_watchdog);
        start_tx(s);
        return 1;
    }
    const u32 answer = g_ops.request_data_access != nullptr ? g_ops.request_data_access() : 0;
    if (answer == 0) {
        start_tx(s);
        return 1;
    }
    if (answer == 2) {
        start_timer(&g_watchdog, [] { timer_post(watchdog_fired); }, CHANNEL_WATCHDOG_MS);
        return 1;
    }
    send_status(s, 1);
    end(s);
    return 0;
}

void start_tx(Source &s) {
    s.state = FEAT_PTT_TRANSMITTING;
    if (s.pressed == 0 &&
        !(op(g_ops.use_assigned_id, u8{0}) != 0 && op(g_ops.p25app_busy, u8{0}) == 0)) {
        end(s);
        return;
    }
    const bool blocked_by_mode = ((s.enable_a != 0 && (g.block_mode & 1) != 0) ||
                                  (s.enable_b != 0 && (g.block_mode & 2) != 0)) &&
                                 g.suspended == 0;
    if (blocked_by_mode ||
        (g.exclusive_flag != 0 && op(g_ops.active_service_class, u32{0}) == 6)) {
        send_status(s, 1);
        end(s);
        return;
    }
    if (s.pending != 0) {
        cp(FEAT_PTT_CP_PENDING_RELEASE, s.index);
        start_timer(&g_retry, [] { timer_post([](void *) { feat_ptt_retry_tick(); }); },
                    RETRY_MS);
    }
    const u8 mode_one = op(g_ops.net_mode_one, u8{0});
    const FeatTxStartRecord record{s.index,
                                   s.request_mode,
                                   s.priority,
                                   s.index,
                                   g.suspended,
                                   s.requested,
                                   mode_one,
                                   static_cast<u8>(mode_one != 0 &&
                                                   op(g_ops.system_kind_3, u8{0}) != 0)};
    feat_tx_session_start(&record);
}

void retrigger(Source &s) {
    switch (s.state) {
    case 0:
        begin(s);
        return;
    case 3:
        s.pending = 0;
        request(s);
        return;
    case 4: case 5:
        if (s.pending != 0) {
            s.pending = 0;
            cp(FEAT_PTT_CP_WITHDRAWN, s.index);
        }
        return;
    case 9:
        s.state = FEAT_PTT_REKEY;
        return;
    case 10: case 11:
        return;
    default:
        impossible(s);
        return;
    }
}

// ---- function 1 --------------------------------------------------------------------------------

void step_fired(void *) {
    if (g.step == 0) {
        send_byte(TASK_PERS, FEAT_PTT_MSG_FN1_STEP, 0);
    } else {
        run(g_ops.audio_route_restore);
    }
}
void start_step(u32 step) {
    g.step = step;
    start_timer(&g_step, [] { timer_post(step_fired); }, STEP_MS);
}
void start_fn1_timer(void) {
    if (g.fn1.seconds != 0) {
        if (g.fn1.timer == nullptr) {
            g.fn1.timer = tmr_create_message_to(FEAT_PTT_MSG_FN1_EXPIRED, TASK_PERS);
        }
        tmr_start(g.fn1.timer, g.fn1.seconds * 1000u);
    }
}

bool highest_held(const Source &s) {
    for (const Source &o : g.src) {
        if (o.index != s.index && o.held != 0 && o.state == FEAT_PTT_HELD &&
            o.priority > s.priority) {
            return false;
        }
    }
    return true;
}

// ---- configuration -----------------------------------------------------------------------------

u32 read_source(u32 index, u32 field, u32 fallback) {
    u32 v = 0;
    if (feat_cfg_read(src_field(field), static_cast<u16>(index), &v)) {
        return v;
    }
    if (db_initialised() && db_is_open(1)) {  // a radio without a configuration: nothing to record
        evlog_record(EVLOG_CONFIG, SYS_HERE(), index, field);
    }
    return fallback;
}

void load_source(Source &s, u32 index) {
    s = Source{};
    s.index = index;
    s.requester_node = 4;
    s.requester_sub = 2;
    s.rx_mode_option = read_source(index, 0x00, 0) & 0xFFFF;
    s.end_if_rx_started = read_source(index, 0x01, 0) != 0 ? 1 : 0;
    s.direct_start = read_source(index, 0x02, 0) != 0 ? 1 : 0;
    s.channel_rule = read_source(index, 0x03, 2) & 0xFFFF;
    const u8 type1 = read_source(index, 0x04, 0) != 0 ? 1 : 0;
    s.enable_a = read_source(index, 0x05, 0) != 0 ? 1 : 0;
    const u8 type0 = read_source(index, 0x06, 0) != 0 ? 1 : 0;
    s.type_mask = static_cast<u8>(type0 | type1 << 1 | 0x1C);
    s.drive_line_12 = read_source(index, 0x07, 0) != 0 ? 1 : 0;
    s.report_line_30 = read_source(index, 0x08, 0) != 0 ? 1 : 0;
    s.request_mode = read_source(index, 0x09, 1) & 0xFFFF;
    s.priority = read_source(index, 0x0A, index) & 0xFFFF;
    s.kind = feat_ptt_source_kind(index);
}

}  // namespace

void feat_ptt_retry_tick(void) {
    for (Source &s : g.src) {
        if (s.state == FEAT_PTT_REKEY) {
            begin(s);
        } else if (s.state == FEAT_PTT_REKEY_WINDOW) {
            reset(s);
        } else if (s.pending != 0) {
            cp(FEAT_PTT_CP_WITHDRAWN, s.index);
            s.pending = 0;
            feat_ptt_release(s.index);
        }
    }
}

bool feat_ptt_handle_message(const TaskMessage *message) {
    switch (message->id) {
    case FEAT_PTT_MSG_INPUT:
        feat_ptt_handle_input(message);
        return false;
    case FEAT_PTT_MSG_FN1_EXPIRED:
        feat_ptt_fn1_timeout();
        return true;
    case FEAT_PTT_MSG_DATA_ACCESS_ON:
        feat_ptt_set_data_access_flag(1);
        return true;
    case FEAT_PTT_MSG_DATA_ACCESS_OFF:
        feat_ptt_set_data_access_flag(0);
        return true;
    default:
        return false;
    }
}

void feat_ptt_set_ops(const FeatPttOps *ops) { g_ops = ops != nullptr ? *ops : FeatPttOps{}; }
FeatPttOps feat_ptt_ops_for_tests(void) { return g_ops; }

void feat_ptt_init(void) {
    for (Timer *t : {g_watchdog, g_poll, g_retry, g_repeat, g_step, g.fn1.timer}) {
        stop_timer(t);
    }
    Timer *fn1_timer = g.fn1.timer;
    g = State{};
    g.fn1.timer = fn1_timer;
    g.current = FEAT_PTT_NO_SOURCE;
    for (u32 i = 0; i < FEAT_PTT_SOURCES; ++i) {
        load_source(g.src[i], i);
    }
    g.fn1.seconds = feat_cfg_or(FIELD_FN1_SECONDS, 0, 0);
    feat_tx_session_init();
    feat_ptt_load_network_flags();
}

void feat_ptt_load_network_flags(void) {
    const u16 net = op(g_ops.current_network, u16{0xFFFF});
    for (Source &s : g.src) {
        s.enable_b = net != 0xFFFF &&
                             feat_cfg_or(db_field_id(1, 0x15, FIELD_NET_ENABLE_B + s.index), net, 0) != 0
                         ? 1
                         : 0;
    }
}

void feat_ptt_handle_input(const TaskMessage *message) {
    const u32 sub = uimsg_u32(message, FEAT_PTT_IN_SUBCODE);
    const u8 on = uimsg_u8(message, FEAT_PTT_IN_ON);
    const u32 index = uimsg_u32(message, FEAT_PTT_IN_SOURCE);
    switch (sub) {
    case FEAT_PTT_SUB_PRESS: {
        if (index >= FEAT_PTT_SOURCES) {
            evlog_record(EVLOG_SOURCE, SYS_HERE(), index, sub);
            return;
        }
        const u8 input = uimsg_u8(message, FEAT_PTT_IN_INPUT) & 1;
        Source &s = g.src[index];
        if (on != 0) {
            if (feat_ptt_source_kind(index) != 5) {
                if (g_ops.headset_route != nullptr) {
                    g_ops.headset_route(0);
                }
            } else if (op(g_ops.request_headset_audio, u8{0}) != 0) {
                return;
            }
            if (index == 1) {
                g.input1[input] = 1;
            }
            const u8 filter = uimsg_u8(message, FEAT_PTT_IN_NODE_FILTER);
            if (filter != 0 && filter != board_local_platform()) {
                return;
            }
            feat_ptt_press(message);
            return;
        }
        if (index == 1) {
            g.input1[input] = 0;
            if (g.input1[input ^ 1] != 0) {
                return;  // the other input still holds the source
            }
        }
        if (g.deferring && g.saved[index].valid && s.held == 0) {
            g.saved[index].valid = false;
            clear_active(s);
            return;
        }
        s.pressed = 0;
        g.saved[index].valid = false;
        if (s.held == 0) {
            g.current = FEAT_PTT_NO_SOURCE;
            if (s.request_mode == 1 && s.state == FEAT_PTT_TRANSMITTING) {
                run(g_ops.note_tx_release);
            }
            feat_ptt_release(index);
            clear_active(s);
            bool other_drives = false;
            for (const Source &o : g.src) {
                other_drives = other_drives || (o.index != index && busy(o) && o.drive_line_12 != 0);
            }
            if (!other_drives) {
                send_byte(TASK_PERS, FEAT_PTT_MSG_LAST_UNKEYED, index);
                if (s.drive_line_12 != 0) {
                    line(LINE_FN_TX, 0);
                }
            }
            return;
        }
        if (s.state != FEAT_PTT_HELD) {
            return;
        }
        s.state = FEAT_PTT_IDLE;
        if (g.fn1.end_request) {
            feat_ptt_fn1_release(1);
            return;
        }
        const Source *best = nullptr;
        for (const Source &o : g.src) {
            if (o.index != index && o.held != 0 && o.state == FEAT_PTT_HELD &&
                (best == nullptr || o.priority > best->priority)) {
                best = &o;
            }
        }
        if (best == nullptr) {
            start_fn1_timer();
            start_step(1);
            g.fn1.release_deferred = false;
            send_byte(TASK_PERS, FEAT_PTT_MSG_FN1_ENDED, 0);
            if (g_ops.audio_route_event != nullptr) {
                g_ops.audio_route_event(3, 0);
            }
        } else if (g_ops.audio_route_for_kind != nullptr) {
            g_ops.audio_route_for_kind(best->kind);
        }
        return;
    }
    case FEAT_PTT_SUB_BLOCK_TYPE1:
        if (on != 0) {
            feat_ptt_block_types(1);
        } else {
            feat_ptt_unblock_types(1);
        }
        return;
    case FEAT_PTT_SUB_SWITCH:
        if (g_ops.post_rf_switch != nullptr) {
            g_ops.post_rf_switch(on);
        }
        return;
    case FEAT_PTT_SUB_MODE:
        if (on != 0) {
            g.mode_on = 1;
            g.block_mode |= 1;
            run(g_ops.rxmode_base_off);
            run(g_ops.ptt_mode_on);
            line(LINE_FN_MODE, 0);
        } else {
            g.mode_on = 0;
            (void)op(g_ops.stop_other_activity, u8{0});
            run(g_ops.ptt_mode_off);
            run(g_ops.rxmode_base_check);
            g.block_mode &= static_cast<u8>(~1u);
            line(LINE_FN_MODE, 1);
        }
        return;
    case FEAT_PTT_SUB_DEFER:
        if (on != 0) {
            if (!g.deferring) {
                g.deferring = true;
                for (Saved &sv : g.saved) {
                    sv.valid = false;
                }
            }
            return;
        }
        g.deferring = false;
        if (uimsg_u8(message, FEAT_PTT_IN_NODE_FILTER) != 0) {
            for (Saved &sv : g.saved) {
                if (sv.valid) {
                    sv.valid = false;
                    feat_ptt_press(reinterpret_cast<const TaskMessage *>(sv.bytes));
                }
            }
        }
        return;
    default:
        return;
    }
}

void feat_ptt_press(const TaskMessage *message) {
    const u32 index = uimsg_u32(message, FEAT_PTT_IN_SOURCE);
    if (index >= FEAT_PTT_SOURCES) {
        evlog_record(EVLOG_SOURCE, SYS_HERE(), index, 0);
        return;
    }
    Source &s = g.src[index];
    const u8 node = uimsg_u8(message, FEAT_PTT_IN_NODE);
    const u8 sub = uimsg_u8(message, FEAT_PTT_IN_NODE + 1);
    if (op(g_ops.tx_lockout_active, u8{0}) != 0 || op(g_ops.msgsvc_ptt_blocked, u8{0}) != 0) {
        s.requester_node = node;
        s.requester_sub = sub;
        send_status(s, 1);
        if (busy(s)) {
            end(s);
        }
        return;
    }
    if (g.deferring && s.held == 0) {
        Saved &sv = g.saved[index];
        sv.valid = true;
        std::memset(sv.bytes, 0, sizeof sv.bytes);
        uimsg_copy_out(message, 0, sv.bytes, sizeof sv.bytes);
        mark_active(s);
        return;
    }
    g.saved[index].valid = false;
    s.pressed = 1;
    s.requester_node = node;
    s.requester_sub = sub;
    if (s.held != 0) {
        s.state = FEAT_PTT_HELD;
        if (highest_held(s)) {
            g.fn1.release_deferred = true;
            stop_timer(g.fn1.timer);
            if (g_ops.audio_route_for_kind != nullptr) {
                g_ops.audio_route_for_kind(s.kind);
            }
            if (g_ops.audio_route_event != nullptr) {
                g_ops.audio_route_event(s.index, s.kind);
            }
            start_step(0);
        }
        return;
    }
    s.selection = op(g_ops.active_selection, u16{0xFFFF});
    s.interrupted_other = 0;
    s.rx_started = 0;
    s.requested = 0;
    mark_active(s);
    if (s.drive_line_12 != 0) {
        line(LINE_FN_TX, 1);
    }
    if (!other_busy(index)) {
        send_byte(TASK_PERS, FEAT_PTT_MSG_FIRST_KEYED, index);
    }
    retrigger(s);
    g.current = index;
}

void feat_ptt_release(u32 index) {
    if (index >= FEAT_PTT_SOURCES) {
        evlog_record(EVLOG_SOURCE, SYS_HERE(), index, 0);
        return;
    }
    Source &s = g.src[index];
    run(g_ops.data_service_end);
    switch (s.state) {
    case 1: case 2:
        reset(s);
        break;
    case 3:
        if (op(g_ops.use_assigned_id, u8{0}) != 0) {
            s.pending = 1;
        } else {
            reset(s);
        }
        break;
    case 5:
        s.state = FEAT_PTT_RELEASED;
        feat_tx_session_end(index, 0);
        end(s);
        if ((g.blocked_types & 0x10) != 0) {
            send_status(s, 1);
        }
        break;
    case 6: case 7: case 8:
        impossible(s);
        break;
    case 10:
        wait_retry(s);
        break;
    default:
        break;
    }
    g.last_code = 0;
}

u32 feat_ptt_fn1_press(void) {
    for (const Source &s : g.src) {
        if (busy(s) && s.kind != 0) {
            return 2;
        }
    }
    u32 inhibit = 0;
    (void)feat_inhibit_state(&inhibit);
    if (inhibit == 2 || feat_emerg_is_active() != 0 || op(g_ops.suppress_flag_b, u8{0}) != 0) {
        return 2;
    }
    g.fn1.active = true;
    feat_post_ui_event(1, 0, 0, 1);
    for (Source &s : g.src) {
        if (s.kind == 1 || s.kind == 2) {
            s.held = 1;
        }
    }
    start_fn1_timer();
    return 0;
}

void feat_ptt_fn1_release(u32 notify) {
    if (!g.fn1.active) {
        return;
    }
    if (g.fn1.release_deferred) {
        start_step(1);
        g.fn1.release_deferred = false;
    }
    for (Source &s : g.src) {
        if (s.state == FEAT_PTT_HELD) {
            s.state = FEAT_PTT_IDLE;
        }
        s.held = 0;
    }
    stop_timer(g.fn1.timer);
    send_byte(TASK_PERS, FEAT_PTT_MSG_FN1_ENDED, 0);
    if (notify != 0) {
        feat_post_ui_event(1, 1, 0, 1);
    }
    g.fn1.end_request = false;
    g.fn1.active = false;
}

u8 feat_ptt_fn1_active(void) { return g.fn1.active ? 1 : 0; }

void feat_ptt_fn1_toggle(void) {
    if (!g.fn1.active) {
        (void)feat_ptt_fn1_press();
    } else {
        feat_ptt_fn1_release(1);
    }
}

void feat_ptt_fn1_end_request(void) {
    for (const Source &s : g.src) {
        if (s.held != 0 && s.state == FEAT_PTT_HELD) {
            g.fn1.end_request = true;  // released when that source is released
            return;
        }
    }
    feat_ptt_fn1_release(1);
}

void feat_ptt_fn1_timeout(void) {
    if (!g.fn1.release_deferred) {
        feat_ptt_fn1_release(1);
    }
}

void feat_ptt_block_types(u32 mask) {
    g.blocked_types = static_cast<u8>((g.blocked_types | mask) & 0x1F);
    bool report = false;
    for (Source &s : g.src) {
        if (s.held != 0 || (s.type_mask & mask) == 0) {
            continue;
        }
        report = report || s.report_line_30 != 0;
        if ((g.blocked_types & 0x10) != 0) {
            feat_ptt_release(s.index);
            continue;
        }
        switch (s.state) {
        case 1: case 2: case 3:
            reset(s);
            send_status(s, 1);
            break;
        case 4:
            queue_data(s);
            end(s);
            send_status(s, 1);
            break;
        case 5:
            s.state = FEAT_PTT_BLOCKED;
            feat_tx_session_end(s.index, 1);
            end(s);
            send_status(s, 1);
            break;
        case 0: case 11:
            break;
        default:
            impossible(s);
            break;
        }
    }
    if (report && g.line30 == 0) {
        g.line30 = 1;
        line(LINE_FN_BLOCKED, 1);
    }
}

void feat_ptt_unblock_types(u32 mask) {
    g.blocked_types = static_cast<u8>(g.blocked_types & ~mask);
    for (const Source &s : g.src) {
        if ((s.type_mask & g.blocked_types) != 0 && s.report_line_30 != 0) {
            return;
        }
    }
    if (g.line30 != 0) {
        g.line30 = 0;
        line(LINE_FN_BLOCKED, 0);
    }
}

void feat_ptt_mode_set(u32 bits) { g.block_mode = static_cast<u8>((g.block_mode | bits) & 3); }
void feat_ptt_mode_clear(u32 bits) { g.block_mode = static_cast<u8>(g.block_mode & ~bits & 3); }

void feat_ptt_stop_tx_notify(u32 flag) {
    if (g.call_event != 0) {
        call_event(1, 15);
        cp(FEAT_PTT_CP_TX_ENDED, 0);
        g.call_event = 0;
        return;
    }
    if (flag != 0 && op(g_ops.alert_before_tx, u8{0}) != 0 && g_ops.alert_then != nullptr) {
        g_ops.alert_then([] { cp(FEAT_PTT_CP_TX_ENDED, 0); });
        return;
    }
    cp(FEAT_PTT_CP_TX_ENDED, 0);
}

void feat_ptt_end_all_tx(u32 value) {
    bool requested = false;
    for (Source &s : g.src) {
        if (s.held != 0) {
            continue;
        }
        if (s.state == FEAT_PTT_TRANSMITTING) {
            requested = requested || s.requested != 0;
            reset(s);
            send_status(s, value);
        } else if (s.state >= FEAT_PTT_RELEASED && s.state <= FEAT_PTT_REKEY) {
            impossible(s);
        }
    }
    if (requested && g_ops.end_active_request != nullptr) {
        g_ops.end_active_request(16);
    }
}

void feat_ptt_data_access_result(u32 result) {
    stop_timer(g_watchdog);
    for (Source &s : g.src) {
        if (s.held != 0 || s.state != FEAT_PTT_AWAIT_CHANNEL) {
            continue;
        }
        if (result == 0) {
            start_tx(s);
        } else {
            send_status(s, 1);
            end(s);
        }
    }
}

namespace {

void repeat_fired(void *) {
    if (g.current < FEAT_PTT_SOURCES && (g.last_code == 6 || g.last_code == 9)) {
        uimsg_send_1c17_to(static_cast<u8>(g.last_node), static_cast<u8>(g.last_sub), g.last_class,
                           g.last_code, 1);
        start_timer(&g_repeat, [] { timer_post(repeat_fired); }, REPORT_REPEAT_MS);
    }
}

void poll_fired(void *) {
    for (Source &s : g.src) {
        if (s.retries == 0 || s.state != FEAT_PTT_REQUESTED) {
            continue;
        }
        if (s.pending != 0) {
            reset(s);
        } else if (s.retries > 9) {
            feat_ptt_service_result(2, s.index);
        } else if (op(g_ops.group_or_link_usable, u8{0}) == 0 || op(g_ops.ref_unset, u8{1}) != 0) {
            retrigger(s);
        } else {
            feat_ptt_service_result(8, s.index);
        }
    }
}

struct ResultCall {
    u32 code;
    u32 source;
};

void service_result_call(void *payload) {
    ResultCall r;
    std::memcpy(&r, payload, sizeof r);
    if (r.source >= FEAT_PTT_SOURCES) {
        evlog_record(EVLOG_SOURCE, SYS_HERE(), r.source, r.code);
        return;
    }
    Source &s = g.src[r.source];
    if (s.state != FEAT_PTT_REQUESTED) {
        return;
    }
    if (r.code > 8) {
        fatal(r.code, r.source, SYS_HERE());  // the radio services answered outside their set
    }
    if (r.code != 8) {
        s.retries = 0;
    }
    const u8 node = static_cast<u8>(s.requester_node);
    const u8 sub = static_cast<u8>(s.requester_sub);
    switch (r.code) {
    case 0:
        g.call_event = 0;
        feat_ptt_report_result(1, 9, node, sub, r.source);
        return;
    case 1: case 3:
        g.call_event = 0;
        feat_ptt_report_result(1, 10, node, sub, r.source);
        return;
    case 2:
        g.call_event = 0;
        feat_ptt_report_result(1, 6, node, sub, r.source);
        return;
    case 4:
        g.call_event = 0;
        feat_ptt_report_result(1, 7, node, sub, r.source);
        return;
    case 5:
        (void)await_channel(s);
        return;
    case 6:
        end(s);
        g.call_event = 0;
        return;
    case 7:
        call_event(1, 2);
        g.call_event = 1;
        return;
    default:  // 8: the link is re-checked
        s.retries = static_cast<u8>(s.retries + 1);
        g.call_event = 0;
        start_timer(&g_poll, [] { timer_post(poll_fired); }, LINK_POLL_MS);
        return;
    }
}

}  // namespace

void feat_ptt_service_result(u32 code, u32 source) {
    ResultCall *r = static_cast<ResultCall *>(msg_alloc_call(TASK_PERS, service_result_call,
                                                             sizeof(ResultCall)));
    r->code = code;
    r->source = source;
    msg_post(TASK_PERS);
}

void feat_ptt_report_result(u32 cls, u32 code, u8 node, u8 sub, u32 source) {
    (void)source;
    g.last_class = cls;
    g.last_code = code;
    g.last_node = node;
    g.last_sub = sub;
    if (cls == 1 && (code == 6 || code == 9 || code == 10)) {
        start_timer(&g_repeat, [] { timer_post(repeat_fired); }, REPORT_REPEAT_MS);
    }
    if (!(cls == 1 && code == 5)) {
        uimsg_send_1c17_to(node, sub, cls, code, 1);
    }
    u8 answered = 0;
    for (Source &s : g.src) {
        if (s.held != 0) {
            continue;
        }
        if (s.state == FEAT_PTT_REQUESTED) {
            s.state = FEAT_PTT_AWAIT_CHANNEL;
            if (cls == 1 && code != 5) {
                end(s);
            } else {
                if (cls == 1) {
                    s.requested = 0;
                }
                answered = static_cast<u8>(answered | await_channel(s));
            }
        } else if (s.state >= FEAT_PTT_RELEASED && s.state <= FEAT_PTT_REKEY) {
            impossible(s);
        }
    }
    if (answered == 0 && g_ops.end_active_request != nullptr) {
        g_ops.end_active_request(1);
    }
}

void feat_ptt_set_exclusive(u8 flag) { g.exclusive_flag = flag; }
void feat_ptt_set_data_access_flag(u8 flag) { g.data_access = flag; }

void feat_ptt_suspend(u32 how) {
    g.suspended = 1;
    if (how == 0) {
        feat_ptt_block_types(2);
    } else if (how == 1) {
        feat_ptt_block_types(4);
    }
}

void feat_ptt_resume(void) {
    g.suspended = 0;
    feat_ptt_unblock_types(2 | 4);
}

u8 feat_ptt_mode_on(void) { return g.mode_on; }

u8 feat_ptt_any_active(void) { return feat_ptt_first_active() != FEAT_PTT_NO_SOURCE ? 1 : 0; }

u32 feat_ptt_first_active(void) {
    for (const Source &s : g.src) {
        if (s.state != FEAT_PTT_IDLE && s.pending == 0) {
            return s.index;
        }
    }
    return FEAT_PTT_NO_SOURCE;
}

u8 feat_ptt_any_keyed(void) { return g.active_mask != 0 ? 1 : 0; }

u32 feat_ptt_source_kind(u32 index) {
    u32 record = 0;
    u32 kind = 9;
    if (feat_cfg_read(src_field(0x0B), static_cast<u16>(index), &record)) {
        kind = feat_cfg_or(FIELD_KIND, static_cast<u16>(record), 9);
    }
    if (kind != 9) {
        return kind;
    }
    if (op(g_ops.headset_link_up, u8{0}) != 0) {
        return 5;
    }
    return index == 1 ? 2 : 1;
}

void feat_ptt_post_cp_keyed(u8 flag) {
    alignas(8) u8 m[12] = {};
    TaskMessage *h = reinterpret_cast<TaskMessage *>(m);
    h->length = sizeof m;
    h->id = FEAT_PTT_CP_KEYED;
    h->kind = MSG_KIND_INLINE;
    m[8] = flag;
    msg_send_copy(TASK_CP, h);
}

u32 feat_ptt_state_for_tests(u32 source) {
    return source < FEAT_PTT_SOURCES ? g.src[source].state : 0;
}
u32 feat_ptt_blocked_types_for_tests(void) { return g.blocked_types; }
