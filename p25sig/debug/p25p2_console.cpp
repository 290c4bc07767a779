// p25sig/debug/p25p2_console.cpp
#include "p25sig/debug/p25p2_console.h"

#include <cstdio>
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/p25rx_events.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "console/console.h"
#include "features/signalling/txpath.h"
#include "hooks/heap.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/tdma/tdma_mode.h"
#include "p25sig/trunking/site_table.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct TestState {
    u32 claim_kind;  // 2 while a Phase 2 channel is selected
    u32 tx_hz;
    u32 rx_hz;
    u16 pattern;
    P25P2Options options;
    u8 done_tone;  // the claim's done starts the test tone
    // The test transmission set-up (710): the setting in force, the one waiting for the claim's
    // done (15: none), whether the end of the test stops the DSP's slot processing, and whether
    // the done owes the console its final reply.
    u32 setting;
    u32 saved;
    u8 end_stops_dsp;
    u8 reply_owed;
};
TestState fresh(void) {
    TestState t{};
    t.saved = P25P2_SETTING_NONE;
    return t;
}
TestState g = fresh();

constexpr u16 kLogicalNone = 4;
constexpr SessTxRecord kTxEvent{0x2a, 0x10};

void line(const char *text) { cmdarg_reply_text(P25P2_DEBUG_ID, text); }

// Lines joined by line ends into pieces of at most 340 characters.
void lines(const char *const *texts, u32 count) {
    char piece[341];
    size_t used = 0;
    for (u32 i = 0; i < count; ++i) {
        const size_t n = std::strlen(texts[i]);
        if (used != 0 && used + 1 + n > sizeof piece - 1) {
            line(piece);
            used = 0;
        }
        used += static_cast<size_t>(
            std::snprintf(piece + used, sizeof piece - used, "%s%s", used != 0 ? "\r" : "", texts[i]));
    }
    if (used != 0) {
        line(piece);
    }
}

constexpr const char *kHelp[] = {
    "APCO PHASE2 L2 DEBUG COMMAND",
    "1st parameter selects test, others are test specific data.",
    "   713 0       - Deselect AP2 Channel",
    "   713 1 T R C - Select   AP2 channel (optional frequencies and logical channel)",
    "   713 2 n     - Select   Logical channel (n-> 0,1, 9=None)",
    "   713 3 n t   - TX Voice Active (n -> 0 = off, 1 = on)",
    "                 t: 0  = Mic audio",
    "                    1  = 1031 Test tone",
    "                    10 - 13: STTP-IB-1031-0/1 and alternate 0/1",
    "                    14,15:   symmetrical STTP-IB-1031-0/1",
    "                    20 - 23: STTP-IB-0-0/1  and alternate 0/1",
    "   713 4 n t   - RX Audio Active (n -> 0 = off, 1 = on)",
    "                 t: 0 = use configure settings (713 5)",
    "                    10,11:   STTP-IB-1031-0/1",
    // The options are listed by this command's test 5 (713 5), not by 715.
    "   713 5 n  d..- Set option 'n' to value 'd' (Use 713 5 to see options)",
};

u16 logical(s32 v) { return v == 0 || v == 1 ? static_cast<u16>(v) : kLogicalNone; }

void send_pattern(u16 word) {
    g.pattern = word;
    dsp_send_cmd138(word);
}

// The pattern word's base: the transmit offset, without sync, symmetrical.
u16 pattern_base(void) {
    return static_cast<u16>((g.options.tx_offset << 3) | (g.options.tx_without_sync != 0 ? 0x40 : 0) |
                            (g.options.tx_symmetrical != 0 ? 0x80 : 0));
}

void tx_start(void) {
    P25ChannelState *s = cp_chanstate_modify();
    s->secure_mark = 0;
    s->voice_active = 1;
    s->own_unit_id = g.options.source;
    s->talkgroup = g.options.group;
    sess_mode_tx_start(&kTxEvent);
    line("TX Audio On");
    rf_tx_audio_on();
}

