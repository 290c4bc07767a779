// radio_hw/subaud.cpp
#include "radio_hw/subaud.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"

namespace {

struct Observer {
    SubaudObserverFn fn;
    u32 late;
};

struct Rx {
    SubaudibleConfig config;
    u32 enabled;
    u32 forced_mode;
    u32 forced_state;
    u32 reported;
    u8 detector_started;
    u8 latched_gate;
    SubaudStateHook state_hook;
    SubaudStopHook stop_hook;
    SubaudReportHook report_hook;
    Observer observers[2];
    SubaudDetectorHook detector_hook;
    u8 tone_valid;
    u8 code_valid;
};

struct Tx {
    SubaudibleConfig config;
    SubaudTxHook hook;
    u8 tone_valid;
    u8 code_valid;
};

Rx g_rx = {};
Tx g_tx = {};
SubaudBlocks g_blocks = {};
u8 g_suppressed = 0;

u16 get16(const u8 *p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
u32 get32(const u8 *p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }

u32 stored_type(u32 type) { return type == SUBAUD_TONE || type == SUBAUD_CODE ? type : 0; }

// A decoder whose participant the receive path does not hold is not started now: a channel can
// be programmed with a receive tone or code that the path prepared for it leaves out, and the
// monitor's opening then finds it missing. Recorded; the participant's own function starts the
// decoder (its block, then the start) when a path that holds it is prepared.
bool rx_ready(u32 participant) {
    if (audio_participant_is_ready(participant) != 0) {
        return true;
    }
    evlog_record_input(SUBAUD_EVLOG_RX_NOT_READY, SYS_HERE(), participant, 0);
    return false;
}

// ---- the participants' functions: the blocks again, when the path is prepared ---------------

void send_rx_tone(void) {
    if (g_rx.tone_valid != 0) {
        dsp_send_cmd47(g_blocks.rx_tone);
        dsp_send_cmd51();
    }
}
void send_rx_code(void) {
    if (g_rx.code_valid != 0) {
        dsp_send_cmd49(g_blocks.rx_code);
        dsp_send_cmd53();
    }
}
void send_tx_tone(void) {
    if (g_tx.tone_valid != 0) {
        dsp_send_cmd48(g_blocks.tx_tone);
        dsp_send_cmd54(static_cast<u16>(g_blocks.tx_tone_level));
        dsp_send_cmd52();
    }
}
void send_tx_code(void) {
    if (g_tx.code_valid != 0) {
        dsp_send_cmd50(g_blocks.tx_code);
        dsp_send_cmd54(static_cast<u16>(g_blocks.tx_code_level));
    }
}

// A block goes out now when its participant is in the path; otherwise it waits there for the
// next preparation of the receive path.
void apply_rx(u32 participant, void (*send)(void)) {
    if (audio_participant_is_ready(participant) != 0) {
        send();
    } else {
        audio_participant_set_active(participant);
        audio_prepare_rx_parts();
    }
    audio_participant_set_active(participant);
}

// ---- reporting ---------------------------------------------------------------------------------

void notify(u32 state) {
    const Observer copy[2] = {g_rx.observers[0], g_rx.observers[1]};
    for (u32 pass = 0; pass < 2; ++pass) {
        for (const Observer &o : copy) {
            if (o.fn != nullptr && (o.late != 0) == (pass == 1)) {
                o.fn(state);
            }
        }
    }
}

// Answers the state hook's answer (0 without one).
u32 report(u32 state) {
    u32 answer = 0;
    if (state != SUBAUD_OFF && g_rx.detector_started == 0) {
        g_rx.detector_started = 1;
        if (g_rx.detector_hook != nullptr) {
            g_rx.detector_hook(0);
        }
    }
    if (g_rx.state_hook != nullptr) {
        answer = g_rx.state_hook(state);
    }
    notify(state);
    if (g_rx.report_hook != nullptr) {
        g_rx.report_hook(state);
    }
    return answer;
}

// Reports the current state under the forced mode's rule.
u32 report_current(void) {
    if (g_rx.forced_mode == SUBAUD_FORCED_PERMANENT) {
        return 0;
    }
    if (g_rx.forced_mode == SUBAUD_FORCED_ONCE) {
        g_rx.forced_mode = SUBAUD_FORCED_NONE;
    }
    return report(g_rx.reported);
}

void store_and_report(u32 state) {
    g_rx.reported = state;
    const u32 answer = report_current();
    if (g_rx.stop_hook != nullptr) {
        g_rx.stop_hook(answer);
    }
}

void report_forced(void) {
    if (g_rx.forced_mode == SUBAUD_FORCED_PERMANENT || g_rx.forced_mode == SUBAUD_FORCED_ONCE) {
        report(g_rx.forced_state);
    }
}

}  // namespace

u32 subaud_dcs_codeword(u32 code) {
    const u32 d = (code & 0x1FFu) | 0x800u;
    u32 r = d;
    for (u32 i = 0; i < 12; ++i) {
        if ((r & 1u) != 0) {
            r ^= SUBAUD_GOLAY_POLY;
        }
        r >>= 1;
    }
    return d | (r << 12);
}

s16 subaud_tx_level(u16 value) {
    const s32 level = ((static_cast<s32>(SUBAUD_LEVEL_REF) - static_cast<s32>(value)) * 32768) /
                      static_cast<s32>(SUBAUD_LEVEL_REF);
    if (level > 32767 || level < -32768) {
        evlog_record_input(SUBAUD_EVLOG_LEVEL, SYS_HERE(), value, static_cast<u32>(level) >> 16);
        return level > 0 ? s16{32767} : s16{-32768};
    }
    return static_cast<s16>(level);
}

void subaud_init(void) {
    g_rx = Rx{};
    g_rx.observers[0].late = 1;
    g_rx.observers[1].late = 1;
    g_tx = Tx{};
    g_blocks = SubaudBlocks{};
    g_suppressed = 0;
    audio_participant_set_function(AUDIO_PART_SUBAUD_RX, send_rx_tone);
    audio_participant_set_function(AUDIO_PART_SUBAUD_TX, send_tx_tone);
    audio_participant_set_function(AUDIO_PART_SUBAUD_RX2, send_rx_code);
    audio_participant_set_function(AUDIO_PART_SUBAUD_TX2, send_tx_code);
}

// ---- receive -------------------------------------------------------------------------------

void subaud_rx_configure(const SubaudibleConfig &config) {
    g_rx.detector_started = 0;
    switch (config.type) {
    case SUBAUD_TONE: {
        g_rx.config = config;
        const u8 *b = config.body;
        // R3, R1, R4.
        be16_put(g_blocks.rx_tone + 0, get16(b + 8));
        be16_put(g_blocks.rx_tone + 2, get16(b + 4));
        be16_put(g_blocks.rx_tone + 4, get16(b + 10));
        g_rx.tone_valid = 1;
        apply_rx(AUDIO_PART_SUBAUD_RX, send_rx_tone);
        break;
    }
    case SUBAUD_CODE: {
        g_rx.config = config;
        const u32 codeword = subaud_dcs_codeword(get32(config.body + 4));
        put32(g_rx.config.body + 4, codeword);
        be32_put(g_blocks.rx_code, codeword);
        std::memcpy(g_blocks.rx_code + 4, config.body + 8, 8);
        g_rx.code_valid = 1;
        apply_rx(AUDIO_PART_SUBAUD_RX2, send_rx_code);
        break;
    }
    default: g_rx.config.type = 0; break;
    }
}

void subaud_rx_configure_from_channel(const SubaudChannelBlock &block) {
    g_rx.enabled = 0;
    if (block.forced_b != 0) {
        g_rx.forced_mode = SUBAUD_FORCED_PERMANENT;
        g_rx.forced_state = block.value_b == 1 ? SUBAUD_MATCH : SUBAUD_NO_MATCH;
    } else if (block.forced_a != 0) {
        g_rx.forced_mode = SUBAUD_FORCED_ONCE;
        g_rx.forced_state = block.value_a == 1 ? SUBAUD_MATCH : SUBAUD_NO_MATCH;
    } else {
        g_rx.forced_mode = SUBAUD_FORCED_NONE;
    }
    subaud_rx_configure(block.rx);
}

void subaud_rx_config_copy(SubaudibleConfig *out) { *out = g_rx.config; }
u32 subaud_rx_type(void) { return stored_type(g_rx.config.type); }

void subaud_rx_enable(void) {
    switch (subaud_rx_type()) {
    case SUBAUD_TONE:
        if (rx_ready(AUDIO_PART_SUBAUD_RX)) {
            dsp_send_cmd51();
        }
        audio_route_elem_on(SUBAUD_RX_TONE_ELEMENT);
        audio_apply_routes_a();
        break;
    case SUBAUD_CODE:
        if (rx_ready(AUDIO_PART_SUBAUD_RX2)) {
            dsp_send_cmd53();
        }
        audio_route_elem_on(SUBAUD_RX_CODE_ELEMENT);
        audio_apply_routes_a();
        break;
    default: break;
    }
    g_rx.enabled = 1;
    report_forced();
}

void subaud_rx_enable_forced(void) {
    g_rx.forced_mode = SUBAUD_FORCED_ONCE;
    g_rx.forced_state = SUBAUD_MATCH;
    subaud_rx_enable();
}

void subaud_rx_disable(void) {
    if (g_rx.enabled != 0) {
        store_and_report(SUBAUD_NO_MATCH);
    }
    g_rx.reported = SUBAUD_OFF;
    report_current();
    switch (subaud_rx_type()) {
    case SUBAUD_TONE:
        audio_route_elem_off(SUBAUD_RX_TONE_ELEMENT);
        audio_apply_routes_a();
        break;
    case SUBAUD_CODE:
        audio_route_elem_off(SUBAUD_RX_CODE_ELEMENT);
        audio_apply_routes_a();
        break;
    default: break;
    }
    g_rx.enabled = 0;
}

u32 subaud_rx_is_configured(void) { return subaud_rx_type() != 0 && g_suppressed == 0 ? 1 : 0; }

u32 subaud_rx_match_state(void) {
    if (g_rx.enabled != 0 && g_rx.forced_mode != SUBAUD_FORCED_NONE) {
        return g_rx.forced_state;
    }
    return g_rx.reported;
}

u32 subaud_rx_gate(void) {
    return subaud_rx_is_configured() == 0 || subaud_rx_match_state() == SUBAUD_MATCH ? 1 : 0;
}
void subaud_rx_gate_latch(void) { g_rx.latched_gate = static_cast<u8>(subaud_rx_gate()); }
u32 subaud_rx_gate_latched(void) { return 1; }

void subaud_rx_set_state_hook(SubaudStateHook hook) { g_rx.state_hook = hook; }
void subaud_rx_set_stop_hook(SubaudStopHook hook) { g_rx.stop_hook = hook; }
void subaud_rx_set_report_hook(SubaudReportHook hook) { g_rx.report_hook = hook; }

void subaud_rx_set_detector_hook(SubaudDetectorHook hook) {
    if (g_rx.detector_hook != nullptr && g_rx.detector_hook != hook) {
        fatal(0, 0, SYS_HERE());
    }
    g_rx.detector_hook = hook;
}
void subaud_rx_clear_detector_hook(SubaudDetectorHook hook) {
    if (g_rx.detector_hook == hook) {
        g_rx.detector_hook = nullptr;
    }
}

void subaud_rx_observer_add(SubaudObserverFn fn, u32 late) {
    for (const Observer &o : g_rx.observers) {
        if (o.fn == fn) {
            return;
        }
    }
    for (Observer &o : g_rx.observers) {
        if (o.fn == nullptr) {
            o = Observer{fn, late};
            return;
        }
    }
    fatal(2, 0, SYS_HERE());
}

void subaud_rx_observer_remove(SubaudObserverFn fn) {
    for (Observer &o : g_rx.observers) {
        if (o.fn == fn) {
            o.fn = nullptr;
        }
    }
}

void subaud_rx_on_report(u32 value) {
    if (g_rx.enabled == 0 || g_suppressed != 0) {
        return;
    }
    store_and_report(value == 1 ? SUBAUD_MATCH : SUBAUD_NO_MATCH);
}

// ---- transmit ----------------------------------------------------------------------------------

void subaud_tx_configure(const SubaudibleConfig &config) {
    switch (config.type) {
    case SUBAUD_TONE: {
        g_tx.config = config;
        for (u32 i = 0; i < 4; ++i) {
            be16_put(g_blocks.tx_tone + 2 * i, get16(config.body + 2 * i));
        }
        g_blocks.tx_tone_level = subaud_tx_level(get16(config.body + 6));
        g_tx.tone_valid = 1;
        if (audio_participant_is_ready(AUDIO_PART_SUBAUD_TX) != 0) {
            send_tx_tone();
        }
        audio_participant_clear(AUDIO_PART_SUBAUD_TX2);
        audio_participant_set_active(AUDIO_PART_SUBAUD_TX);
        break;
    }
    case SUBAUD_CODE: {
        g_tx.config = config;
        const u32 codeword = subaud_dcs_codeword(get32(config.body));
        put32(g_tx.config.body, codeword);
        be32_put(g_blocks.tx_code, codeword);
        be32_put(g_blocks.tx_code + 4, get32(config.body + 4));
        be16_put(g_blocks.tx_code + 8, get16(config.body + 8));
        be16_put(g_blocks.tx_code + 10, get16(config.body + 10));
        g_blocks.tx_code_level = subaud_tx_level(get16(config.body + 8));
        g_tx.code_valid = 1;
        if (audio_participant_is_ready(AUDIO_PART_SUBAUD_TX2) != 0) {
            send_tx_code();
        }
        audio_participant_clear(AUDIO_PART_SUBAUD_TX);
        audio_participant_set_active(AUDIO_PART_SUBAUD_TX2);
        break;
    }
    default: g_tx.config.type = 0; break;
    }
}

void subaud_tx_configure_from_channel(const SubaudChannelBlock &block) {
    subaud_tx_configure(block.tx);
}

void subaud_tx_config_copy(SubaudibleConfig *out) { *out = g_tx.config; }
u32 subaud_tx_type(void) { return stored_type(g_tx.config.type); }
u32 subaud_tx_is_configured(void) { return subaud_tx_type() != 0 && g_suppressed == 0 ? 1 : 0; }
u32 subaud_tx_config_word16(void) { return get32(g_tx.config.body + 12); }

void subaud_tx_route_on(void) {
    if (g_suppressed != 0) {
        return;
    }
    switch (subaud_tx_type()) {
    case SUBAUD_TONE: audio_participant_set_active(AUDIO_PART_SUBAUD_TX); break;
    case SUBAUD_CODE: audio_participant_set_active(AUDIO_PART_SUBAUD_TX2); break;
    default: break;
    }
}

void subaud_tx_route_off(void) {
    audio_participant_clear(AUDIO_PART_SUBAUD_TX);
    audio_participant_clear(AUDIO_PART_SUBAUD_TX2);
}

namespace {

// An encoder whose participant the transmit path does not hold is not started: the console's
// subaudible test can configure and end an encoder around a transmission whose path was prepared
// without it, and the RF control's restart then finds it missing. Recorded, nothing sent.
bool tx_ready(u32 participant) {
    if (audio_participant_is_ready(participant) != 0) {
        return true;
    }
    evlog_record_input(SUBAUD_EVLOG_TX_NOT_READY, SYS_HERE(), participant, 0);
    return false;
}

}  // namespace

void subaud_tx_begin(SubaudTxHook hook) {
    g_tx.hook = hook;
    switch (subaud_tx_type()) {
    case SUBAUD_TONE:
        if (tx_ready(AUDIO_PART_SUBAUD_TX)) {
            dsp_send_cmd55();
        }
        break;
    case SUBAUD_CODE:
        if (tx_ready(AUDIO_PART_SUBAUD_TX2)) {
            dsp_send_cmd56();
        }
        break;
    default: break;
    }
}

void subaud_tx_end(void) {
    switch (subaud_tx_type()) {
    case SUBAUD_TONE:
        if (audio_participant_is_ready(AUDIO_PART_SUBAUD_TX) != 0) {
            dsp_send_cmd57();
        } else if (g_suppressed == 0) {
            fatal(AUDIO_PART_SUBAUD_TX, 0, SYS_HERE());
        }
        break;
    case SUBAUD_CODE:
        if (audio_participant_is_ready(AUDIO_PART_SUBAUD_TX2) != 0) {
            dsp_send_cmd58();
        } else if (g_suppressed == 0) {
            fatal(AUDIO_PART_SUBAUD_TX2, 0, SYS_HERE());
        }
        break;
    default: break;
    }
}

void subaud_tx_reapply_tone(void) {
    if (subaud_tx_type() == SUBAUD_TONE && g_tx.tone_valid != 0) {
        dsp_send_cmd52();
    }
}

void subaud_tx_hook_call(u32 value) {
    if (g_tx.hook != nullptr) {
        g_tx.hook(subaud_tx_type(), value);
    }
}

u16 subaud_tail_time_ms(void) {
    return subaud_tx_type() != 0 ? static_cast<u16>(subaud_tx_config_word16()) : u16{0};
}

// ---- test commands -------------------------------------------------------------------------

u32 subaud_disable_all(void) {
    g_suppressed = 1;
    subaud_rx_disable();
    subaud_tx_end();
    subaud_tx_route_off();
    return 0;
}

u32 subaud_enable_by_type(u32 kind) {
    g_suppressed = 0;
    switch (kind) {
    case 1:
        if (subaud_rx_type() != 0) {
            subaud_rx_enable();
        }
        return 0;
    case 2:
        if (subaud_tx_type() != 0) {
            subaud_tx_route_on();
            return 1;
        }
        return 0;
    case 3:
        if (subaud_tx_type() != 0) {
            subaud_tx_route_on();
        }
        return 0;
    default: return 0;
    }
}

const SubaudBlocks &subaud_blocks(void) { return g_blocks; }
u32 subaud_forced_mode(void) { return g_rx.forced_mode; }
