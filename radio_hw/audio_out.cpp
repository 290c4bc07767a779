// radio_hw/audio_out.cpp
#include "radio_hw/audio_out.h"

#include <cstring>

#include "board/board_audio.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/audio_profile.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u16 kLevelBase[3][2] = {{7512, 15024}, {7512, 15024}, {7512, 0}};
constexpr u16 OFFSET2_FLAGGED = 10291, OFFSET2_PLAIN = 5146;

// Hand-over machine.
enum : u32 { HO_RELEASE = 0, HO_TAKE = 1, HO_REFRESH = 2, HO_TIMER_A = 3, HO_TIMER_B = 4 };

struct Hs {
    u8 link_up;
    u8 link_type;
    u8 wanted;
    u8 in_flight;
    u8 request_a;
    u8 request_b;
    KMutex lock;
    bool lock_ready;
    AudioHsRequest records[2];  // [0] link type 0, [1] the headset link
};

struct Out {
    u32 word;
    u32 ext_in_use;
    u8 ext_present;
    u8 gain_skip;
    u8 custom_set;
    u16 custom_level;
    u16 offset_plain;
    u16 offset_flagged;
    u32 offset_mode;
    u32 route;
    u32 saved_route;
    u8 busy;
    u32 output_type;
    u32 ho_state;
    u32 ho_target;
    Timer *timer_a;
    Timer *timer_b;
    u8 acc_mode_a;  // the accessory audio mode's two bytes
    u8 acc_mode_b;
    u8 acc_active;
};

Out g = {AUDIO_OUT_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0};
Hs g_hs = {};
AudioOutOps g_ops = {};
AudioHsConnectFn g_hs_connect = nullptr;

u32 input_byte3(void) { return g_ops.input_byte3 != nullptr ? g_ops.input_byte3() : 0; }

u8 read_flag(u32 field) {
    if (g.gain_skip != 0 || !db_is_open(1) || !db_has_instance(nullptr, field, 0)) {
        return 0;
    }
    return db_read_field(nullptr, field, 0, 0, 8, false, false) != 0 ? 1 : 0;
}

void lock(void) {
    if (!g_hs.lock_ready) {
        kmutex_init(&g_hs.lock);
        g_hs.lock_ready = true;
    }
    kmutex_lock(&g_hs.lock);
}
void unlock(void) { kmutex_unlock(&g_hs.lock); }

// ---- the headset request and its completion ----------------------------------------------------

void hs_complete(u32 result) {
    lock();
    g_hs.in_flight = 0;
    bool cleared = false;
    u32 type = 0;
    if (result == 0 && g_hs.wanted != 0 && g_hs.link_up != 0) {
        g_hs.wanted = 0;  // not asked again until request A or B changes
        cleared = true;
        type = g_hs.link_type;
    }
    unlock();
    if (cleared) {
        if (type != 0) {
            evlog_record_input(AUDIO_OUT_EVLOG_HS_CONNECT, SYS_HERE(), type, 0);
        }
        // A selection made while the connect was in flight may have turned the output to the
        // headset: it goes back to the loudspeaker, not left on a headset without audio.
        msg_post_call(TASK_CP, [](void *) { audio_out_select(0); });
    }
}

void hs_run(void *payload) {
    AudioHsRequest *r;
    std::memcpy(&r, payload, sizeof r);
    const bool headset_link = r == &g_hs.records[1];
    if (headset_link && g_hs_connect != nullptr) {
        g_hs_connect(r);
    } else if (r->complete != nullptr) {
        // A link of type 0 carries no audio connect here (and without the Bluetooth side no
        // headset link does either): the request completes with 0, no link.
        r->complete(0);
    }
}

// Under the lock: asks the Bluetooth task when nothing is in flight and audio is wanted.
void hs_request_locked(void) {
    if (g_hs.in_flight != 0 || g_hs.wanted == 0) {
        return;
    }
    g_hs.in_flight = 1;
    AudioHsRequest *r = &g_hs.records[g_hs.link_type != 0 ? 1 : 0];
    *r = AudioHsRequest{TASK_CP, 1, 0, hs_complete, 1};
    std::memcpy(msg_alloc_call(TASK_BLUETOOTH_MAIN, hs_run, sizeof r), &r, sizeof r);
    msg_post(TASK_BLUETOOTH_MAIN);
}

void hs_update_wanted(void) {
    const u8 wanted = (g_hs.request_a != 0 || g_hs.request_b != 0) ? 1 : 0;
    const bool changed = wanted != g_hs.wanted;
    g_hs.wanted = wanted;
    if (changed && g_hs.link_up != 0) {
        hs_request_locked();
    }
}

// ---- hand-over -----------------------------------------------------------------------------

void slot_hook(void) {
    if (g_ops.slot_update != nullptr) {
        g_ops.slot_update();
    }
}

