// features/feat_rxmode.cpp
#include "features/feat_rxmode.h"

#include <atomic>
#include <cstring>

#include "hooks/fatal.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

std::atomic<u32> g_rxmode{0};
std::atomic<u8> g_trunked_state{0};

}  // namespace

// Call control's copy of the receive mode: the last one the machine posted (0 at start).
u32 feat_get_rxmode(void) { return g_rxmode.load(); }
// The SIBT decoder's receive element (19) goes on with the routes re-selected and applied; the
// DSP is told (call 70) through the decoder's audio participant, which must be in the path by
// then (a participant of ours that is not is fatal).
void feat_rx_elem19_on(void) {
    audio_route19_enable();
    audio_route_sel_update();
    audio_apply_routes_a();
    if (audio_participant_is_ready(AUDIO_PART_SIBT_RX) == 0) {
        fatal(AUDIO_PART_SIBT_RX, 0, SYS_HERE());
    }
    dsp_send_cmd70();
}

namespace {
std::atomic<u32> g_rxmode_watch{0};
std::atomic<void (*)(void)> g_rxmode_watcher{nullptr};
}  // namespace

void feat_set_rxmode_watch(u32 on) { g_rxmode_watch.store(on != 0 ? 1 : 0); }
void feat_set_rxmode_watcher(void (*watcher)(void)) { g_rxmode_watcher.store(watcher); }

void feat_post_rxmode(u32 mode) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u32 v = 0;
            std::memcpy(&v, payload, sizeof v);
            const u32 before = g_rxmode.exchange(v);
            void (*watcher)(void) = g_rxmode_watcher.load();
            if (before != v && g_rxmode_watch.load() != 0 && watcher != nullptr) {
                watcher();
            }
        },
        sizeof mode);
    std::memcpy(p, &mode, sizeof mode);
    msg_post(TASK_CP);
}

// The trunked-state byte is kept in the CP task (1 while a trunked call with an assigned identity
// runs); feat_trunked_state reads it.
void feat_trunked_state_hook(u8 flag) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u8 v = 0;
            std::memcpy(&v, payload, sizeof v);
            g_trunked_state.store(v);
        },
        sizeof flag);
    std::memcpy(p, &flag, sizeof flag);
    msg_post(TASK_CP);
}
u8 feat_trunked_state(void) { return g_trunked_state.load(); }

// ---------------------------------------------------------------------------------------------
// The receive-mode machine.

#include "features/feat_cfg.h"
#include "features/feat_lines.h"
#include "features/feat_opreg.h"
#include "features/feat_ptt.h"
#include "features/feat_selection.h"
#include "lines/ioline_variant.h"
#include "runtime/timer.h"
#include "storage/db_image.h"

