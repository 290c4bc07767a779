// services/accaud.cpp: the accessory audio route mask, the output mode and audio client 3.
#include "services/accaud.h"

#include "features/feat_lines.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/audio_route.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct State {
    u8 route_enabled;  // set by 0x1C08, kept until restart
    u16 mask;
    u8 output_mode;
};
constexpr State kStart = {0, 0, 1};
State g = kStart;
Timer *g_release_timer = nullptr;  // CP task; created on first use, deleted after each wait

void post_cp(void (*fn)(void *)) {
    (void)msg_alloc_call(TASK_CP, fn, 1);  // a call carries at least one byte
    msg_post(TASK_CP);
}

void release_done(void *) {
    audio_post_client_event(ACCAUD_CLIENT);
    if (g_release_timer != nullptr && tmr_is_valid(g_release_timer)) {
        tmr_delete(&g_release_timer);
    }
    g_release_timer = nullptr;
}

void timer_cb(void) { post_cp(release_done); }

void release(void *) {
    if (g_release_timer == nullptr || !tmr_is_valid(g_release_timer)) {
        g_release_timer = tmr_create_callback(timer_cb);
    }
    accaud_apply_route26(0);
    tmr_start(g_release_timer, ACCAUD_RELEASE_MS);
}

}  // namespace

void accaud_on_route_enable(const TaskMessage *message) {
    g.route_enabled = 1;
    audio_post_accessory_mode(1, uimsg_u8(message, 12));
}

u8 accaud_route_enabled(void) { return g.route_enabled; }

void accaud_route_bt_set(u32 on) { accaud_route_bit_set(on, ACCAUD_BIT_BT); }

void accaud_route_bit_set(u32 on, u32 bit) {
    if (bit > 15) {
        return;
    }
    const u16 before = g.mask;
    const u16 b = static_cast<u16>(1u << bit);
    g.mask = static_cast<u16>(on != 0 ? g.mask | b : g.mask & ~b);
    if ((before == 0) != (g.mask == 0)) {
        audio_post_accessory_active(g.mask != 0 ? 1 : 0);
    }
}

void accaud_set_output_mode(u32 on) {
    g.output_mode = on != 0 ? 1 : 0;
    if (on != 0) {
        audio_out_post_offsets_mode1();
    } else {
        audio_out_post_offsets_mode2();
    }
}

u32 accaud_toggle_output_mode(void) {
    const u32 type1 = audio_out_cfg_is_type1();
    if (type1 != 0) {
        accaud_set_output_mode(g.output_mode == 0 ? 1 : 0);
    }
    feat_post_ui_event(ACCAUD_UI_EVENT_OUTPUT, g.output_mode, static_cast<u8>(type1 != 0 ? 1 : 0), 1);
    return type1 != 0 ? 0 : 1;
}

void accaud_apply_route26(u32 on) {
    audio_eval_rx_gates();
    audio_route_elem_set(ACCAUD_ROUTE_ELEMENT, on);
    audio_apply_routes_full();
}

void accaud_register_audio_client(void) {
    audio_register_client_cb(
        ACCAUD_CLIENT, {.active = [] { post_cp([](void *) {}); },
                        .start = [] { post_cp([](void *) { accaud_apply_route26(1); }); },
                        .stop = [] { post_cp(release); }});
}

void pers_empty_hook_a(const TaskMessage *) {}
void pers_empty_hook_b(void) {}

AccaudView accaud_view(void) { return {g.route_enabled, g.mask, g.output_mode}; }

void accaud_reset_for_tests(void) {
    g = kStart;
    g_release_timer = nullptr;
}