// The Phase 2 client of the physical-channel session: a request of the two-slot mode on the
// selected frequencies and logical channel, the test options applied to the channel state.
ChannelRequest *p2_get_request(void) {
    auto *r = static_cast<ChannelRequest *>(mem_calloc(1, sizeof(ChannelRequest)));
    r->type = TDMA_MODE;
    r->channel_mode = sess_get_channel_mode();
    r->channel_number = g.options.logical_channel == kLogicalNone ? 0 : g.options.logical_channel;
    r->rx_frequency = g.rx_hz != 0 ? g.rx_hz : sess_get_rx_frequency();
    r->rx_option1 = g.options.birdie;
    r->tx_present = 1;
    r->tx_frequency = g.tx_hz != 0 ? g.tx_hz : sess_get_tx_frequency();
    r->tx_level = sess_get_tx_level();
    return r;
}

// The conventional (FM) client that takes the channel back: radio channel control's mode.
ChannelRequest *fm_get_request(void) {
    auto *r = static_cast<ChannelRequest *>(mem_calloc(1, sizeof(ChannelRequest)));
    r->type = SESS_TYPE_RFCTL;
    return r;
}

void apply(ChannelRequest *) {
    P25ChannelState *s = cp_chanstate_modify();
    s->network_type = g.claim_kind == 2 ? 0 : 1;
    s->site_wacn = g.options.wacn;
    s->site_system_id = g.options.system_id;
    s->expected_nac = g.options.colour_code;
    s->receive_nac = g.options.colour_code;  // the colour code is the channel's access code
    s->inbound_retry_limit = g.options.talker_limit;
}

// The two-slot claim completed: the test's voice counts as a voice source and no longer blocks,
// then the stored done function runs once (the test tone starts on the new channel). The
// console's answer went out when the session took the claim.
void p2_done(ChannelRequest *) {
    audio_vact_set_source(3, 1);
    audio_vact_set_blocker(4, 0);
    audio_vact_evaluate();
    const u8 tone = g.done_tone;
    g.done_tone = 0;
    if (tone != 0) {
        send_pattern(g.pattern);
        tx_start();
    }
}

// The final reply of the test transmission set-up, owed until its claim completes.
void setup_reply(u32 code) {
    ConsoleCommandMessage *end = cmdarg_reply_create(P25P2_SETUP_ID);
    end->body.code = code;
    end->last_part = 1;
    con_post_reply(end);
}

// The conventional claim completed: a set-up's saved setting is applied on the audio path for
// the test, and the test's end is to stop the DSP's slot processing.
void fm_done(ChannelRequest *) {
    // The channel's receive results go to the P25 receive events again.
    (void)sess_set_mode_event_hook(p25rx_handle_result);
    if (g.saved != P25P2_SETTING_NONE) {
        audio_set_path_mode(3);
        g.setting = g.saved;
        g.saved = P25P2_SETTING_NONE;
        g.end_stops_dsp = 1;
    }
    if (g.reply_owed != 0) {
        g.reply_owed = 0;
        setup_reply(CMDARG_STATUS_DONE);
    }
}

// The conventional client takes the channel over from the two-slot mode: the session activates
// the request it hands over, which still names the two-slot mode; radio channel control restarts
// the receiver only for a request of its own type.
void fm_apply(ChannelRequest *request) {
    if (request != nullptr && request->type == TDMA_MODE) {
        request->type = SESS_TYPE_RFCTL;
    }
    apply(request);
}

void free_request(ChannelRequest *request) {
    if (request != nullptr) {
        mem_free(request);
    }
}

const SessionClientOps kPhase2Ops{nullptr, p2_get_request, apply, p2_done, nullptr, free_request};
const SessionClientOps kFmOps{nullptr, fm_get_request, fm_apply, fm_done, nullptr, free_request};

// The channel's mode events while the test holds it: the two-slot mode's key events go to the
// P25 receive events, which select and release the traffic keys; the test takes no call, so the
// others stop here.
void p2_mode_event(u32 mode, u32 event, uintptr_t argument) {
    if (mode == TDMA_MODE && event >= P25RX_RESULT_TX_KEY && event <= P25RX_RESULT_RX_KEY_RELEASE) {
        p25rx_handle_result(mode, event, argument);
    }
}

bool phase2_select(u8 tone) {
    g.claim_kind = 2;
    g.done_tone = tone;
    if (sess_claim(SESS_CLAIM, &kPhase2Ops) != SESS_OK) {
        g.claim_kind = 0;
        g.done_tone = 0;
        return false;
    }
    (void)sess_set_mode_event_hook(p2_mode_event);
    return true;
}

void select_or_refuse(ConsoleCommandMessage *reply, const char *text, u8 tone = 0) {
    if (!phase2_select(tone)) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    const char *said = tone != 0 ? "TX Test Tone Started" : text;
    if (said != nullptr) {
        line(said);
    }
}

