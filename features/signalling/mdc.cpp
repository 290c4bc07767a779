// features/signalling/mdc.cpp
#include "features/signalling/mdc.h"

#include <cstdio>
#include <cstring>

#include "features/signalling/sig_notice.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kFieldEnabled = 0x11507;     // per network, flag
constexpr u32 kFieldProfile = 0x11523;     // per network, u16
constexpr u32 kFieldPreDelay = 0x19201;    // per profile
constexpr u32 kFieldPostDelay = 0x19202;
constexpr u32 kFieldOwnUnit = 0x19203;
constexpr u32 kFieldLevel = 0x3602;        // database 0
constexpr u16 kLevelDefault = 10900;

constexpr u16 kPreamble[6] = {0x0000, 0x0000, 0xFFFF, 0xFFFB, 0x7240, MDC_SYNC_WORD};
constexpr u32 kCallRequestValue = 11;
constexpr u32 kCallClientKind = 6;
constexpr u32 kRequesterKind = 2;
constexpr u32 kBurstClass = 14;
constexpr u16 kCallPreDelay = 200;
constexpr u32 kReasonBusy = 0x1000;
constexpr u32 kReasonPlain = 0x0800;
constexpr u32 kBlockerHold = 7;

struct State {
    // Sender.
    u16 opword;
    u16 unit;
    u32 cursor;
    u16 frame[MDC_FRAME_WORDS];
    u8 pending;
    u8 busy;
    u8 flag13;
    u8 flag15;
    u8 displaced;
    // Configuration.
    u8 enabled;
    u16 profile;
    u16 pre_delay;
    u16 post_delay;
    u16 own_unit;
    u16 level;
    // Receiver.
    u16 rx[8];
    u32 rx_count;
    Timer *hold_timer;
    u32 decoded;
    u32 dropped;
};
constinit State g{};

u8 reverse8(u8 b) {
    b = static_cast<u8>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<u8>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<u8>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}
u16 reverse_bytes(u16 w) {
    return static_cast<u16>(reverse8(static_cast<u8>(w >> 8)) << 8 | reverse8(static_cast<u8>(w)));
}

// Bit n (0 = most significant of words[0]) of a word array.
u32 bit_of(const u16 *words, u32 n) { return (u32{words[n / 16]} >> (15 - n % 16)) & 1u; }

// A field read with its default when the configuration lacks it (programmed data may).
u32 read_or(u32 db, u32 id, u16 instance, u32 fallback) {
    if (!db_initialised() || !db_is_open(db)) {
        return fallback;
    }
    DbHandle *h = nullptr;
    h = db_get_handle(db, h);
    if (h == nullptr) {
        return fallback;
    }
    u32 v = fallback;
    if (db_has_instance(h, id, instance)) {
        v = db_read_field(h, id, instance, 0, 16, false, false);
    }
    db_handle_release(&h);
    return v;
}

void burst_stop_slot(void) { audio_tone_b_stop(); }
u32 burst_stop(void) {
    burst_stop_slot();
    return 0;
}

constexpr TxPathTable kBurstTable{
    .tx_more = feat_mdc_tx_more,
    .tx_done = feat_mdc_tx_done_post,
    .frame = nullptr,
    .rx_buffer = nullptr,
    .tx_start = feat_mdc_tx_first,
    .tx_stop = burst_stop,
    .spare6 = audio_send_cmd18_if_ready,
    .rx_open = nullptr,
    .rx_close = nullptr,
    .spare9 = nullptr,
    .rx_end = nullptr,
};

void send_call_run(void *payload) {
    MdcCallRequest r;
    std::memcpy(&r, payload, sizeof r);
    feat_mdc_send_call(r);
}

void finish_run(void *) { feat_mdc_tx_finish(); }

