// radio_hw/audio_gates.cpp
#include "radio_hw/audio_gates.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_lines.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 FIELD_MAPPING = 0x13A01;
constexpr u32 FIELD_CONFIG_RECORDS = 0x1190B;
constexpr u32 FIELD_OUT_TYPE = 0x13B01;
constexpr u32 FIELD_B_LINE = 0x13B02, FIELD_B_MODE = 0x13B03, FIELD_B_COND = 0x13B04;
constexpr u32 FIELD_A_LINE = 0x13B05, FIELD_A_MODE = 0x13B06, FIELD_A_COND = 0x13B07;
constexpr u32 LINE_MODE_FOLLOW_A = 4;
constexpr u32 LINE_MODE_SPLIT = 6;

constexpr u8 kLineMap[AUDIO_LINE_DB_MAX + 1] = {0,  1,  2,  3,  4,  6,  7,  9,  10, 12, 14,
                                                15, 16, 17, 0,  0,  0,  20, 21, 24, 26, 27,
                                                28, 29, 30, 31, 32, 33, 34, 35, 0};
constexpr u8 kModeMap[AUDIO_LINE_MODE_DB_MAX + 1] = {0, 1, 3, 2, 6, 7};

enum : u16 {
    OVR_A_OFF = 1u << 0, OVR_A_ON = 1u << 1, OVR_B_OFF = 1u << 2, OVR_B_ON = 1u << 3,
    OVR_ROUTE0 = 1u << 4,
};

struct Gates {
    AudioConfig configs[AUDIO_CONFIGS];
    u32 index;
    u32 output_type;
    u32 gate_a;
    u32 gate_b;
    AudioConfig active;
    u8 headset;
    u16 override;
    u16 override_base;
    u16 override_forced;
    u16 override_last;
    u32 route_requests;
    u8 latch;
    u8 mapping;
};

constexpr Gates initial_gates() {
    Gates v{};
    v.index = AUDIO_CONFIG_DEFAULT;
    v.output_type = 1;
    v.gate_b = 1;
    v.mapping = 1;
    return v;
}
Gates g = initial_gates();
AudioRxGateQuery g_rx_gate = nullptr;

// A field the configuration does not hold reads 0 (no line, condition 0, output type 0).
u32 read_field(u32 field, u16 instance, u16 element) {
    if (!db_has_instance(nullptr, field, instance)) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, element, 32, false, false);
}

// A database line and mode pair: the DSP's, or line 0 (none) when either lies outside the
// mapping tables.
void map_line(u32 config, u32 db_line, u32 db_mode, u8 mapping, u32 *line, u32 *mode) {
    *line = 0;
    *mode = 0;
    if (db_line > AUDIO_LINE_DB_MAX) {
        evlog_record_input(AUDIO_GATES_EVLOG_LINE, SYS_HERE(), config, db_line);
        return;
    }
    if (db_mode > AUDIO_LINE_MODE_DB_MAX) {
        evlog_record_input(AUDIO_GATES_EVLOG_MODE, SYS_HERE(), config, db_mode);
        return;
    }
    *line = mapping != 0 ? kLineMap[db_line] : 0;
    *mode = kModeMap[db_mode];
}

void gate_a_line(u32 line, u32 mode) {
    if (line == 0) {
        return;
    }
    if (mode == LINE_MODE_SPLIT) {
        dsp_line_slot_c_set(line, 0);
        dsp_line_slot_b_set(line, 3);
    } else {
        dsp_line_slot_b_set(line, mode);
    }
}

void gate_b_line(u32 line, u32 mode) {
    if (line == 0) {
        return;
    }
    if (mode == LINE_MODE_SPLIT) {
        dsp_line_slot_c_set(line, 0);
        dsp_line_slot_b_set(line, 3);
    } else {
        dsp_line_slot_c_set(line, mode);
    }
}

u32 condition(u32 mode, bool gate_b) {
    const u32 sql = rf_sql_get_state();
    switch (mode) {
    case 0: return g.index != AUDIO_CONFIG_DEFAULT ? 1 : 0;
    case 1: return sql == RF_SQL_OPEN ? 1 : 0;
    case 2:
        if (sql != RF_SQL_OPEN) {
            return 0;
        }
        return subaud_rx_is_configured() == 0 || subaud_rx_match_state() == SUBAUD_MATCH ? 1 : 0;
    case 3: return g_rx_gate != nullptr && g_rx_gate() != 0 ? 1 : 0;
    case 4: return g.index == AUDIO_CONFIG_DEFAULT ? 1 : 0;
    case 7:
        if (gate_b) {
            return 0;
        }
        return audio_res_any_held() != 0 && audio_client_both_class(2) == 0 ? 1 : 0;
    default: return 0;
    }
}

void eval_b(void) {
    if (g.active.a_mode == LINE_MODE_FOLLOW_A) {
        g.gate_b = g.gate_a;
    } else {
        g.gate_b = condition(g.active.b_cond, true);
    }
}