namespace {

constexpr u32 net_field(u32 f) { return db_field_id(1, 0x15, f); }
constexpr u32 kBase = 0x0B, kBaseIs2 = 0x0C, kTimedIs2 = 0x0F, kTimerMode = 0x10,
              kDuration = 0x32;
constexpr u32 kStartTimed = 0x00, kCancelOnChange = 0x01;  // global fields (record 0x114)
constexpr u16 kGlobal = 0xFFFF;

struct Machine {
    u32 state;
    u32 mode;
    u32 last_event;
    u8 initialised;
    u8 requested;
    u8 held;
    u32 gate;
    Timer *timer;
    bool running;
    u32 remaining_ms;
    u32 timer_mode;
    u32 duration_s;
};
Machine m{};
FeatRxmodeOps g_rx_ops{};

u16 machine_network(void) {
    u16 net = 0;
    if (feat_get_current_network(&net) != 0) {
        return net;
    }
    const u8 notified = g_rx_ops.notified_state_on != nullptr ? g_rx_ops.notified_state_on() : 1;
    const u16 word = g_rx_ops.data_state_word != nullptr ? g_rx_ops.data_state_word() : 0xFFFF;
    if (notified == 0 && word != 0xFFFF) {
        return static_cast<u16>(feat_cfg_or(db_field_id(1, 0x05, 0x18), word, 0));
    }
    return 0;
}
u32 config(u16 net, u32 f) {
    if (g_rx_ops.config != nullptr) {
        return g_rx_ops.config(net, f);
    }
    return net == 0xFFFF ? feat_cfg_or(db_field_id(1, 0x14, f), 0, 0)
                         : feat_cfg_or(net_field(f), net, 0);
}
bool flag(u16 net, u32 f) { return config(net, f) != 0; }

u32 mode_of(u32 state, u16 net) {
    switch (state) {
    case 1: return flag(net, kBaseIs2) ? 2 : 1;
    case 2: return flag(net, kTimedIs2) ? 2 : 1;
    case 4: return flag(net, kBaseIs2) || flag(net, kTimedIs2) ? 2 : 1;
    case 3: case 5: return 3;
    default: return 0;
    }
}

void send_report(u32 mode) {
    alignas(8) u8 r[16] = {};
    TaskMessage *h = reinterpret_cast<TaskMessage *>(r);
    h->length = sizeof r;
    h->id = FEAT_RXMODE_MSG_REPORT;
    h->kind = MSG_KIND_INLINE;
    r[8] = 4;
    r[9] = 2;
    std::memcpy(r + 12, &mode, 4);  // PERS messages are host order
    msg_send_copy(TASK_PERS, h);
}
void publish(u32 mode) {
    feat_post_rxmode(mode);
    send_report(mode);
}

bool cp_busy(void) {
    const u8 pending = g_rx_ops.cp_event_pending != nullptr ? g_rx_ops.cp_event_pending() : 0;
    return pending != 0 || feat_opreg_busy() != 0;
}

void timer_fired(void *) {
    if (!m.running) {
        return;  // stopped or paused while the expiry was on its way
    }
    m.running = false;
    feat_rxmode_cancel(0, 1);
}
void timer_expiry(void) { msg_post_call(TASK_PERS, timer_fired); }
void timer_stop(void) {
    if (m.timer != nullptr) {
        tmr_delete(&m.timer);
    }
    m.running = false;
    m.remaining_ms = 0;
}
void read_timer_config(u16 net) {
    m.timer_mode = config(net, kTimerMode);
    m.duration_s = config(net, kDuration);
}

// Next state and timer action (0 none, 1 start, 2 stop) by state and event.
struct Move {
    u8 next;
    u8 timer;
};
constexpr u8 S = 1, T = 2;
// clang-format off
constexpr Move kMoves[6][8] = {
    // 0        1        2        3        4        5        6        7
    {{2, S}, {2, S}, {0, 0}, {3, 0}, {3, 0}, {0, 0}, {1, 0}, {0, 0}},  // 0
    {{4, S}, {4, S}, {1, 0}, {5, 0}, {5, 0}, {1, 0}, {1, 0}, {0, 0}},  // 1
    {{0, T}, {2, S}, {0, T}, {3, T}, {3, T}, {2, 0}, {4, 0}, {2, 0}},  // 2
    {{2, S}, {2, S}, {3, 0}, {0, T}, {3, T}, {0, T}, {5, 0}, {3, 0}},  // 3
    {{1, T}, {4, S}, {1, T}, {5, T}, {5, T}, {4, 0}, {4, 0}, {2, 0}},  // 4
    {{4, S}, {4, S}, {1, T}, {1, T}, {5, T}, {1, T}, {5, 0}, {3, 0}},  // 5
};
// clang-format on

void ui(u32 kind, u32 value, u8 a, u8 b) { feat_post_ui_event(kind, value, a, b); }

void first_load(u16 net) {
    m.initialised = 1;
    timer_stop();
    const bool b = flag(net, kBase), c = flag(net, kBaseIs2), g = flag(net, kTimedIs2);
    const bool h = flag(kGlobal, kStartTimed);
    read_timer_config(net);
    const u8 p = feat_ptt_mode_on();
    if (b && h && p == 0) {
        m.state = 4;
        m.mode = c || g ? 2 : 1;
        ui(10, 0, 1, 1);
        feat_rxmode_timer_start();
    } else if (p != 1 && b) {
        m.state = 1;
        m.mode = c ? 2 : 1;
    } else if (h) {
        m.state = 2;
        m.mode = g ? 2 : 1;
        ui(10, 0, 1, 1);
        feat_rxmode_timer_start();
    } else {
        m.state = 0;
        m.mode = 0;
    }
    publish(m.mode);
    if (m.mode == 0) {
        msg_send_byte(TASK_PERS, FEAT_RXMODE_MSG_OFF, 0);
    }
    ioline_post_line_change(FEAT_RXMODE_LINE, 1);
}

}  // namespace

void feat_rxmode_set_ops(const FeatRxmodeOps *ops) {
    g_rx_ops = ops != nullptr ? *ops : FeatRxmodeOps{};
}