void report(const MdcPacket &p, u16 network) {
    auto *n = static_cast<SignallingNotice *>(mem_alloc(sizeof(SignallingNotice)));
    std::memset(n, 0, sizeof *n);
    n->head.length = sizeof(SignallingNotice);
    n->head.id = SIG_NOTICE_ID;
    n->head.kind = MSG_KIND_BUILT;
    const SigCallOps &ops = sig_call_ops();
    n->channel = ops.current_channel != nullptr ? ops.current_channel() : 0;
    n->table_network = network;
    n->source = SIG_SOURCE_MDC;
    n->status = SIG_STATUS_CALL;
    feat_mdc_classify(p.opword, &n->category, &n->qualifier);
    std::snprintf(n->first, sizeof n->first, "%05u", static_cast<unsigned>(p.unit));
    n->first_count = 5;
    msg_send(TASK_PERS, SIG_NOTICE_ID, &n->head);
}

void decode_and_report(void) {
    MdcPacket p{};
    if (!feat_mdc_decode(&g.rx[1], &p)) {
        ++g.dropped;
        evlog_record(MDC_EVLOG_DROPPED, SYS_HERE(), 1, 0);
        return;
    }
    if (subaud_rx_is_configured() != 0 && subaud_rx_match_state() == 0) {
        ++g.dropped;
        evlog_record(MDC_EVLOG_DROPPED, SYS_HERE(), 2, p.unit);
        return;
    }
    u16 network = 0xFFFF;
    if (systab_get_table_network(&network) == 0) {
        ++g.dropped;
        evlog_record(MDC_EVLOG_DROPPED, SYS_HERE(), 3, p.unit);
        return;
    }
    ++g.decoded;
    report(p, network);
}

}  // namespace

// ---- building and decoding ---------------------------------------------------------------------

u16 feat_mdc_crc(const u16 *words, u32 count) {
    u16 crc = 0;
    for (u32 n = 0; n < 16 * count; ++n) {
        const u32 top = (crc >> 15) & 1u;
        crc = static_cast<u16>(crc << 1);
        if ((top ^ bit_of(words, n)) != 0) {
            crc ^= 0x1021;
        }
    }
    return crc;
}

void feat_mdc_encode(u16 opword, u16 unit, u16 crc_words[3], u16 interleaved[7]) {
    u16 w[4] = {opword, reverse_bytes(unit), 0, 0};
    w[2] = static_cast<u16>(feat_mdc_crc(w, 2) ^ 0xFFFF);
    crc_words[0] = w[0];
    crc_words[1] = w[1];
    crc_words[2] = w[2];
    u8 d[56];
    u8 p[56];
    u32 x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0;  // x[n-1] .. x[n-6]
    for (u32 n = 0; n < 64; ++n) {
        const u32 x = bit_of(w, n);
        if (n < 56) {
            d[n] = static_cast<u8>(x);
            p[n] = static_cast<u8>(x ^ x2 ^ x5 ^ x6);
        }
        x6 = x5;
        x5 = x4;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
    }
    for (u32 word = 0; word < 7; ++word) {
        u16 v = 0;
        for (u32 q = 0; q < 16; ++q) {
            const u32 b = q < 8 ? d[7 * q + word] : p[7 * (q - 8) + word];
            v = static_cast<u16>(v | b << (15 - q));
        }
        interleaved[word] = v;
    }
}

void feat_mdc_line_code(const u16 in[7], u16 out[7]) {
    u32 prev = 1;  // the last sync bit
    for (u32 w = 0; w < 7; ++w) {
        u16 v = 0;
        for (s32 b = 15; b >= 0; --b) {
            const u32 bit = (in[w] >> b) & 1u;
            v = static_cast<u16>(v | (bit == prev ? 1u : 0u) << b);
            prev = bit;
        }
        out[w] = v;
    }
}

void feat_mdc_line_decode(const u16 in[7], u16 out[7]) {
    u32 prev = 1;
    for (u32 w = 0; w < 7; ++w) {
        u16 v = 0;
        for (s32 b = 15; b >= 0; --b) {
            const u32 same = (in[w] >> b) & 1u;
            const u32 bit = same != 0 ? prev : prev ^ 1u;
            v = static_cast<u16>(v | bit << b);
            prev = bit;
        }
        out[w] = v;
    }
}

void feat_mdc_build_packet(u16 opword, u16 unit, u16 frame[MDC_FRAME_WORDS]) {
    u16 crc_words[3];
    u16 interleaved[7];
    feat_mdc_encode(opword, unit, crc_words, interleaved);
    for (u32 i = 0; i < 6; ++i) {
        frame[i] = kPreamble[i];
    }
    feat_mdc_line_code(interleaved, frame + 6);
}

