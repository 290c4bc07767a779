// radio_hw/audio_path.cpp
#include "radio_hw/audio_path.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// Which path each participant belongs to and whether the path tracks it; the functions are
// installed by their owners (audio_participant_set_function), the tones' here.
struct Slot {
    u8 tx_side;
    u8 rx_side;
    u8 tracked;
};
constexpr Slot SLOTS[AUDIO_PARTICIPANTS] = {
    {0, 1, 1}, {1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, 1, 1}, {1, 0, 1},
    {0, 1, 1}, {1, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 1, 1}, {1, 0, 0},
};

constexpr u16 TONE_A_FIXED[3] = {0x99A7, 0x1333, 0x2000};
constexpr u16 TONE_B_LEVEL_FIXED = 10960;
constexpr u16 RX_PARAM_DEFAULTS[6] = {4, 4096, 14766, 19660, 15000, 29491};
constexpr u32 FIELD_RX_PARAM_FIRST = 0x4903;
constexpr u32 FIELD_RX_LEVEL = 0x12C00;
constexpr u16 RX_LEVEL_DEFAULT = 2850;
constexpr u32 STOP_PATH = 0, RUN_SIDE_A = 1, RUN_SIDE_B = 2;  // DSP command 35

struct Path {
    AudioParticipantFn functions[AUDIO_PARTICIPANTS];
    u8 active[AUDIO_PARTICIPANTS];
    u8 in_path[AUDIO_PARTICIPANTS];
    ToneAParams tone_a;
    u8 tone_a_pending;
    ToneBParams tone_b;
    u8 tone_b_pending;
    u32 tone_state;
    u8 tone_b_running;
    u16 tone_b_level;
    u16 tone_setting;
    u32 stop_word;
    u32 radio_path_mode;
    u16 rx_params[6];
};

constexpr Path initial_path() {
    Path p{};
    p.functions[AUDIO_PART_TONE_A] = audio_tone_a_send_params;
    p.functions[AUDIO_PART_TONE_B] = audio_tone_b_send_params;
    p.tone_b.value = 16;
    return p;
}

constinit Path g = initial_path();

void check_index(u32 index) {
    if (index >= AUDIO_PARTICIPANTS) {
        fatal(index, AUDIO_PARTICIPANTS - 1, SYS_HERE());
    }
}

void prepare(bool tx) {
    for (u8 &f : g.in_path) {
        f = 0;
    }
    for (u32 i = 0; i < AUDIO_PARTICIPANTS; ++i) {
        const bool side = tx ? SLOTS[i].tx_side : SLOTS[i].rx_side;
        if (!g.active[i] || !side) {
            continue;
        }
        g.in_path[i] = 1;
        if (SLOTS[i].tracked && g.functions[i] != nullptr) {
            g.functions[i]();
        }
    }
}

void require_in_path(u32 index) {
    if (!g.in_path[index]) {
        fatal(index, 0, SYS_HERE());
    }
}

}  // namespace

// ---- participants ----------------------------------------------------------------------------

void audio_participant_set_function(u32 index, AudioParticipantFn fn) {
    check_index(index);
    g.functions[index] = fn;
}

void audio_participant_set_active(u32 index) {
    check_index(index);
    g.active[index] = 1;
}

void audio_participant_clear(u32 index) {
    check_index(index);
    g.active[index] = 0;
    g.in_path[index] = 0;
}

u32 audio_participant_is_ready(u32 index) {
    check_index(index);
    return SLOTS[index].tracked ? g.in_path[index] : 1;
}

void audio_prepare_rx_parts(void) { prepare(false); }
void audio_prepare_tx_parts(void) { prepare(true); }

void audio_participants_reset(void) {
    for (u32 i = 0; i < AUDIO_PARTICIPANTS; ++i) {
        g.active[i] = 0;
        g.in_path[i] = 0;
    }
}

void audio_cp_participant_rearm(void) {
    g.in_path[AUDIO_PART_SIGENG] = 0;
    if (g.active[AUDIO_PART_SIGENG]) {
        g.in_path[AUDIO_PART_SIGENG] = 1;
        if (g.functions[AUDIO_PART_SIGENG] != nullptr) {
            g.functions[AUDIO_PART_SIGENG]();
        }
    }
}

// ---- tone A ----------------------------------------------------------------------------------

void audio_tone_a_encode(const ToneAParams &p, u8 out[20]) {
    const u16 words[10] = {p.rate,     p.tone_count, p.first_tone, p.second_tone, p.fixed[0],
                           p.fixed[1], p.fixed[2],   p.start,      p.zero,        p.type};
    for (u32 i = 0; i < 10; ++i) {
        be16_put(out + 2 * i, words[i]);
    }
}