// The standard test patterns of 3 1 t: pattern value, source, talkgroup, logical channel.
bool test_pattern(s32 t) {
    struct Row {
        s32 t;
        u16 value;
        u32 source;
        u16 group;
        u16 logical;
    };
    static constexpr Row kRows[] = {
        {10, 1, 1, 1, 0}, {11, 1, 1, 1, 1}, {12, 1, 2, 2, 0}, {13, 1, 2, 2, 1}, {14, 0xC1, 1, 1, 0},
        {15, 0xC1, 1, 1, 1}, {20, 3, 1, 1, 0}, {21, 3, 1, 1, 1}, {22, 3, 2, 2, 0}, {23, 3, 2, 2, 1},
    };
    for (const Row &r : kRows) {
        if (r.t != t) {
            continue;
        }
        P25P2Options &o = g.options;
        o.source = r.source;
        o.group = r.group;
        o.logical_channel = r.logical;
        o.wacn = 1;
        o.system_id = 1;
        o.colour_code = 1;
        P25ChannelState *s = cp_chanstate_modify();
        s->tx_algid = 0x80;
        s->tx_keyid = 0;
        s->voice_active = 1;
        g.pattern = static_cast<u16>(r.value | (o.tx_without_sync != 0 ? 0x40 : 0) |
                                     (o.tx_symmetrical != 0 ? 0x80 : 0));
        return true;
    }
    return false;
}

void list_options(void) {
    const P25P2Options &o = g.options;
    const P25ChannelState *s = cp_chanstate_get();
    char b[13][96];
    std::snprintf(b[0], sizeof b[0], "   [ 0] sourceAddress  = %d", static_cast<int>(o.source));
    std::snprintf(b[1], sizeof b[1], "   [ 1] groupAddress   = %d", static_cast<int>(o.group));
    std::snprintf(b[2], sizeof b[2], "   [ 2] algorithmId    = %d", static_cast<int>(s->tx_algid));
    std::snprintf(b[3], sizeof b[3], "   [ 3] keyId          = %d", static_cast<int>(s->tx_keyid));
    std::snprintf(b[4], sizeof b[4], "   [ 4] tx symmetrical = %d", static_cast<int>(o.tx_symmetrical));
    std::snprintf(b[5], sizeof b[5], "   [ 5] tx without sync= %d", static_cast<int>(o.tx_without_sync));
    std::snprintf(b[6], sizeof b[6], "   [ 6] tx offset      = %d", static_cast<int>(o.tx_offset));
    std::snprintf(b[7], sizeof b[7], "   [ 7] Talker Validation Limit  = %d", static_cast<int>(o.talker_limit));
    std::snprintf(b[8], sizeof b[8], "   [ 8] Channel Has Birdie = %c", o.birdie != 0 ? 'T' : 'F');
    std::snprintf(b[9], sizeof b[9], "   [10] Wacn = %d; SysId = %d; Colour Code = %d", static_cast<int>(o.wacn),
                  static_cast<int>(o.system_id), static_cast<int>(o.colour_code));
    std::snprintf(b[10], sizeof b[10], "   [11] logicalChannel = %d", static_cast<int>(o.logical_channel));
    std::snprintf(b[11], sizeof b[11], "   [12] resetOldData on open MAC = %c", o.reset_old_data != 0 ? 'T' : 'F');
    std::snprintf(b[12], sizeof b[12], "   (TX Freq = %d; RX Freq = %d; Logical Chan = %d", static_cast<int>(g.tx_hz),
                  static_cast<int>(g.rx_hz), static_cast<int>(o.logical_channel));
    const char *texts[13];
    for (u32 i = 0; i < 13; ++i) {
        texts[i] = b[i];
    }
    lines(texts, 13);
}