void feat_rxmode_init(void) {
    timer_stop();
    m = Machine{};
    if (g_rx_ops.gate_listen != nullptr) {
        g_rx_ops.gate_listen([](u32 word) {
            void *p = msg_alloc_call(
                TASK_PERS,
                [](void *payload) {
                    u32 w = 0;
                    std::memcpy(&w, payload, 4);
                    feat_rxmode_gate_report(w);
                },
                4);
            std::memcpy(p, &word, 4);
            msg_post(TASK_PERS);
        });
    }
}

void feat_rxmode_feed(u32 event, u32 notify, u32 by_timer) {
    const u32 old_state = m.state;
    const u32 old_mode = m.mode;
    m.last_event = event;
    // An event above 7 is taken as the re-evaluation.
    const Move move = kMoves[m.state][event > 7 ? 0 : event];
    m.state = move.next;
    if (move.timer == S) {
        feat_rxmode_timer_start();
    } else if (move.timer == T) {
        timer_stop();
    }
    m.mode = mode_of(m.state, machine_network());
    const u8 a = by_timer != 0 ? 2 : 0;
    const u32 ev = m.last_event;
    if (m.state != old_state || notify != 0) {
        if (m.mode == 0) {
            msg_send_byte(TASK_PERS, FEAT_RXMODE_MSG_OFF, 0);
        }
        switch (m.state) {
        case 0:
        case 1:
            if (ev == (m.state == 0 ? 7u : 6u)) {
                break;
            }
            if (ev == 0 || ev == 2) {
                ui(10, 1, a, 1);
            } else if (ev == 3 || ev == 5) {
                ui(9, 1, 0, 1);
            }
            break;
        case 3:
        case 5:
            if (ev != (m.state == 3 ? 7u : 6u)) {
                ui(10, 1, a, 0);
                ui(9, 0, 0, 1);
            }
            break;
        default:  // 2, 4
            if (ev == 0 || ev == 1) {
                ui(9, 1, 0, 0);
                ui(10, 0, a, 1);
            }
            break;
        }
    } else if (event == 2 && by_timer != 0) {
        ui(10, 1, 3, 1);
    }
    if (m.mode != old_mode) {
        publish(m.mode);
    }
}

void feat_rxmode_start(u32 notify) { feat_rxmode_feed(FEAT_RXMODE_EV_START, notify, 0); }
void feat_rxmode_start_requested(void) {
    m.requested = 1;
    feat_rxmode_feed(FEAT_RXMODE_EV_START, 0, 0);
}
void feat_rxmode_start_held(void) {
    m.held = 1;
    feat_rxmode_feed(FEAT_RXMODE_EV_START, 0, 0);
}
u8 feat_rxmode_try_start_requested(void) {
    if (m.state == 2 || m.state == 4) {
        return 0;
    }
    feat_rxmode_start_requested();
    return 1;
}
void feat_rxmode_cancel(u32 notify, u32 by_timer) {
    feat_rxmode_feed(FEAT_RXMODE_EV_CANCEL, notify, by_timer);
    m.requested = 0;
    m.held = 0;
}
void feat_rxmode_end_held(void) {
    m.held = 0;
    if (m.requested == 0) {
        feat_rxmode_cancel(0, 0);
    }
}
void feat_rxmode_end_requested(u32 by_timer) {
    m.requested = 0;
    if (m.held == 0) {
        feat_rxmode_feed(FEAT_RXMODE_EV_RELEASE, 0, 0);
        feat_rxmode_cancel(0, by_timer);
    }
}
void feat_rxmode_fn9_press(void) { feat_rxmode_feed(FEAT_RXMODE_EV_FN9_PRESS, 1, 0); }
void feat_rxmode_release(u32 notify) { feat_rxmode_feed(FEAT_RXMODE_EV_RELEASE, notify, 0); }
void feat_rxmode_stop_restart(void) {
    feat_rxmode_feed(FEAT_RXMODE_EV_RELEASE, 0, 0);
    if (m.gate == 2) {
        feat_rxmode_timer_start();
    }
}
void feat_rxmode_refresh(void) { feat_rxmode_feed(FEAT_RXMODE_EV_REFRESH, 0, 0); }
void feat_rxmode_base_off(void) { feat_rxmode_feed(FEAT_RXMODE_EV_BASE_OFF, 0, 0); }
void feat_rxmode_base_check(void) {
    feat_rxmode_feed(flag(machine_network(), kBase) ? FEAT_RXMODE_EV_BASE_ON
                                                    : FEAT_RXMODE_EV_BASE_OFF,
                     0, 0);
}
void feat_rxmode_request3(void) { feat_rxmode_feed(FEAT_RXMODE_EV_REQUEST3, 0, 0); }