void audio_tone_a_set_params(u32 type, u16 first, u16 second) {
    ToneAParams p{};
    p.rate = type == 1 ? 1800 : 1500;
    p.second_tone = second == 0 ? first : second;
    p.tone_count = p.second_tone == first ? 1 : 2;
    p.first_tone = first;
    p.fixed[0] = TONE_A_FIXED[0];
    p.fixed[1] = TONE_A_FIXED[1];
    p.fixed[2] = TONE_A_FIXED[2];
    p.start = 0;
    p.type = static_cast<u16>(type);
    audio_tone_a_store_params(&p);
}

void audio_tone_a_store_params(const ToneAParams *params) {
    g.tone_a = *params;
    g.tone_a_pending = 1;
}

void audio_tone_a_set_preset(void) { audio_tone_a_set_params(2, 0x99A7, 0); }

void audio_tone_a_send_params(void) {
    if (!g.tone_a_pending) {
        return;
    }
    if (!g.in_path[AUDIO_PART_TONE_A]) {
        evlog_record(AUDIO_EVLOG_TONE_A_HELD, SYS_HERE(), g.tone_a.type, 0);
        return;
    }
    u8 record[20];
    audio_tone_a_encode(g.tone_a, record);
    dsp_send_cmd14(record);
}

void audio_tone_a_start(void) {
    if (g.tone_state != AUDIO_TONE_IDLE && g.tone_state != AUDIO_TONE_A) {
        evlog_record(AUDIO_EVLOG_TONE_A_OVER_B, SYS_HERE(), g.tone_state, 0);
    }
    if (!g.in_path[AUDIO_PART_TONE_A]) {
        return;
    }
    g.tone_state = AUDIO_TONE_A;
    g.tone_a.start = 1;
    audio_tone_flush_params();
    if (g.tone_a.type == 1) {
        audio_route_elem_on(7);
    } else if (g.tone_a.type == 0 || g.tone_a.type == 2) {
        audio_route_elem_on(20);
    }
    audio_route_sel_update();
    audio_apply_routes_a();
}

void audio_tone_a_stop(void) {
    audio_route_elem_off(g.tone_a.type == 1 ? 7 : 20);
    audio_apply_routes_a();
    g.tone_state = AUDIO_TONE_IDLE;
}

u32 audio_tone_a_get_type(void) { return g.tone_a.type; }

void audio_tone_a_send_cmd16(void) {
    if (g.tone_state == AUDIO_TONE_IDLE) {
        return;
    }
    require_in_path(AUDIO_PART_TONE_A);
    dsp_send_cmd16();
}

void audio_send_cmd17_if_ready(void) {
    require_in_path(AUDIO_PART_TONE_A);
    dsp_send_cmd17();
}

// ---- tone B ----------------------------------------------------------------------------------

void audio_tone_b_encode(const ToneBParams &p, u8 out[18]) {
    const u16 words[9] = {p.level,     p.start,     p.count,     p.values[0], p.values[1],
                          p.values[2], p.values[3], p.value,     p.kind};
    for (u32 i = 0; i < 9; ++i) {
        be16_put(out + 2 * i, words[i]);
    }
}

u32 audio_tone_b_set_params(u32 kind, u16 value) {
    ToneBParams p = g.tone_b;  // the count and values stay until the next set_mode
    p.level = kind == 0 || kind == 2 ? g.tone_b_level : TONE_B_LEVEL_FIXED;
    p.start = 0;
    p.value = value;
    p.kind = static_cast<u16>(kind);
    audio_tone_b_store_params(&p);
    return kind & ~2u;
}

void audio_tone_b_store_params(const ToneBParams *params) {
    g.tone_b = *params;
    g.tone_b_pending = 1;
}

void audio_tone_b_set_mode(u16 start, u32 count, const u16 *values) {
    if (count > 4) {
        evlog_record(AUDIO_EVLOG_TONE_B_COUNT, SYS_HERE(), count, 0);
        count = 4;
    }
    if (values == nullptr) {
        count = 0;
    }
    g.tone_b.start = start;
    g.tone_b.count = static_cast<u16>(count);
    for (u32 i = 0; i < 4; ++i) {
        g.tone_b.values[i] = i < count ? values[i] : 0;
    }
}

void audio_tone_b_send_params(void) {
    if (!g.tone_b_pending) {
        return;
    }
    if (!g.in_path[AUDIO_PART_TONE_B]) {
        evlog_record(AUDIO_EVLOG_TONE_B_HELD, SYS_HERE(), g.tone_b.kind, 0);
        return;
    }
    u8 record[18];
    audio_tone_b_encode(g.tone_b, record);
    dsp_send_cmd15(record);
}