bool feat_mdc_decode(const u16 interleaved[7], MdcPacket *out) {
    // De-interleave: 14 bytes high byte first; bit 7 down to 0 across the bytes gives the pairs
    // (data, parity) in step order.
    u8 bytes[14];
    for (u32 i = 0; i < 7; ++i) {
        bytes[2 * i] = static_cast<u8>(interleaved[i] >> 8);
        bytes[2 * i + 1] = static_cast<u8>(interleaved[i]);
    }
    u8 rd[56];
    u8 rp[56];
    u32 k = 0;
    for (s32 j = 7; j >= 0; --j) {
        for (u32 b = 0; b < 14; b += 2) {
            rd[k] = static_cast<u8>((u32{bytes[b]} >> j) & 1u);
            rp[k] = static_cast<u8>((u32{bytes[b + 1]} >> j) & 1u);
            ++k;
        }
    }
    // Viterbi over 64 states (the last six input bits, newest in bit 0).
    u32 metric[64];
    for (u32 s = 0; s < 64; ++s) {
        metric[s] = s == 0 ? 0 : 14;
    }
    u8 from[56][64];
    for (u32 step = 0; step < 56; ++step) {
        u32 next[64];
        for (u32 s = 0; s < 64; ++s) {
            const u32 b = s & 1u;
            u32 best = 0;
            u32 best_metric = ~0u;
            bool best_tie_ok = false;
            for (u32 hi = 0; hi < 2; ++hi) {
                const u32 o = (s >> 1) | (hi << 5);
                const u32 parity = b ^ ((o >> 1) & 1u) ^ ((o >> 4) & 1u) ^ ((o >> 5) & 1u);
                const u32 m = metric[o] + (rd[step] != b ? 1u : 0u) + (rp[step] != parity ? 1u : 0u);
                const bool tie_ok = parity == b;
                if (m < best_metric || (m == best_metric && tie_ok && !best_tie_ok)) {
                    best = o;
                    best_metric = m;
                    best_tie_ok = tie_ok;
                }
            }
            next[s] = best_metric;
            from[step][s] = static_cast<u8>(best);
        }
        std::memcpy(metric, next, sizeof metric);
    }
    u8 bits[56];
    u32 s = 0;
    for (s32 step = 55; step >= 0; --step) {
        bits[step] = static_cast<u8>(s & 1u);
        s = from[step][s];
    }
    u16 w[3] = {};
    for (u32 n = 0; n < 48; ++n) {
        w[n / 16] = static_cast<u16>(w[n / 16] | bits[n] << (15 - n % 16));
    }
    const u16 check[3] = {w[0], w[1], static_cast<u16>(w[2] ^ 0xFFFF)};
    if (feat_mdc_crc(check, 3) != 0) {
        return false;
    }
    out->opword = w[0];
    out->unit = reverse_bytes(w[1]);
    return true;
}

void feat_mdc_classify(u16 opword, u32 *category, u32 *qualifier) {
    struct Row {
        u16 opword;
        u8 category;
        u8 qualifier;
    };
    static constexpr Row kRows[] = {
        {0x0001, 5, 1}, {0x0400, 5, 3}, {0x8000, 6, 1}, {0x8001, 6, 1},
        {0xD000, 7, 3}, {0xD030, 8, 3}, {0xD400, 7, 1}, {0xD430, 8, 1},
    };
    *category = 0;
    *qualifier = 1;
    for (const Row &r : kRows) {
        if (r.opword == opword) {
            *category = r.category;
            *qualifier = r.qualifier;
        }
    }
}

// ---- sending ------------------------------------------------------------------------------------

void feat_mdc_post_call(const MdcCallRequest &request) {
    void *payload = msg_alloc_call(TASK_CP, send_call_run, sizeof request);
    std::memcpy(payload, &request, sizeof request);
    msg_post(TASK_CP);
}