void feat_rxmode_network_changed(u16 network) {
    if (m.initialised == 0) {
        first_load(network);
    }
    read_timer_config(network);
    if (m.state == 2 || m.state == 4) {
        if (m.duration_s != 0) {
            feat_rxmode_timer_start();
        } else {
            timer_stop();
        }
    }
    if (!flag(network, kBase) || feat_ptt_mode_on() != 0) {
        feat_rxmode_base_off();
    } else {
        feat_rxmode_base_check();
    }
}

void feat_rxmode_on_network_msg(u32 origin, u16 network) {
    if (origin == 0 && flag(kGlobal, kCancelOnChange)) {
        feat_rxmode_cancel(0, 0);
        feat_rxmode_release(0);
    }
    feat_rxmode_network_changed(network);
}

void feat_rxmode_recompute(u32 notify) {
    if (m.initialised == 0) {
        first_load(machine_network());
    }
    const u32 mode = mode_of(m.state, machine_network());
    if (mode != m.mode || notify != 0) {
        m.mode = mode;
        publish(mode);
    }
}

void feat_rxmode_on_list(u32 notify) { feat_rxmode_recompute(notify); }

void feat_rxmode_after_return(void) {
    if (m.initialised == 0) {
        return;  // the first network load sets the base
    }
    if (!flag(machine_network(), kBase) || feat_ptt_mode_on() != 0) {
        feat_rxmode_base_off();
    } else {
        feat_rxmode_feed(FEAT_RXMODE_EV_BASE_ON, 0, 0);
    }
}

u32 feat_rxmode_state(void) { return m.state; }
u32 feat_rxmode_get_mode(void) { return m.mode; }
u8 feat_rxmode_idle(void) { return m.state == 2 || m.state == 4 ? 1 : 0; }
u8 feat_rxmode_fn9_active(void) { return m.state == 3 || m.state == 5 ? 1 : 0; }
u8 feat_rxmode_locked(void) { return m.requested; }
u8 feat_rxmode_gate_busy(void) { return m.gate == 1 ? 1 : 0; }

void feat_rxmode_timer_start(void) {
    if (m.duration_s == 0) {
        return;
    }
    if (m.timer == nullptr) {
        m.timer = tmr_create_callback(timer_expiry);
    }
    tmr_start(m.timer, m.duration_s * 1000);
    m.running = true;
    m.remaining_ms = 0;
    if (m.gate == 1 || cp_busy()) {
        feat_rxmode_timer_pause();
    }
}
void feat_rxmode_timer_pause(void) {
    if (m.timer != nullptr && m.running) {
        m.remaining_ms = tmr_remaining_ms(m.timer);
        (void)tmr_stop(m.timer);
        m.running = false;
    }
}
void feat_rxmode_timer_resume(void) {
    if (m.timer == nullptr || tmr_is_valid(m.timer) == 0) {
        return;
    }
    if (m.timer_mode == 0) {
        if (!m.running && m.remaining_ms != 0) {
            tmr_start(m.timer, m.remaining_ms);
            m.running = true;
            m.remaining_ms = 0;
        }
    } else {
        feat_rxmode_timer_start();
    }
}
void feat_rxmode_gate_report(u32 word) {
    if (word == 1) {
        m.gate = 1;
        feat_rxmode_timer_pause();
        return;
    }
    m.gate = 2;
    if (!cp_busy()) {
        feat_rxmode_timer_resume();
    }
}
u32 feat_rxmode_timer_remaining_for_tests(void) {
    return m.timer != nullptr && m.running ? tmr_remaining_ms(m.timer) : 0;
}

void feat_rxmode_option_toggle(void) {}

// The service side's start and leave use the machine's request mark; the user's hold mark keeps
// the mode through a service's leave.
void feat_rxmode_service_start(u32, u32, u32, u32, u32) { feat_rxmode_start_requested(); }
void feat_rxmode_service_leave(u32) { feat_rxmode_end_requested(0); }

namespace {
u32 g_network_word = 0;
}  // namespace
void feat_rxmode_set_network_word(u32 word) { g_network_word = word; }
u32 feat_rxmode_network_word(void) { return g_network_word; }