void override_cp(void *payload) {
    u32 v[2];
    std::memcpy(v, payload, sizeof v);
    audio_gate_override(v[0], v[1]);
}

void output_type_cp(void *payload) {
    u32 v[2];
    std::memcpy(v, payload, sizeof v);
    audio_output_type_request(v[0], v[1]);
}

void subaud_changed(u32) { audio_eval_rx_gates(); }

}  // namespace

void audio_gates_set_rx_gate_query(AudioRxGateQuery query) { g_rx_gate = query; }

AudioConfig audio_config_build(u32 index, const AudioConfigFields &f, u8 mapping) {
    AudioConfig c{};
    c.output_type = f.output_type;
    map_line(index, f.a_line, f.a_mode, mapping, &c.a_line, &c.a_mode);
    c.a_cond = f.a_cond;
    map_line(index, f.b_line, f.b_mode, mapping, &c.b_line, &c.b_mode);
    c.b_cond = f.b_cond;
    if (c.output_type == AUDIO_OUT_TYPE_HEADSET_CAPABLE) {
        if (index >= 2) {
            evlog_record_input(AUDIO_GATES_EVLOG_HEADSET, SYS_HERE(), index, 0);
            c.output_type = 1;
        } else {
            c.headset_capable = 1;
            c.output_type = index + 1;
        }
    }
    return c;
}

u32 audio_line_map(u32 db_line) { return db_line <= AUDIO_LINE_DB_MAX ? kLineMap[db_line] : 0; }
u32 audio_line_mode_map(u32 db_mode) {
    return db_mode <= AUDIO_LINE_MODE_DB_MAX ? kModeMap[db_mode] : 0;
}

void audio_line_gates_init(u32) {
    const u32 route_requests = g.route_requests;
    g = initial_gates();
    g.route_requests = route_requests;
    if (!db_is_open(1)) {
        evlog_record_input(AUDIO_GATES_EVLOG_NO_DB, SYS_HERE(), 0, 0);
    } else {
        if (read_field(FIELD_MAPPING, 0, 0) > 1) {
            g.mapping = 0;
        }
        for (u32 i = 0; i < AUDIO_CONFIGS; ++i) {
            const u16 rec = i < 3 ? static_cast<u16>(read_field(FIELD_CONFIG_RECORDS, 0,
                                                                 static_cast<u16>(i)))
                                  : u16{0};
            const AudioConfigFields f = {
                read_field(FIELD_OUT_TYPE, rec, 0), read_field(FIELD_A_LINE, rec, 0),
                read_field(FIELD_A_MODE, rec, 0),   read_field(FIELD_A_COND, rec, 0),
                read_field(FIELD_B_LINE, rec, 0),   read_field(FIELD_B_MODE, rec, 0),
                read_field(FIELD_B_COND, rec, 0)};
            g.configs[i] = audio_config_build(i, f, g.mapping);
        }
    }
    g.index = AUDIO_CONFIG_DEFAULT;
    g.active = g.configs[AUDIO_CONFIG_DEFAULT];
    g.output_type = 1;
    g.gate_a = 0;
    g.gate_b = 1;
    g.headset = 0;
    if (g.active.a_line != 0) {
        dsp_line_slot_b_set(g.active.a_line, g.active.a_mode == LINE_MODE_SPLIT ? 3 : g.active.a_mode);
        dsp_send_cmd34(1);
    }
    if (g.active.b_line != 0) {
        dsp_line_slot_c_set(g.active.b_line, g.active.b_mode == LINE_MODE_SPLIT ? 0 : g.active.b_mode);
        dsp_send_cmd33(0);
    }
    subaud_rx_observer_add(subaud_changed, 1);
}

void audio_select_config(u32 index) {
    if (index >= AUDIO_CONFIGS) {
        fatal(index, AUDIO_CONFIGS - 1, SYS_HERE());
    }
    g.index = index;
    g.active = g.configs[index];
    g.output_type = g.active.headset_capable != 0 && g.headset != 0 ? AUDIO_OUT_TYPE_HEADSET
                                                                    : g.active.output_type;
    dsp_line_slot_c_stop();
    dsp_line_slot_b_stop();
    dsp_line_slot_a_stop();
    gate_b_line(g.active.b_line, g.active.b_mode);
    gate_a_line(g.active.a_line, g.active.a_mode);
    audio_eval_rx_gates();
}

u32 audio_find_config(u32 type) {
    for (u32 i = 0; i < AUDIO_CONFIGS; ++i) {
        if (g.configs[i].output_type == type ||
            (type == AUDIO_OUT_TYPE_HEADSET && g.configs[i].headset_capable != 0)) {
            return i;
        }
    }
    return AUDIO_CONFIG_DEFAULT;
}

void audio_set_headset_connected(u8 flag) { g.headset = flag; }

