// p25sig/debug/p25call_console.cpp
#include "p25sig/debug/p25call_console.h"

#include <cstdio>

#include "callctl/cp_chansel.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_tx.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_counters.h"
#include "radio_hw/dsp_cmd.h"

namespace {

u32 count_of(const CmdArg *a) { return cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0; }

// One integer in lo..hi: true and its value.
bool one_in(const CmdArg *a, s32 lo, s32 hi, s32 *v) {
    if (count_of(a) != 1) {
        return false;
    }
    *v = cmdarg_int_get(a, 0);
    return *v >= lo && *v <= hi;
}

}  // namespace

void p25call_dsp_switch_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    s32 v = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (one_in(&command->body.arg, 0, 1, &v)) {
        dsp_send_cmd83(static_cast<u16>(v));
        reply->body.code = CMDARG_STATUS_DONE;
    }
}

void p25call_counters_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    s32 v = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    const auto answer = [reply](u32 value) {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&reply->body.arg, static_cast<s32>(value));
    };
    if (n == 0) {
        answer(trunk_counters_enabled() != 0 ? 1 : 0);
    } else if (!one_in(a, 0, 8, &v)) {
        return;
    } else if (v == 0) {
        cp_stats_disable();
        trunk_counters_disable();
    } else if (v == 1) {
        cp_stats_enable();
        trunk_counters_enable();
        trunk_counters_clear();
    } else if (v == 2) {
        answer(trunk_counter_a());
    } else if (v == 3) {
        answer(trunk_counter_b());
    } else if (v == 4) {
        answer(trunk_counter_c());
    } else if (v == 5) {
        answer(trunk_counter_d());
    } else if (v == 6) {
        answer(static_cast<u16>(p25rx_get_dsp_metric_c()));
    } else if (v == 7) {
        const CpStats st = cp_stats_read();
        char line[80];
        std::snprintf(line, sizeof line, "RESET(%d) TSBK(%d) GRP(%d) UU(%d) DP(%d)",
                      static_cast<int>(st.restart), static_cast<int>(st.tsbk),
                      static_cast<int>(st.group), static_cast<int>(st.unit),
                      static_cast<int>(st.packet));
        cmdarg_reply_text(P25CALL_COUNTERS_ID, line);
    } else {
        cp_stats_reset();
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25call_dsp_setting_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    s32 v = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (one_in(&command->body.arg, 0, 5, &v)) {
        dsp_send_cmd124(static_cast<u16>(v));
        reply->body.code = CMDARG_STATUS_DONE;
    }
}

void p25call_rx_call_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const P25ChannelState *s = cp_chanstate_get();
    reply->body.code = CMDARG_STATUS_DONE;
    char line[80];
    // The DSP's activity word is the P25 operating mode word: 2 on a P25 channel.
    if (s->dsp_activity != 2) {
        cmdarg_reply_text(P25CALL_RX_CALL_ID, "Not an APCO Channel");
        return;
    }
    if (cmdarg_is_tag(&command->body.arg, CMDARG_TAG_INT) != 0 &&
        cmdarg_int_count(&command->body.arg) != 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    const unsigned lsd = p25rx_get_lsd();
    switch (s->rx_call_kind) {
    case 1:
        std::snprintf(line, sizeof line, "NAC(%3x) TG(%4x) SRC(%6lx) MFID(%2x) ALGID(%2x) LSD(%2x)",
                      static_cast<unsigned>(s->rx_nac), static_cast<unsigned>(s->rx_talkgroup),
                      static_cast<unsigned long>(s->rx_source_unit), static_cast<unsigned>(s->rx_mfid),
                      static_cast<unsigned>(s->rx_algid), lsd);
        break;
    case 2:
        std::snprintf(line, sizeof line, "NAC(%3x) TRG(%6lx) SRC(%6lx) MFID(%2x) ALGID(%2x) LSD(%2x)",
                      static_cast<unsigned>(s->rx_nac), static_cast<unsigned long>(s->rx_target_unit),
                      static_cast<unsigned long>(s->rx_source_unit), static_cast<unsigned>(s->rx_mfid),
                      static_cast<unsigned>(s->rx_algid), lsd);
        break;
    case 3:
        std::snprintf(line, sizeof line, "TSBK: NAC(%3x) SRC(%lx)", static_cast<unsigned>(s->rx_nac),
                      static_cast<unsigned long>(s->rx_source_unit));
        break;
    default:
        std::snprintf(line, sizeof line, "INVALID Call Type");
        break;
    }
    cmdarg_reply_text(P25CALL_RX_CALL_ID, line);
}