void ho_step(u32 event) {
    auto impossible = [&] { fatal(g.ho_state, event, SYS_HERE()); };
    switch (g.ho_state) {
    case 0:
        if (event == HO_TAKE || event == HO_REFRESH) {
            audio_out_set_route(1);
            tmr_start(g.timer_a, AUDIO_OUT_STEP_MS);
            g.ho_state = 1;
        }
        return;
    case 1:
        switch (event) {
        case HO_TAKE: g.ho_target = 3; return;
        case HO_RELEASE: g.ho_target = 0; return;
        case HO_TIMER_A:
            if (g.ho_target == 3) {
                g.ho_state = 3;
                audio_out_set_route(2);
                slot_hook();
            } else {
                g.ho_state = 2;
                tmr_start(g.timer_b, AUDIO_OUT_STEP_MS);
            }
            return;
        default: return;
        }
    case 2:
        switch (event) {
        case HO_TAKE:
            tmr_stop(g.timer_b);
            g.ho_state = 3;
            audio_out_set_route(2);
            slot_hook();
            return;
        case HO_RELEASE: g.ho_target = 0; return;
        case HO_REFRESH: tmr_start(g.timer_b, AUDIO_OUT_STEP_MS); return;
        case HO_TIMER_A: impossible(); return;
        default:
            g.ho_state = 0;
            g.ho_target = 0;
            audio_out_set_route(0);
            return;
        }
    case 3:
        switch (event) {
        case HO_TAKE: slot_hook(); return;
        case HO_RELEASE:
            g.ho_target = 0;
            g.ho_state = 2;
            audio_out_set_route(1);
            tmr_start(g.timer_b, AUDIO_OUT_STEP_MS);
            return;
        case HO_TIMER_A: impossible(); return;
        default: return;
        }
    default: impossible();
    }
}

void ho_event_cp(void *payload) {
    u32 event;
    std::memcpy(&event, payload, sizeof event);
    ho_step(event);
}

void ho_post(u32 event) {
    std::memcpy(msg_alloc_call(TASK_CP, ho_event_cp, sizeof event), &event, sizeof event);
    msg_post(TASK_CP);
}

void timer_a_alarm(void) { ho_post(HO_TIMER_A); }
void timer_b_alarm(void) { ho_post(HO_TIMER_B); }

void post_u32(MsgCallFn fn, u32 v) {
    std::memcpy(msg_alloc_call(TASK_CP, fn, sizeof v), &v, sizeof v);
    msg_post(TASK_CP);
}

void input_changed_cp(void *payload) {
    u32 v;
    std::memcpy(&v, payload, sizeof v);
    audio_out_input_changed(v);
    if (g_ops.apply_level != nullptr) {
        g_ops.apply_level();
    }
}

void send_to_cp(const u8 *m) { msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m)); }

}  // namespace

void audio_out_set_ops(const AudioOutOps &ops) { g_ops = ops; }
void audio_hs_set_connect_handler(AudioHsConnectFn fn) { g_hs_connect = fn; }

// ---- selection -------------------------------------------------------------------------------

void audio_out_select(u32 force) {
    u32 word = AUDIO_OUT_INTERNAL;
    if (g_hs.wanted != 0 && g_hs.link_up != 0) {
        word = AUDIO_OUT_HEADSET;
    } else if (g.ext_present != 0) {
        word = AUDIO_OUT_EXTERNAL;
    }
    g.ext_in_use = word == AUDIO_OUT_EXTERNAL ? 1 : 0;
    if (force == 0 && word == g.word) {
        return;
    }
    g.word = word;
    u8 flag = 0;
    if (word == AUDIO_OUT_INTERNAL) {
        flag = read_flag(AUDIO_OUT_FIELD_FLAG_INT);
    } else if (word == AUDIO_OUT_EXTERNAL) {
        flag = read_flag(AUDIO_OUT_FIELD_FLAG_EXT);
    }
    u16 level = (flag == 1 && g.custom_set != 0) ? g.custom_level : kLevelBase[word][flag];
    level = static_cast<u16>(level - (flag != 0 ? g.offset_flagged : g.offset_plain));
    dsp_send_cmd87(level);
    audio_out_route_apply();
}

void audio_out_route_apply(void) {
    u16 value = 0;
    u16 message = AUDIO_OUT_MSG_ROUTE_INT;
    const u32 not_l = g.ext_in_use != 0 ? 0 : 1;
    if (g.word == AUDIO_OUT_HEADSET) {
        board_audio_sel_off();
        if (g.route == 2) {
            value = 2;
            message = AUDIO_OUT_MSG_ROUTE_EXT;
        }
    } else {
        switch (g.route) {
        case 0: board_audio_sel_off(); break;
        case 1: board_audio_sel_auto(not_l); break;
        case 2:
            board_audio_sel_ext(not_l);
            value = 1;
            message = AUDIO_OUT_MSG_ROUTE_EXT;
            break;
        default: fatal(g.route, 2, SYS_HERE());
        }
    }
    dsp_send_cmd144(value);
    msg_send_byte(TASK_PERS, message, 0);
}