// 713 5 n d [d d]: one option set; option 9 is none. Options 10 and 11 re-select the channel.
void set_option(const s32 *v, ConsoleCommandMessage *reply) {
    P25P2Options &o = g.options;
    const u32 d = static_cast<u32>(v[2]);
    switch (v[1]) {
    case 0: o.source = d; break;
    case 1: o.group = static_cast<u16>(d); break;
    case 2: cp_chanstate_modify()->tx_algid = static_cast<u16>(d); break;
    case 3: cp_chanstate_modify()->tx_keyid = static_cast<u16>(d); break;
    case 4: o.tx_symmetrical = d != 0 ? 1 : 0; break;
    case 5: o.tx_without_sync = d != 0 ? 1 : 0; break;
    case 6: o.tx_offset = static_cast<u16>(d); break;
    case 7: o.talker_limit = static_cast<u16>(d); break;
    case 8: o.birdie = d != 0 ? 1 : 0; break;
    case 10:
        o.wacn = d;
        o.system_id = static_cast<u16>(v[3]);
        o.colour_code = static_cast<u16>(v[4]);
        select_or_refuse(reply, nullptr);
        break;
    case 11:
        o.logical_channel = logical(v[2]);
        select_or_refuse(reply, nullptr);
        break;
    case 12: o.reset_old_data = d != 0 ? 1 : 0; break;
    default: line("Invalid Data Set"); break;
    }
}

}  // namespace

const P25P2Options &p25p2_options(void) { return g.options; }
u16 p25p2_pattern_word(void) { return g.pattern; }
u32 p25p2_tx_frequency(void) { return g.tx_hz; }
u32 p25p2_rx_frequency(void) { return g.rx_hz; }
u32 p25p2_setting(void) { return g.setting; }
void p25p2_reset_for_tests(void) { g = fresh(); }

void p25p2_setup_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (cmdarg_is_tag(a, CMDARG_TAG_INT) == 0 || cmdarg_int_count(a) != 1) {
        return;
    }
    const s32 v = cmdarg_int_get(a, 0);
    if (v < 0 || v > 14) {
        return;
    }
    if (v != 0 && rf_hold_active() != 0) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    if (v == 0) {
        // The end of the test: back to the conventional claim.
        if (g.end_stops_dsp != 0) {
            g.end_stops_dsp = 0;
            dsp_send_cmd136(0);
        }
        g.saved = P25P2_SETTING_NONE;
    } else {
        g.saved = static_cast<u32>(v);
        board_burst_forward_enable();
    }
    g.setting = 0;
    g.claim_kind = v == 0 ? 0 : 2;
    g.options.logical_channel = 0;
    if (sess_claim(SESS_HANDOVER, &kFmOps) != SESS_OK) {
        g.saved = P25P2_SETTING_NONE;
        g.claim_kind = 0;
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    // The empty final reply goes out when the claim completes.
    g.reply_owed = 1;
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = 0;
}

void p25p2_debug_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    if (cmdarg_is_tag(a, CMDARG_TAG_EMPTY) != 0) {
        lines(kHelp, sizeof kHelp / sizeof kHelp[0]);
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (cmdarg_is_tag(a, CMDARG_TAG_INT) == 0 || cmdarg_int_count(a) > 5 || cmdarg_int_count(a) == 0) {
        return;
    }
    s32 v[5] = {};
    const u32 n = cmdarg_int_count(a);
    for (u32 i = 0; i < n; ++i) {
        v[i] = cmdarg_int_get(a, i);
    }
    reply->body.code = CMDARG_STATUS_DONE;
    char text[80];
    switch (v[0]) {
    case 0:
        if (g.claim_kind == 2) {
            g.claim_kind = 0;
            g.options.logical_channel = 0;
            (void)sess_claim(SESS_HANDOVER, &kFmOps);
        }
        line("Deselect Physical Channel Request (713) OK - now in FM mode");
        break;
    case 1: {
        const u32 tx = v[1] != 0 ? static_cast<u32>(v[1]) : sess_get_tx_frequency();
        const u32 rx = v[2] != 0 ? static_cast<u32>(v[2]) : sess_get_rx_frequency();
        // Test transmissions go out only on frequencies the RF band allows.
        if (rf_band_tx_freq_ok(tx) == 0 || rf_band_rx_freq_ok(rx) == 0) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        g.tx_hz = tx;
        g.rx_hz = rx;
        g.options.logical_channel = logical(v[3]);
        select_or_refuse(reply, "Select Physical Channel Request (713) OK");
        break;
    }
    case 2:
        g.options.logical_channel = logical(v[1]);
        select_or_refuse(reply, "Select Physical Channel Request (713) OK");
        break;
    case 3:
        if (v[1] == 0) {
            sess_mode_tx_stop(&kTxEvent);
            line("TX Audio Off");
            rf_return_to_rx();
            send_pattern(0x38);
        } else if (v[1] == 1) {
            const u16 base = pattern_base();
            if (v[2] == 0) {
                send_pattern(static_cast<u16>(base | 0x38));
                tx_start();
            } else if (v[2] == 1) {
                send_pattern(static_cast<u16>(base | 1));
                tx_start();
            } else if (test_pattern(v[2])) {
                select_or_refuse(reply, nullptr, 1);  // the patterns need the channel
            } else {
                send_pattern(0x38);
                tx_start();
            }
        }
        break;
    case 4:
        if (v[1] == 0) {
            rf_return_to_rx();
            line("RX Audio Off");
        } else if (v[1] == 1 && v[2] == 0) {
            rf_rx_audio_on();
            line("RX Audio On");
        } else if (v[1] == 1 && (v[2] == 10 || v[2] == 11)) {
            g.options.logical_channel = static_cast<u16>(v[2] - 10);
            select_or_refuse(reply, "RX Audio On");
        }
        break;
    case 5:
        if (n <= 2) {
            list_options();
        } else {
            set_option(v, reply);
        }
        break;
    case 6:
        if (v[1] >= 0 && v[1] <= 3) {
            static constexpr u16 kWords[] = {7, 0x0F, 0x17, 0x1F};
            send_pattern(kWords[v[1]]);
        } else {
            line("Invalid Param");
        }
        break;
    default:
        std::snprintf(text, sizeof text, "Invalid Test request %d %d %d", static_cast<int>(v[0]),
                      static_cast<int>(v[1]), static_cast<int>(v[2]));
        line(text);
        break;
    }
}

