// p25sig/debug/p25chan_console.cpp
#include "p25sig/debug/p25chan_console.h"

#include <cstdio>

#include "board/adc.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_tx.h"
#include "callctl/sess.h"
#include "p25sig/debug/p25log.h"

namespace {

u32 count_of(const CmdArg *a) { return cmdarg_is_tag(a, CMDARG_TAG_INT) != 0 ? cmdarg_int_count(a) : 0; }

// The last test block given, as handed to call control.
u8 g_test_block[CP_TX_TEST_BLOCK_BYTES];

}  // namespace

void p25chan_status_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n > 1) {
        return;
    }
    const s32 report = n == 1 ? cmdarg_int_get(a, 0) : 0;
    const unsigned status = cp_chanstate_get()->status_flag;
    const unsigned rx = static_cast<unsigned>(sess_get_rx_frequency());
    const unsigned mode = static_cast<unsigned>(sess_get_channel_mode() & 0xFFu);
    char line[80];
    switch (report) {
    case 0:
        std::snprintf(line, sizeof line, "T%08x%02x%02x%02x", rx,
                      static_cast<unsigned>(sess_get_tx_level() & 0xFFu), mode, status);
        break;
    case 1: {
        // The level control (the board's analogue level input), 0 until its reading settles.
        u8 level = 0;
        if (adc_light_level(&level) == 0) {
            level = 0;
        }
        std::snprintf(line, sizeof line, "R%08x%02x%02x%02x", rx, static_cast<unsigned>(level), mode,
                      status);
        break;
    }
    case 2:
        std::snprintf(line, sizeof line, "Tx=%09d  Rx=%09d", static_cast<int>(sess_get_tx_frequency()),
                      static_cast<int>(rx));
        break;
    case 4:
        p25log_iden_table();
        std::snprintf(line, sizeof line, " ");
        break;
    default:
        return;
    }
    cmdarg_reply_text(P25CHAN_STATUS_ID, line);
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25chan_params_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n == 0) {
        const P25ChannelState *s = cp_chanstate_get();
        char line[80];
        std::snprintf(line, sizeof line, "%03x%04x%08lx%08lx%02x%04x%2x%04x%02x",
                      static_cast<unsigned>(s->transmit_nac), static_cast<unsigned>(cp_chanstate_talkgroup()),
                      static_cast<unsigned long>(s->tx_word_1), static_cast<unsigned long>(s->tx_word_2),
                      static_cast<unsigned>(s->mfid), static_cast<unsigned>(cp_get_lsd()),
                      static_cast<unsigned>(s->tx_algid), static_cast<unsigned>(s->target_unit_id & 0xFFFFu),
                      static_cast<unsigned>(s->tx_option_reported));
        cmdarg_reply_text(P25CHAN_STATUS_ID, line);
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (n != 9) {
        return;
    }
    const auto v = [a](u32 i) { return static_cast<u32>(cmdarg_int_get(a, i)); };
    P25ChannelState *s = cp_chanstate_modify();
    s->transmit_nac = static_cast<u16>(v(0));
    s->talkgroup = static_cast<u16>(v(1));
    s->tx_word_1 = v(2);
    s->tx_word_2 = v(3);
    s->mfid = static_cast<u16>(v(4));
    s->tx_algid = static_cast<u16>(v(6));
    s->target_unit_id = static_cast<u16>(v(7));  // TRG is 16 bits here
    s->tx_option_set = v(8);
    cp_set_lsd(static_cast<u16>(v(5)));
    reply->body.code = CMDARG_STATUS_DONE;
}

void p25chan_test_block_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    const u32 n = count_of(a);
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (n != 0 && n != CP_TX_TEST_BLOCK_BYTES) {
        return;
    }
    if (n == CP_TX_TEST_BLOCK_BYTES) {
        for (u32 i = 0; i < n; ++i) {
            g_test_block[i] = static_cast<u8>(cmdarg_int_get(a, i) & 0xFF);
        }
        cp_set_test_block(g_test_block);
    }
    reply->body.code = CMDARG_STATUS_DONE;
}