void p25call_tx_params_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n == 0) {
        const P25ChannelState *s = cp_chanstate_get();
        char line[80];
        std::snprintf(line, sizeof line,
                      "0:NAC(%3x) 1:TG(%4x) 2:TRG(%6x) 3:MFID(%2x) 4:ALGID(%2x) 5:LSD(%2x)",
                      static_cast<unsigned>(s->transmit_nac),
                      static_cast<unsigned>(cp_chanstate_talkgroup()),
                      static_cast<unsigned>(s->target_unit_id), static_cast<unsigned>(s->mfid),
                      static_cast<unsigned>(s->tx_algid), static_cast<unsigned>(cp_get_lsd()));
        cmdarg_reply_text(P25CALL_TX_PARAMS_ID, line);
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (n != 2) {
        return;
    }
    const s32 field = cmdarg_int_get(a, 0);
    const s32 value = cmdarg_int_get(a, 1);
    if (field < 0 || field > 5) {
        return;
    }
    if (field == 5) {
        cp_set_lsd(static_cast<u16>(value));
    } else {
        P25ChannelState *s = cp_chanstate_modify();
        switch (field) {
        case 0: s->transmit_nac = static_cast<u16>(value); break;
        case 1: s->talkgroup = static_cast<u16>(value); break;
        case 2: s->target_unit_id = static_cast<u32>(value); break;
        case 3: s->mfid = static_cast<u16>(value); break;
        default: s->tx_algid = static_cast<u16>(value); break;
        }
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25call_option_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    const u32 id = command->reply_to;  // the command id it answers
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n > 1) {
        return;
    }
    const s32 v = n == 1 ? cmdarg_int_get(a, 0) : 0;
    if (v < 0 || v > 65535 || (id == P25CALL_DEFAULT_MODE_ID && v > 3)) {
        return;
    }
    const u32 on = n == 1 ? 1 : 0;
    const u32 value = static_cast<u32>(v);
    switch (id) {
    case P25CALL_DEFAULT_MODE_ID: cp_set_default_mode(value); break;
    case P25CALL_TX_LIMIT_ID: cp_set_tx_limit(on, value); break;
    case P25CALL_HOLD_ID: cp_set_hold_option(on, value); break;
    case P25CALL_MODE3_ID: cp_set_mode3_option(on, value); break;
    default: return;
    }
    if (n == 0) {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);  // an empty list: no values shown
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25call_monitor_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    s32 v = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n == 0) {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&reply->body.arg, static_cast<s32>(p25log_get_monitor_mode()));
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (!one_in(a, 0, 9, &v)) {
        return;
    }
    p25log_set_monitor_mode(static_cast<u32>(v));
    // The DSP reports the compact records' signal values only once the mode is in force.
    if (v == 4 && p25log_get_monitor_mode() == 4) {
        dsp_send_cmd83(1);
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25call_metric_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    s32 which = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (!one_in(&command->body.arg, 1, 2, &which)) {
        return;
    }
    // 1: the DSP's second receive measurement; 2: the channel's reception quality, at most 9999.
    const u16 v = which == 1 ? p25rx_get_dsp_metric_b() : p25rx_quality_value(9999);
    const u16 none = which == 1 ? P25RX_METRIC_B_NONE : P25RX_VALUE_NONE;
    char line[16];
    if (v == none) {
        std::snprintf(line, sizeof line, "?");
    } else {
        std::snprintf(line, sizeof line, "%3d", static_cast<int>(static_cast<s16>(v)));
    }
    cmdarg_reply_text(P25CALL_METRIC_ID, line);
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25call_rx_mode_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    s32 v = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (!one_in(&command->body.arg, 0, 6, &v)) {
        return;
    }
    switch (v) {
    case 0: dsp_send_cmd121(0); break;
    case 1: dsp_send_cmd121(2); break;
    case 5: dsp_send_cmd120(3); break;
    case 6: dsp_send_cmd121(3); break;
    default:
        cp_chanstate_modify()->channel_kind = static_cast<u32>(v - 2);
        (void)cp_request_p25_mode(1);
        break;
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25call_symbol_window_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    s32 v = 0;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n == 0) {
        cp_set_dsp_symbol_window(0, 0);
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);  // an empty list: no values shown
    } else if (one_in(a, 0, 1000, &v)) {
        cp_set_dsp_symbol_window(1, static_cast<u32>(v));
    } else {
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
}