void p25p2_logger_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *a = &command->body.arg;
    reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    if (cmdarg_is_tag(a, CMDARG_TAG_INT) == 0 || cmdarg_int_count(a) != 1) {
        return;
    }
    const s32 v = cmdarg_int_get(a, 0);
    reply->body.code = CMDARG_STATUS_DONE;
    if (v == 0) {
        tdma_logger_on(0);
    } else if (v == 1) {
        if (rf_hold_active() != 0) {
            reply->body.code = CMDARG_STATUS_FAILED;
            return;
        }
        tdma_logger_on(1);
    } else if (v >= 10 && v <= 12) {
        // The longer forms need the console's fastest rate.
        if (v != 10 && p25log_console_rate_fast() == 0) {
            reply->body.code = CMDARG_STATUS_FAILED;
            return;
        }
        (void)tdma_logger_set_form(static_cast<u32>(v - 10));
    } else if (v >= 20 && v <= 22) {
        (void)tdma_logger_set_kind(static_cast<u32>(v - 20));
    } else {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    }
}

namespace {
constexpr u32 kSitesId = 231;
constexpr u32 kRowMs = 90;
u16 g_row = 0;
Timer *g_row_timer = nullptr;

// In the timer's context: only the deferred call; the rows are read in the CP task.
void site_row_tick(void) { msg_post_call(TASK_CP, [](void *) { p25p2_site_row_print(); }); }
}  // namespace

void p25p2_site_listing_start(void) {
    g_row = 0;
    if (g_row_timer == nullptr) {
        g_row_timer = tmr_create_callback2(site_row_tick);
    }
    tmr_start(g_row_timer, kRowMs);
}

void p25p2_site_row_print(void) {
    // The count is read again for every row: a table that shrinks ends the listing early.
    if (g_row < static_cast<u16>(trunk_site_count())) {
        const SiteListingRecord r = site_listing_record(g_row);
        // The site table keeps no count of a site's uses: the column shows 0.
        char row[341];
        std::snprintf(row, sizeof row,
                      "(%2d) 0x%03x 0x%05x %03d  0x%02x     (%2d %4d)     (%2d %4d) %6d   %1d     %1d",
                      g_row, static_cast<unsigned>(r.system_id), static_cast<unsigned>(r.wacn),
                      r.site_id, r.rfss_id, r.rx_identifier, r.rx_number, r.tx_identifier,
                      r.tx_number, 0, r.valid, static_cast<int>(r.cch_type));
        cmdarg_reply_text(kSitesId, row);
        ++g_row;
        if (g_row_timer != nullptr) {
            tmr_start(g_row_timer, kRowMs);
        }
        return;
    }
    ConsoleCommandMessage *done = cmdarg_reply_create(kSitesId);
    done->body.code = CMDARG_STATUS_DONE;
    done->last_part = 1;
    con_post_reply(done);
    tmr_delete(&g_row_timer);
}