void feat_mdc_send_call(const MdcCallRequest &request) {
    u16 opword;
    switch (request.kind) {
    case 0: opword = 0xD000; break;
    case 1: opword = 0xD030; break;
    default: opword = reverse_bytes(request.opword); break;
    }
    g.busy = 1;
    feat_mdc_set_pending(opword, request.unit);
    const SigCallOps &ops = sig_call_ops();
    if (ops.register_client == nullptr || ops.submit_request == nullptr) {
        return;
    }
    const u8 slot = static_cast<u8>(ops.register_client(kCallClientKind));
    ops.submit_request(kCallRequestValue, slot, kRequesterKind, kBurstClass, kCallPreDelay, 0, 0, 0,
                       0, nullptr);
}

void feat_mdc_ptt_request(const SignalTxDescriptor &d) {
    const SigCallOps &ops = sig_call_ops();
    const u8 bit11 = (d.options & SYSTAB_OPT_EMERGENCY) != 0 ? 1 : 0;
    const u8 bit12 = (d.options & SYSTAB_OPT_PRIORITY) != 0 ? 1 : 0;
    const u8 bit13 = (d.options & SYSTAB_OPT_13) != 0 ? 1 : 0;
    if (g.busy != 0 || (d.kind != 0 && d.kind != 5)) {
        if (ops.refuse_request != nullptr) {
            ops.refuse_request(d.client_slot, d.value, kRequesterKind, kBurstClass, bit11, bit12,
                               g.busy != 0 ? kReasonBusy : kReasonPlain);
        }
        return;
    }
    u16 opword;
    if (d.kind == 5) {
        opword = 0x0001;
    } else {
        opword = bit11 == 0 && bit13 != 0 ? 0x8000 : 0x8001;
    }
    g.flag13 = bit13;
    g.flag15 = (d.options & SYSTAB_OPT_15) != 0 ? 1 : 0;
    g.busy = 1;
    feat_mdc_set_pending(opword, g.own_unit);
    if (ops.submit_request != nullptr) {
        ops.submit_request(d.value, d.client_slot, kRequesterKind, kBurstClass,
                           bit13 != 0 ? 0 : g.pre_delay, g.post_delay, bit11, 0, bit12,
                           feat_mdc_tx_result);
    }
}

void feat_mdc_tx_result(u32 result) {
    if (g.busy == 0) {
        // A completion of a burst that a channel load already cleared: stale, ignored.
        evlog_record(MDC_EVLOG_STALE_RESULT, SYS_HERE(), result, 0);
        return;
    }
    if (result == 0) {
        g.pending = 0;
        g.busy = 0;
    }
}

void feat_mdc_set_pending(u16 opword, u16 unit) {
    g.opword = opword;
    g.unit = unit;
    g.pending = 1;
}
void feat_mdc_clear_pending(void) { g.pending = 0; }

void feat_mdc_tx_begin(void) {
    feat_mdc_build_packet(g.opword, g.unit, g.frame);
    g.cursor = 0;
    const u32 owner = board_txpath_owner();
    if (owner == TXPATH_OWNER_VDATA) {
        board_txpath_release(TXPATH_OWNER_VDATA);
        g.displaced = 1;
    } else {
        g.displaced = 0;
    }
    const bool was_ours = owner == TXPATH_OWNER_BURST;
    if (board_txpath_claim(TXPATH_OWNER_BURST, &kBurstTable) != 0 || was_ours) {
        (void)audio_tone_b_set_params(2, 16);
    }
    board_txpath_tx_start();
}

void feat_mdc_tx_abort(void) { (void)board_txpath_tx_stop(); }

void feat_mdc_tx_first(void) {
    audio_tone_b_set_mode(2, 4, g.frame);
    g.cursor = 4;
    audio_tone_b_start();
}

void feat_mdc_tx_more(void) {
    if (g.cursor > MDC_FRAME_WORDS) {
        fatal(g.cursor, MDC_FRAME_WORDS, SYS_HERE());
    }
    const u32 left = MDC_FRAME_WORDS - g.cursor;
    if (left == 0) {
        return;
    }
    const u32 n = left > 4 ? 4 : left;
    (void)audio_tone_b_send_update(n, g.frame + g.cursor);
    g.cursor += n;
}

void feat_mdc_tx_done_post(void) { msg_post_call(TASK_CP, finish_run); }

