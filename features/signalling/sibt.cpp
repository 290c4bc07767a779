// features/signalling/sibt.cpp
#include "features/signalling/sibt.h"

#include <cstring>

#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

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

// The encoder of a transmission: armed block, its duration and the caller's callback.
struct Encoder {
    bool armed;
    u16 level;
    u16 frequency;
    u16 duration;
    SibtEncodeCallback callback;
    Timer *timer;
};
Encoder g_enc{};
u16 g_level = 0;  // database 0's tone level, kept at channel load

// One value of database db's field; fallback when the database is closed or the value absent.
u32 field_or(u32 db, u32 id, u16 instance, u32 fallback) {
    if (!db_initialised() || !db_is_open(db)) {
        return fallback;
    }
    DbHandle *h = db_get_handle(db, nullptr);
    if (h == nullptr) {
        return fallback;
    }
    u32 v = fallback;
    if (db_has_instance(h, id, instance) && db_field_element_count(h, id, instance) != 0) {
        v = db_read_field(h, id, instance, 0, 32, false, false);
    }
    db_handle_release(&h);
    return v;
}

void encoder_expired(void) { msg_post_call(TASK_CP, [](void *) { feat_sibt_encode_stop(0); }); }
Sibt g{{}, 0, SIBT_NO_CODE, 0, 0, 0, 0, 0, nullptr, false, {}};

u16 step_against(u16 bound_x10, u16 mixing_x10) {
    const s32 diff = static_cast<s32>(bound_x10 / 10) - static_cast<s32>(mixing_x10 / 10);
    return static_cast<u16>(static_cast<s16>((diff * 33554) >> 12));
}

void timer_stop(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
}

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
    feat_sibt_encode_cancel();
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

void feat_sibt_load_channel(u16 channel, u16 network, SibtConfig *out) {
    *out = SibtConfig{};
    out->decoder_enabled = field_or(1, 0x10521, channel, 0) != 0 ? 1 : 0;
    const u16 profile = static_cast<u16>(field_or(1, 0x11538, network, 0xFFFF));
    if (profile != 0xFFFF && field_or(1, 0x14B00, profile, 0) != 0) {
        out->encoder_freq = static_cast<u16>(field_or(1, 0x14B01, profile, 0));
        out->lower_bound = static_cast<u16>(field_or(1, 0x14B02, profile, 0));
        out->upper_bound = static_cast<u16>(field_or(1, 0x14B03, profile, 0));
        out->mixing_freq = static_cast<u16>(field_or(1, 0x14B04, profile, 0));
        out->bandwidth = static_cast<u16>(field_or(1, 0x14B05, profile, 0));
        out->encoder_ms = static_cast<u16>(field_or(1, 0x14B06, profile, 0));
        out->lead_in_ms = static_cast<u16>(field_or(1, 0x14B07, profile, 0));
        out->value_14b08 = static_cast<u16>(field_or(1, 0x14B08, profile, 0));
        out->decoder_ms = static_cast<u16>(field_or(1, 0x14B09, profile, 0));
    }
    out->confidence = SIBT_CONFIDENCE_MS;
    out->tone_gap = SIBT_TONE_GAP_MS;
    g_level = static_cast<u16>(field_or(0, 0x3600, 0, 0));
    out->level = g_level;
    if (g_gate_event != nullptr) {
        g_gate_event(7);
    }
}

u32 feat_sibt_encode_start(SibtEncodeCallback callback, u32 flag, u32) {
    g_enc.callback = callback;
    u16 network = 0xFFFF;
    const auto net = [&network](u32 id, u32 fallback) {
        return field_or(1, id, network, fallback);
    };
    (void)systab_get_table_network(&network);
    switch (g.mode) {
    case 2:
        g_enc.frequency = flag != 0 ? static_cast<u16>(net(0x11539, 0)) : 0;
        g_enc.duration = 150;
        break;
    case 3:
    case 4:
        if (flag != 0) {
            const u16 profile = static_cast<u16>(net(0x11524, 0xFFFF));
            g_enc.frequency = static_cast<u16>(field_or(1, g.mode == 3 ? 0x1350D : 0x1350E,
                                                        profile, 0));
            g_enc.duration = static_cast<u16>(field_or(1, g.mode == 3 ? 0x1350F : 0x13510,
                                                       profile, 0));
        } else {
            g_enc.frequency = 0;
            g_enc.duration = 0;
        }
        break;
    default:
        g_enc.frequency = g.config.encoder_freq;
        g_enc.duration = g.config.encoder_ms;
        break;
    }
    g_enc.level = g.config.level != 0 ? g.config.level : g_level;
    g_enc.armed = true;
    feat_sibt_send_encoder();
    return audio_participant_is_ready(AUDIO_PART_SIBT_TX);
}

void feat_sibt_send_encoder(void) {
    if (!g_enc.armed || audio_participant_is_ready(AUDIO_PART_SIBT_TX) == 0) {
        return;  // stays armed for the participant
    }
    u8 block[4];
    be16_put(block, g_enc.level);
    be16_put(block + 2, g_enc.frequency);
    dsp_send_cmd68(block);
}

u32 feat_sibt_encode_routes(void) {
    if (g_enc.duration == 0) {
        feat_sibt_encode_stop(0);
        return 0;
    }
    if (g_enc.timer == nullptr) {
        g_enc.timer = tmr_create_callback(encoder_expired);
    }
    tmr_start(g_enc.timer, g_enc.duration);
    return 1;
}

void feat_sibt_encode_stop(u32 flag) {
    if (g_enc.timer != nullptr) {
        tmr_delete(&g_enc.timer);
    }
    g_enc.armed = false;
    if (flag == 0 && g_enc.callback != nullptr) {
        g_enc.callback(7, 0);
    }
}

// The SIBT transmission's class actions: once the lead-in has run the tone sounds for the
// encoder duration, and its end ends the transmission.
void feat_sibt_tx_begin(void) {
    (void)feat_sibt_encode_start([](u32, u32) {
        const SigCallOps &ops = sig_call_ops();
        if (ops.end_request != nullptr) {
            ops.end_request(SIBT_MODE_CLASS, 1);
        }
    }, 0, 0);
    (void)feat_sibt_encode_routes();
}

void feat_sibt_tx_stopped(void) { feat_sibt_encode_cancel(); }

void feat_sibt_encode_cancel(void) {
    if (g_enc.timer != nullptr && tmr_is_running(g_enc.timer) != 0) {
        feat_sibt_encode_stop(1);
    }
}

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
    if (g_enc.timer != nullptr) {
        tmr_delete(&g_enc.timer);
    }
    g_enc = Encoder{};
    g_level = 0;
    g = Sibt{{}, 0, SIBT_NO_CODE, 0, 0, 0, 0, 0, nullptr, false, {}};
}