void audio_out_set_route(u32 route) {
    g.route = route;
    if (g.busy != 0) {
        return;
    }
    if (g.word == AUDIO_OUT_NONE) {
        g.ext_present = static_cast<u8>(input_byte3() != 0 ? 1 : 0);
        audio_out_select(0);
    } else {
        audio_out_route_apply();
    }
}

u32 audio_out_cfg_is_type1(void) { return g.word == AUDIO_OUT_EXTERNAL ? 1 : 0; }
void audio_out_set_gain_skip(u32 on) { g.gain_skip = on != 0 ? 1 : 0; }
void audio_out_set_custom_level(u16 level) {
    g.custom_level = level;
    g.custom_set = 1;
}

void audio_out_input_changed(u32 value) {
    if (g.busy != 0) {
        return;
    }
    if (value == 0) {
        g.offset_plain = 0;
        g.offset_flagged = 0;
    } else {
        switch (g.offset_mode) {
        case 0: break;
        case 1: audio_out_post_offsets_mode1(); break;
        case 2: audio_out_post_offsets_mode2(); break;
        default: fatal(g.offset_mode, 2, SYS_HERE());
        }
    }
    g.ext_present = static_cast<u8>(input_byte3() != 0 ? 1 : 0);
    audio_out_select(0);
    audio_out_select(1);
}

void audio_out_offsets_mode1(void) {
    if (g.offset_mode == 0) {
        g.offset_mode = 1;
    }
    if (g.word == AUDIO_OUT_EXTERNAL) {
        g.offset_plain = 0;
        g.offset_flagged = 0;
        audio_out_select(1);
    }
}

void audio_out_offsets_mode2(void) {
    if (g.offset_mode == 0) {
        g.offset_mode = 2;
    }
    if (g.word == AUDIO_OUT_EXTERNAL) {
        g.offset_flagged = OFFSET2_FLAGGED;
        g.offset_plain = OFFSET2_PLAIN;
        audio_out_select(1);
    }
}

void audio_out_post_offsets_mode1(void) {
    msg_post_call(TASK_CP, [](void *) { audio_out_offsets_mode1(); });
}
void audio_out_post_offsets_mode2(void) {
    msg_post_call(TASK_CP, [](void *) { audio_out_offsets_mode2(); });
}

void audio_out_input_cb(u32 value) { post_u32(input_changed_cp, value); }

// ---- headset -----------------------------------------------------------------------------------

void audio_hs_init(void) {
    if (!g_hs.lock_ready) {
        kmutex_init(&g_hs.lock);
        g_hs.lock_ready = true;
    }
    g_hs.link_up = 0;
    g_hs.link_type = 0;
    g_hs.wanted = 0;
    g_hs.in_flight = 0;
    g_hs.request_a = 0;
    g_hs.request_b = 0;
    g_hs.records[0] = AudioHsRequest{};
    g_hs.records[1] = AudioHsRequest{};
}

void audio_hs_link_up(u32 type) {
    lock();
    g_hs.link_up = 1;
    g_hs.link_type = static_cast<u8>(type);
    hs_request_locked();
    unlock();
    audio_out_select(0);
}

void audio_hs_link_down(void) {
    lock();
    g_hs.link_up = 0;
    unlock();
    audio_out_select(0);
}

void audio_hs_post_link_up(u32 type) {
    post_u32([](void *p) {
        u32 t;
        std::memcpy(&t, p, sizeof t);
        audio_hs_link_up(t);
    }, type);
}

void audio_hs_post_link_down(void) {
    msg_post_call(TASK_CP, [](void *) { audio_hs_link_down(); });
}

void audio_hs_post_request_a(u32 on) {
    post_u32([](void *p) {
        u32 v;
        std::memcpy(&v, p, sizeof v);
        audio_hs_request_a(v);
    }, on);
}

void audio_hs_request_a(u32 on) {
    lock();
    g_hs.request_a = on != 0 ? 1 : 0;
    hs_update_wanted();
    unlock();
    audio_out_select(0);
}

void audio_hs_set_request_b(u32 on) {
    lock();
    g_hs.request_b = on != 0 ? 1 : 0;
    hs_update_wanted();
    unlock();
}

void audio_hs_post_request(void) {
    lock();
    hs_request_locked();
    unlock();
}

u32 audio_hs_link_is_up(void) { return g_hs.link_up; }

// ---- output type ---------------------------------------------------------------------------