void feat_mdc_tx_finish(void) {
    const u32 owner = board_txpath_owner();
    (void)board_txpath_tx_stop();
    if (owner == TXPATH_OWNER_BURST) {
        board_txpath_release(TXPATH_OWNER_BURST);
        g.displaced = 1;
    }
    if (g.displaced != 0) {
        feat_vdata_set_mode(0);
        g.displaced = 0;
    }
    g.pending = 0;
    feat_mdc_release_tx();
}

void feat_mdc_release_tx(void) {
    const SigCallOps &ops = sig_call_ops();
    if (ops.end_request != nullptr) {
        ops.end_request(kBurstClass, 0);
    }
    g.busy = 0;
}

// ---- channel mode -----------------------------------------------------------------------------

u32 feat_mdc_enabled(void) { return g.enabled; }
u32 feat_mdc_busy(void) { return g.busy; }

void feat_mdc_load_config(void) {
    g.pending = 0;
    u16 network = 0xFFFF;
    if (systab_get_table_network(&network) == 0) {
        return;
    }
    if (!db_is_open(1)) {
        fatal(1, 0, SYS_HERE());  // a channel is loaded only from an open configuration
    }
    g.enabled = read_or(1, kFieldEnabled, network, 0) != 0 ? 1 : 0;
    g.profile = static_cast<u16>(read_or(1, kFieldProfile, network, 0));
    g.pre_delay = static_cast<u16>(read_or(1, kFieldPreDelay, g.profile, 0));
    g.post_delay = static_cast<u16>(read_or(1, kFieldPostDelay, g.profile, 0));
    g.own_unit = static_cast<u16>(read_or(1, kFieldOwnUnit, g.profile, 0));
    const u32 level = read_or(0, kFieldLevel, 0, 0);
    g.level = level != 0 ? static_cast<u16>(level) : kLevelDefault;
    g.busy = 0;
    // The class uses both tone generators: B sends the bursts, A carries the receiver's sync.
    audio_participant_set_active(AUDIO_PART_TONE_A);
    audio_participant_set_active(AUDIO_PART_TONE_B);
}

void feat_mdc_mode_end(void) {}

// ---- receiving --------------------------------------------------------------------------------

u32 feat_mdc_rx_word(u32 state, u16 word) {
    if (state == MDC_RX_HUNTING) {
        g.rx_count = 0;
        if (word != MDC_SYNC_WORD) {
            board_txpath_rx_end();
            return MDC_RX_HUNTING;
        }
        if (feat_vdata_get_hold() != 0) {
            audio_vact_set_blocker(kBlockerHold, 1);
            if (g.hold_timer == nullptr) {
                g.hold_timer = tmr_create_message(VDATA_MSG_HOLD_END);
            }
            tmr_start(g.hold_timer, MDC_HOLD_MS);
        }
        g.rx[0] = word;
        g.rx_count = 1;
        return MDC_RX_COLLECTING;
    }
    if (g.rx_count < 8) {
        g.rx[g.rx_count++] = word;
    }
    if (g.rx_count < 8) {
        return MDC_RX_COLLECTING;
    }
    board_txpath_rx_end();
    decode_and_report();
    g.rx_count = 0;
    return MDC_RX_HUNTING;
}

// ---- tests ------------------------------------------------------------------------------------

MdcView feat_mdc_view_for_tests(void) {
    MdcView v{};
    v.busy = g.busy;
    v.pending = g.pending;
    v.displaced = g.displaced;
    v.flag13 = g.flag13;
    v.flag15 = g.flag15;
    v.enabled = g.enabled;
    v.opword = g.opword;
    v.unit = g.unit;
    v.own_unit = g.own_unit;
    v.pre_delay = g.pre_delay;
    v.post_delay = g.post_delay;
    v.level = g.level;
    v.profile = g.profile;
    v.cursor = g.cursor;
    std::memcpy(v.frame, g.frame, sizeof v.frame);
    v.rx_count = g.decoded;
    v.rx_dropped = g.dropped;
    return v;
}

void feat_mdc_reset_for_tests(void) {
    Timer *t = g.hold_timer;
    g = State{};
    g.hold_timer = t;
}