void audio_tone_b_start(void) {
    g.tone_state = AUDIO_TONE_B;
    audio_tone_flush_params();
    dsp_send_cmd80(1);
    audio_side_elem_clear(12);
    if (g.tone_b.kind == 1) {
        audio_side16_select();
    } else {
        audio_side5_select();
    }
    audio_route_sel_refresh();
    audio_apply_routes_b();
    g.tone_b_running = 1;
}

void audio_tone_b_stop(void) {
    if (!g.tone_b_running) {
        return;
    }
    dsp_send_cmd80(0);
    audio_side_elem_set(12);
    if (g.tone_b.kind == 1) {
        audio_side16_release();
    } else {
        audio_side5_release();
    }
    audio_route10_request();
    audio_apply_routes_b();
    g.tone_b_running = 0;
    g.tone_state = AUDIO_TONE_IDLE;
}

u32 audio_tone_b_send_update(u32 count, const u16 *words) {
    if (g.tone_state != AUDIO_TONE_B || count == 0) {
        return 0;
    }
    dsp_send_cmd19(words, static_cast<u16>(count));
    return 1;
}

void audio_send_cmd18_if_ready(void) {
    require_in_path(AUDIO_PART_TONE_B);
    dsp_send_cmd18();
}

void audio_set_tone_b_level(u16 level) { g.tone_b_level = level; }
u32 audio_tone_b_is_kind1(void) { return g.tone_b.kind == 1 ? 1 : 0; }

void audio_tone_flush_params(void) {
    if (g.tone_state == AUDIO_TONE_A) {
        audio_tone_a_send_params();
        g.tone_a.start = 0;
    } else if (g.tone_state == AUDIO_TONE_B) {
        audio_tone_b_send_params();
        g.tone_b.start = 0;
    }
}

void audio_set_tone_level(u16 level) { g.tone_setting = level; }
u16 audio_get_tone_level(void) { return g.tone_setting; }
u32 audio_tone_state(void) { return g.tone_state; }

// ---- path ------------------------------------------------------------------------------------

void audio_stop_word_set(u32 bits) {
    if (g.stop_word == 0) {
        dsp_send_cmd35(STOP_PATH);
        audio_sides_disable();
    }
    const u32 level = kintr_disable();
    g.stop_word |= bits;
    kintr_restore(level);
}

void audio_stop_word_clear(u32 bits) {
    const u32 level = kintr_disable();
    const u32 before = g.stop_word;
    g.stop_word &= ~bits;
    const u32 after = g.stop_word;
    kintr_restore(level);
    if (before == 0 || after != 0) {
        return;
    }
    if (g.radio_path_mode == AUDIO_RADIO_PATH_RX) {
        audio_side_a_enable();
        dsp_send_cmd35(RUN_SIDE_A);
    } else if (g.radio_path_mode == AUDIO_RADIO_PATH_TX) {
        audio_side_b_enable();
        dsp_send_cmd35(RUN_SIDE_B);
    }
}

u32 audio_stop_word_is_clear(void) { return g.stop_word == 0 ? 1 : 0; }

void audio_set_radio_path_mode(u32 mode) {
    if (mode <= 3) {
        g.radio_path_mode = mode;
    }
}

u32 audio_radio_path_mode(void) { return g.radio_path_mode; }

u32 audio_radio_path_busy(void) { return 0; }

void audio_rx_params_load(void) {
    bool ok = db_is_open(0);
    for (u32 i = 0; ok && i < 6; ++i) {
        const u32 id = FIELD_RX_PARAM_FIRST + i;
        ok = db_has_instance(nullptr, id, 0);
        if (ok) {
            g.rx_params[i] = static_cast<u16>(db_read_field(nullptr, id, 0, 0, 16, false, false));
        }
    }
    if (!ok) {
        for (u32 i = 0; i < 6; ++i) {
            g.rx_params[i] = RX_PARAM_DEFAULTS[i];
        }
    }
    if (!db_is_open(1)) {
        return;
    }
    u16 level = RX_LEVEL_DEFAULT;
    if (db_has_instance(nullptr, FIELD_RX_LEVEL, 0)) {
        level = static_cast<u16>(db_read_field(nullptr, FIELD_RX_LEVEL, 0, 0, 16, false, false));
    } else {
        evlog_record(AUDIO_EVLOG_RX_PARAM, SYS_HERE(), FIELD_RX_LEVEL, 0);
    }
    dsp_send_cmd73(level);
}

void audio_rx_params_send(void) {
    u8 words[12];
    for (u32 i = 0; i < 6; ++i) {
        be16_put(words + 2 * i, g.rx_params[i]);
    }
    dsp_send_cmd79(words);
}

void audio_path_reset_for_test(void) { g = initial_path(); }
