// features/signalling/sibt.cpp
#include "features/signalling/sibt.h"

#include <cstring>

#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Sibt {
    SibtConfig config;
    u32 mode;
    u32 code;
    u8 enabled;
    u8 detected;
    u32 state;
    u16 elapsed;
    u16 target;
    Timer *timer;
    bool configured;
    u8 block[SIBT_DECODER_BLOCK_BYTES];
};
void (*g_gate_event)(u32 event) = nullptr;
Sibt g{{}, 0, SIBT_NO_CODE, 0, 0, 0, 0, 0, nullptr, false, {}};

u16 step_against(u16 bound_x10, u16 mixing_x10) {
    const s32 diff = static_cast<s32>(bound_x10 / 10) - static_cast<s32>(mixing_x10 / 10);
    return static_cast<u16>(static_cast<s16>((diff * 33554) >> 12));
}

void timer_stop(void) { tmr_delete(&g.timer); }

void timer_start(u32 ms) {
    if (g.timer == nullptr) {
        g.timer = tmr_create_message_to(SIBT_MSG_RX_TIMER, TASK_CP);
    }
    tmr_start(g.timer, ms);
}

u32 time_left(void) { return g.timer != nullptr ? tmr_remaining_ms(g.timer) : 0; }

void timing_reset(void) {
    timer_stop();
    g.state = 0;
    g.elapsed = 0;
    g.target = g.config.decoder_ms;
}

void post(u32 event) {
    alignas(8) u8 m[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = SIBT_MSG_EVENT;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(m + 8, &event, 4);
    std::memcpy(m + 12, &g.code, 4);
    msg_send_copy(TASK_PERS, head);
}

}  // namespace

void feat_sibt_decoder_block(const SibtConfig *c, u8 out[SIBT_DECODER_BLOCK_BYTES]) {
    be16_put(out, c->confidence);
    be16_put(out + 2, c->tone_gap);
    be16_put(out + 4, static_cast<u16>(c->mixing_freq / 10));
    be16_put(out + 6, c->bandwidth);
    be16_put(out + 8, step_against(c->upper_bound, c->mixing_freq));
    be16_put(out + 10, 0x8000);
    be16_put(out + 12, step_against(c->lower_bound, c->mixing_freq));
    be16_put(out + 14, 0x8000);
}

u32 feat_sibt_decoder_ready(void) { return audio_participant_is_ready(AUDIO_PART_SIBT_RX) != 0 ? 1 : 0; }

void feat_sibt_decoder_start(void) {
    if (!g.configured || feat_sibt_decoder_ready() == 0) {
        return;
    }
    dsp_send_cmd69(g.block);
    dsp_send_cmd70();
}

void feat_sibt_apply(const SibtConfig *config) {
    timing_reset();
    g.target = config->decoder_ms;
    feat_sibt_decoder_block(config, g.block);
    g.configured = true;
    feat_sibt_decoder_start();
}

void feat_sibt_set_config(const SibtConfig *config) {
    g.config = *config;
    feat_sibt_apply(&g.config);
    if (g.config.start_now != 0) {
        feat_sibt_post_event(1);
    }
}

const SibtConfig *feat_sibt_get_config(void) { return &g.config; }

void feat_sibt_set_code(u32 code, const u8 *enable) {
    g.detected = 0;
    g.enabled = enable != nullptr && *enable != 0 ? 1 : 0;
    g.code = g.enabled != 0 ? code : SIBT_NO_CODE;
}

void feat_sibt_set_mode(u32 mode) { g.mode = mode; }
u32 feat_sibt_enabled(void) { return g.enabled; }
u32 feat_sibt_detected(void) { return g.detected; }

void feat_sibt_post_event(u32 flag) { post(flag != 0 ? SIBT_EVENT_DECODED : SIBT_EVENT_ENDED); }

void feat_sibt_post_detected(void) {
    timing_reset();
    post(SIBT_EVENT_RESET);
}

void feat_sibt_rx_tone_on(const u8 *, u32) {
    switch (g.state) {
    case 0:
        g.state = 1;
        if (g.target != 0) {
            timer_start(g.target);
        }
        break;
    case 2: {
        // The tone is back within the gap: the count goes on for what it still needs.
        g.state = 1;
        const s32 rest = static_cast<s32>(time_left()) + g.target - g.elapsed -
                         static_cast<s32>(SIBT_GAP_MS);
        if (rest > 0) {
            timer_start(static_cast<u32>(rest));
        }
        g.elapsed = 0;
        break;
    }
    case 4:
        g.state = 3;
        timer_stop();
        g.elapsed = 0;
        break;
    default:  // 1, 3 and 5
        g.elapsed = 0;
        break;
    }
}

void feat_sibt_rx_tone_off(const u8 *, u32) {
    switch (g.state) {
    case 1: {
        g.state = 2;
        const u32 left = time_left();
        g.elapsed = static_cast<u16>(g.target > left ? g.target - left : 0);
        timer_start(SIBT_GAP_MS);
        break;
    }
    case 3:
        g.state = 4;
        timer_start(SIBT_GAP_MS);
        break;
    default:
        break;
    }
}

void feat_sibt_rx_timer_expired(void) {
    switch (g.state) {
    case 1:
        g.state = 3;
        feat_sibt_post_event(1);
        break;
    case 2:
        g.state = 0;
        break;
    case 4:
        g.state = 5;
        feat_sibt_post_event(0);
        break;
    default:
        break;
    }
    g.elapsed = 0;
    timer_stop();
}

void feat_sibt_on_detect(const u8 *record, u32 size) {
    if (record == nullptr || size < 9) {
        return;
    }
    g.detected = record[8] != 0 ? 1 : 0;
    if (g_gate_event != nullptr) {
        g_gate_event(g.detected != 0 ? 6 : 7);  // tone present / absent
    }
}

void feat_sibt_set_gate_hook(void (*gate_event)(u32 event)) { g_gate_event = gate_event; }

SibtTimingView feat_sibt_timing(void) { return {g.state, g.elapsed, g.target, time_left()}; }

void feat_sibt_reset_for_tests(void) {
    timer_stop();
    g = Sibt{{}, 0, SIBT_NO_CODE, 0, 0, 0, 0, 0, nullptr, false, {}};
}