void audio_send_mode(u32 type) {
    g.output_type = type;
    audio_profile_set_type(type);
    switch (type) {
    case 1:
        audio_hs_set_request_b(0);
        dsp_send_cmd143(0);
        break;
    case 2:
        audio_hs_set_request_b(0);
        dsp_send_cmd143(1);
        break;
    case 5:
        audio_hs_set_request_b(1);
        dsp_send_cmd143(2);
        break;
    case 6:
        audio_hs_set_request_b(0);
        dsp_send_cmd143(3);
        break;
    default: break;
    }
}

// ---- hand-over and mode events -------------------------------------------------------------

void audio_out_route_request(u32 kind) {
    if (kind > HO_REFRESH) {
        fatal(kind, HO_REFRESH, SYS_HERE());
    }
    ho_post(kind);
}

void audio_out_handover_init(void) {
    if (g.timer_a == nullptr) {
        g.timer_a = tmr_create_callback(timer_a_alarm);
        g.timer_b = tmr_create_callback(timer_b_alarm);
    }
    g.ho_state = 0;
    g.ho_target = 0;
    g.route = 0;
    if (g_ops.install_input_cb != nullptr) {
        g_ops.install_input_cb(audio_out_input_cb);
    }
}

void audio_out_mode_event(u32 mode, u32 event) {
    if (mode <= 2) {
        g.saved_route = g.route;
    }
    switch (event) {
    case 0:
    case 1:
        g.ext_present = static_cast<u8>(event);
        audio_out_select(0);
        break;
    case 2:
    case 3: audio_hs_request_a(event - 2); break;
    case 4: break;
    default: fatal(event, 4, SYS_HERE());
    }
    g.busy = 0;
    switch (mode) {
    case 0:
        audio_out_set_route(0);
        g.busy = 1;
        break;
    case 1:
        audio_out_set_route(2);
        g.busy = 1;
        break;
    case 2:
        audio_out_set_route(1);
        g.busy = 1;
        break;
    case 3: audio_out_set_route(g.saved_route); break;
    default: fatal(mode, 3, SYS_HERE());
    }
}

void audio_out_post_mode_event(u32 mode, u32 event) {
    const u32 v[2] = {mode, event};
    std::memcpy(msg_alloc_call(TASK_CP, [](void *p) {
        u32 w[2];
        std::memcpy(w, p, sizeof w);
        audio_out_mode_event(w[0], w[1]);
    }, sizeof v), v, sizeof v);
    msg_post(TASK_CP);
}

// ---- notices -------------------------------------------------------------------------------

void audio_out_announce(void) {
    alignas(4) u8 m[12] = {};
    const TaskMessage head{12, AUDIO_OUT_MSG_ANNOUNCE, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    send_to_cp(m);
}

void audio_post_req_latched(u8 key, u32 number) {
    alignas(4) u8 m[16] = {};
    const TaskMessage head{16, AUDIO_OUT_MSG_SLOT, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = key;
    m[10] = board_local_platform();
    std::memcpy(m + 12, &number, 4);
    send_to_cp(m);
}

void audio_apply_req_level(u32 level) {
    static constexpr u32 STEP[3] = {HO_RELEASE, HO_TAKE, HO_REFRESH};
    if (level > 2) {
        fatal(level, 2, SYS_HERE());
    }
    ho_post(STEP[level]);
}

// Both are without effect: the output selection keeps no board state of its own at start-up.
void audio_out_board_state(void) {}
void audio_out_nop(void) {}

void audio_out_shutdown(void) {
    g.word = AUDIO_OUT_NONE;
    g.ext_in_use = 0;
    g.ext_present = 0;
    g.acc_mode_a = 0;
    g.acc_mode_b = 0;
    g.acc_active = 0;
    board_audio_power_down();
    audio_hs_init();  // request A and the rest of the headset state
}

AudioOutView audio_out_view(void) {
    return {g.word,        g.route,         g.ho_state,     g.ext_present,
            g_hs.link_up,  g_hs.wanted,     g_hs.in_flight, g.output_type,
            g.acc_mode_a,  g.acc_mode_b,    g.acc_active};
}

void audio_out_set_external_present(u8 present) { g.ext_present = present; }

void audio_post_accessory_mode(u8 a, u8 b) {
    const u8 mode[2] = {a, b};
    std::memcpy(msg_alloc_call(TASK_CP, [](void *p) {
        const u8 *m = static_cast<const u8 *>(p);
        g.acc_mode_a = m[0];
        g.acc_mode_b = m[1];
    }, sizeof mode), mode, sizeof mode);
    msg_post(TASK_CP);
}
void audio_post_accessory_active(u32 active) {
    post_u32([](void *p) {
        u32 v = 0;
        std::memcpy(&v, p, sizeof v);
        g.acc_active = v != 0 ? 1 : 0;
    }, active);
}