void audio_post_gate_override(u32 bit, u32 on) {
    const u32 v[2] = {bit, on};
    std::memcpy(msg_alloc_call(TASK_CP, override_cp, sizeof v), v, sizeof v);
    msg_post(TASK_CP);
}

void audio_gate_override(u32 bit, u32 on) {
    if (bit > 4) {
        return;
    }
    const u16 b = static_cast<u16>(1u << bit);
    if (on != 0) {
        g.override = static_cast<u16>(g.override | b);
        g.override_base = static_cast<u16>(g.override_base | b);
    } else {
        g.override = static_cast<u16>(g.override & ~b);
        g.override_base = static_cast<u16>(g.override_base & ~b);
    }
    audio_eval_rx_gates();
}

void audio_gate_force_b_off(void) {
    g.override_forced = static_cast<u16>(g.override_forced | OVR_B_OFF | OVR_ROUTE0);
    g.override = static_cast<u16>(g.override | OVR_B_OFF | OVR_ROUTE0);
    audio_eval_rx_gates();
}

void audio_gate_force_release(void) {
    g.override_forced = 0;
    g.override = g.override_base;
    audio_eval_rx_gates();
}

void audio_eval_gate_a(void) { g.gate_a = condition(g.active.a_cond, false); }

void audio_eval_rx_gates(void) {
    const u16 m = g.override;
    const u16 d = static_cast<u16>(m ^ g.override_last);
    g.override_last = m;
    if (((m | d) & (OVR_A_OFF | OVR_A_ON)) == 0) {
        audio_eval_gate_a();
    }
    if (((m | d) & (OVR_B_OFF | OVR_B_ON)) == 0) {
        eval_b();
    }
    for (u32 bit = 0; bit <= 4; ++bit) {
        const u16 b = static_cast<u16>(1u << bit);
        if ((d & b) == 0) {
            continue;
        }
        const bool set = (m & b) != 0;
        switch (bit) {
        case 0:
            if (set) {
                g.gate_a = 0;
            } else if ((m & OVR_A_ON) != 0) {
                g.gate_a = 1;
            } else {
                audio_eval_gate_a();
            }
            break;
        case 1:
            if (set) {
                g.gate_a = 1;
            } else if ((m & OVR_A_OFF) != 0) {
                g.gate_a = 0;
            } else {
                audio_eval_gate_a();
            }
            break;
        case 2: g.gate_b = set ? 0 : 1; break;
        case 3: g.gate_b = set ? 1 : 0; break;
        default: audio_route_request_apply(set ? 0 : 1, 1u << 0); break;
        }
    }
    dsp_send_cmd34(g.gate_a == 1 ? 0 : 1);
    dsp_send_cmd33(g.gate_b == 1 ? 0 : 1);
    audio_send_mode(g.output_type);
}

void audio_post_output_type(u32 kind, u32 type) {
    const u32 v[2] = {kind, type};
    std::memcpy(msg_alloc_call(TASK_CP, output_type_cp, sizeof v), v, sizeof v);
    msg_post(TASK_CP);
}

void audio_output_type_request(u32 kind, u32 type) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6: audio_send_mode(type); break;
    default: evlog_record(AUDIO_GATES_EVLOG_KIND, SYS_HERE(), kind, type); break;
    }
}

void audio_update_route_requests(u32 op, u32 bits) {
    if (bits != 0) {
        audio_route_request_apply(op, bits);
    }
}

void audio_route_request_apply(u32 op, u32 bits) {
    const u32 before = g.route_requests;
    bool apply = false;
    if (op == 0) {
        const u32 after = before | bits;
        g.route_requests = after;
        const bool bit3_new = (after & 8u) != 0 && (before & 8u) == 0;
        if (bit3_new) {
            audio_out_type_entry_off();
            apply = true;
        }
        if (before == 0) {
            audio_common_monitor_off();
            if (after == 0x10) {
                g.latch = 1;
                apply = false;
                if (bit3_new) {
                    apply = true;
                }
            } else {
                apply = true;
            }
        } else if (g.latch != 0 && after != 0x10) {
            apply = true;
        }
    } else if (op == 1) {
        const u32 after = before & ~bits;
        g.route_requests = after;
        if ((before & 8u) != 0 && (after & 8u) == 0) {
            audio_out_type_entry_on();
            apply = true;
        }
        if (after == 0 && before != 0) {
            audio_common_monitor_on();
            apply = true;
        }
    }
    if (apply) {
        audio_apply_routes_b();
        g.latch = 0;
    }
}

AudioGatesView audio_gates_view(void) {
    return {g.index, g.output_type, g.gate_a, g.gate_b, g.override, g.route_requests, g.latch};
}
const AudioConfig &audio_config(u32 index) { return g.configs[index < AUDIO_CONFIGS ? index : 0]; }
void audio_config_put_for_test(u32 index, const AudioConfig &config) {
    if (index < AUDIO_CONFIGS) {
        g.configs[index] = config;
    }
}
