// callctl/cp_tx.cpp
#include "callctl/cp_tx.h"

#include <algorithm>
#include <cstring>

#include "BaseLibrary/crc.h"
#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/p25_air.h"
#include "callctl/p25rx_events.h"
#include "callctl/p25sig_ops.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_conv_sm.h"
#include "callctl/cp_task.h"
#include "callctl/dsp_rxtx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_p25.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

constexpr u32 UNIT_TIMER_MS = 2000;
constexpr u32 STOP_TIMER_MS = 1500;
constexpr u32 RETRIES_MAX = 4;       // the sixth failure of a unit is fatal
constexpr u16 LSD_DEFAULT = 0xDEAD;
constexpr u16 ALGID_CLEAR = 0x80;

// The per-network timing settings the start record carries (symbols).
constexpr u32 F_TIMING_2 = 0x1C817;
constexpr u32 F_TIMING_3 = 0x1C818;
constexpr u32 F_TIMING_4 = 0x1C819;

using PatternFn = u16 (*)(void);

struct Engine {
    u8 active;
    u16 lsd;
    u16 duid;
    // Packet data.
    u16 packet_kind;
    u8 pdu_header[CP_TX_PDU_HEADER_MAX];
    u16 blocks_left;
    u16 block_offset;
    u8 block_data[CP_TX_BLOCK_DATA_MAX];
    // TSBK and injected link control.
    u8 tsbk[18];
    u8 tsbk_crc;
    u8 tsbk_alt_timing;
    u8 packet_alt_timing;
    u16 next_unit;
    u16 default_unit;
    // Options.
    u32 limit_enable, limit_count, voice_frames;
    u8 repeat_flag; u32 repeat_count; u8 repeat_done;
    u8 hold_flag; u32 hold_count; u8 hold_done;
    u8 restore_analogue;
    u8 stop_after_unit;
    u32 lc_state;        // 0 none, 1 source extension due, 2 second periodic fragment due
    u32 injected_state;  // 0 none, 1 pending, 2 sent
    u32 periodic_state;  // 0 none, 1 pending, 3 first fragment sent, 2 done
    u8 fragment_capacity;
    CpTxPeriodicRecord periodic;
    u8 periodic_sent;    // payload bytes of the record already sent
    u32 tx_call_kind;
    PatternFn pattern;
    u32 pd_flag;
    // Console test settings: the DSP symbol window option and the transmit-test block.
    u32 symbol_window_flag, symbol_window;
    u8 test_block[CP_TX_TEST_BLOCK_BYTES];
} g;

u16 g_pending = CP_TX_NONE;
u8 g_end_requested;
u32 g_repeats, g_holds;
u8 g_retries;
CpTxUnitObserver g_observers[4];
Timer *g_unit_timer;
bool g_unit_armed;
Timer *g_stop_timer;
bool g_stop_armed;
CpTxTsbkCallback g_tsbk_success;
CpTxTsbkCallback g_tsbk_failure;

const P25ChannelState *st(void) { return cp_chanstate_get(); }
bool trunked(void) { return st()->network_type == P25_NET_TRUNKED; }
bool engaged(void) { return cp_conv_tx_engaged() != 0; }
void report(u32 event, uintptr_t argument) { sess_mode_event(CP_CONV_MODE, event, argument); }

bool is_voice_kind(u32 kind) {
    return kind == CP_CALL_GROUP || kind == CP_CALL_UNIT || kind == CP_CALL_PHONE ||
           kind == CP_CALL_PATTERN;
}

u16 timing(u32 id) {
    const u16 net = chan_get_network_index();
    if (!db_is_open(1) || !db_has_instance(nullptr, id, net)) {
        return 0;
    }
    return static_cast<u16>(db_read_field(nullptr, id, net, 0, 16, false, false));
}

// ---------------------------------------------------------------------------------------------
// Timers: each expiry posts its handler to the CP task, which acts only while still armed.

void unit_timer_call(void *) {
    if (g_unit_armed) {
        // The DSP never confirmed the unit: it went silent.
        fatal(CP_TX_FATAL_UNIT_TIMER, g.next_unit, SYS_HERE());
    }
}
void unit_timer_post(void) { msg_post_call(TASK_CP, unit_timer_call); }

void unit_timer_start(void) {
    if (g_unit_timer == nullptr) {
        g_unit_timer = tmr_create_callback(unit_timer_post);
    }
    g_unit_armed = true;
    tmr_start(g_unit_timer, UNIT_TIMER_MS);
}

void unit_timer_stop(void) {
    g_unit_armed = false;
    if (g_unit_timer != nullptr) {
        tmr_stop(g_unit_timer);
    }
}

void stop_timer_call(void *) {
    if (!g_stop_armed) {
        return;
    }
    g_stop_armed = false;
    report(8, 0);
    dsp_tx_cancel();
    cp_conv_enter_receive();
}
void stop_timer_post(void) { msg_post_call(TASK_CP, stop_timer_call); }

void stop_timer_start(void) {
    if (g_stop_armed) {
        return;  // not restarted while running
    }
    if (g_stop_timer == nullptr) {
        g_stop_timer = tmr_create_callback(stop_timer_post);
    }
    g_stop_armed = true;
    tmr_start(g_stop_timer, STOP_TIMER_MS);
}

void stop_timer_stop(void) {
    g_stop_armed = false;
    if (g_stop_timer != nullptr) {
        tmr_stop(g_stop_timer);
    }
}

// ---------------------------------------------------------------------------------------------
// Units.

void set_duid(u16 kind) { g.duid = cp_tx_duid_of(kind, g.duid); }

void start_unit(void) {
    if (g.next_unit == CP_TX_NONE && g_pending == CP_TX_NONE) {
        return;
    }
    const P25ChannelState *s = st();
    const u32 kind = g.tx_call_kind;
    u16 access = 0;
    u16 fourth = timing(F_TIMING_4);
    if (trunked() && cp_p25sig_ops().link_state() == 2) {
        if (g_end_requested != 0 || cp_p25sig_ops().dsp_metric_c() == 0 || cp_p25sig_ops().traffic_kind() == 2) {
            access = 0;
        } else {
            access = 2;
            cp_conv_extend_t1();
        }
    } else if (kind == CP_CALL_PACKET_5 || kind == CP_CALL_PACKET_CONFIRMED) {
        access = engaged() ? 0 : 1;
        if (!trunked() && (s->option_flags & 0x80) != 0) {
            access = 0;
        }
    } else if (kind == CP_CALL_TSBK) {
        access = engaged() ? 0 : 1;
        if (!trunked() && ((s->option_flags & 0x80) != 0 || cp_get_chan_class5_flag() != 0)) {
            access = 0;
        }
    } else if (kind == CP_CALL_PATTERN) {
        access = 3;
    }
    if (((kind == CP_CALL_PACKET_5 || kind == CP_CALL_PACKET_CONFIRMED) && g.packet_alt_timing) ||
        (kind == CP_CALL_TSBK && g.tsbk_alt_timing && !trunked())) {
        fourth = timing(F_TIMING_3);
    }
    dsp_send_cmd123(cp_get_chan_simplex_flag() != 0 || s->tx_with_rx_nac != 0 ? 1 : 0);
    const DspTxStartValues rec{s->transmission_nac, g.duid, access, timing(F_TIMING_2), fourth};
    if (dsp_tx_start(&rec) == 0) {
        return;
    }
    if (g_pending != CP_TX_NONE) {
        if (g_pending == g.default_unit) {
            report(7, 0);
            g.voice_frames = 0;
        }
        g.next_unit = g_pending;
        g_pending = CP_TX_NONE;
        if (!engaged()) {
            unit_timer_stop();
        }
    }
}

// Hands one unit to the DSP: 1 when it was taken (a TDU is never handed over).
u32 send_unit(u16 kind, const u8 *data, u32 length) {
    if (kind == CP_TX_NONE || data == nullptr) {
        return 0;
    }
    length = std::min<u32>(length, DSP_P25_TX_OCTETS_MAX);
    CpTxUnitRecord unit{};
    unit.kind = kind;
    unit.nac = st()->transmission_nac;
    unit.duid = g.duid;
    unit.length = static_cast<u8>(length);
    for (u32 i = 0; i < length; ++i) {
        unit.words[i] = data[i];
    }
    if (kind != CP_TX_TDU) {
        u16 block[1 + DSP_P25_TX_OCTETS_MAX] = {g.duid};
        std::copy_n(unit.words, DSP_P25_TX_OCTETS_MAX, block + 1);
        if (dsp_tx_block(block) == 0) {
            return 0;
        }
    }
    // The mode manager's event 6 carries the unit in the receive path's form, marked as sent.
    const P25UnitReport sent = {1, unit.nac, unit.duid, unit.length, length != 0 ? data : nullptr};
    report(6, reinterpret_cast<uintptr_t>(&sent));
    u32 slot = 4;
    switch (kind) {
    case CP_TX_TSBK: slot = CP_TX_OBS_TSBK; break;
    case CP_TX_HDU: slot = CP_TX_OBS_HDU; break;
    case CP_TX_LDU1: slot = CP_TX_OBS_LDU1; break;
    case CP_TX_LDU2: slot = CP_TX_OBS_LDU2; break;
    default: break;
    }
    if (slot < 4 && g_observers[slot] != nullptr) {
        g_observers[slot](&unit);
    }
    unit_timer_start();
    return 1;
}

void post_tx_event(u32 event) { (void)cp_conv_tx_sm(event); }

// The message indicator for the next voice unit, fetched from the DSP into P25ChannelState.
void refresh_mi(void) {
    u8 mi[8];
    dsp_send_cmd111(1, mi);
    P25ChannelState *s = cp_chanstate_modify();
    for (u32 i = 0; i < 4; ++i) {
        s->tx_mi[i] = be16_get(mi + 2 * i);
    }
}

void put_mi(u8 *out) {
    for (u32 i = 0; i < 4; ++i) {
        be16_put(out + 2 * i, st()->tx_mi[i]);
    }
}

void put24(u8 *out, u32 v) {
    out[0] = static_cast<u8>(v >> 16);
    out[1] = static_cast<u8>(v >> 8);
    out[2] = static_cast<u8>(v);
}

void limit_check(void) {
    if (g.limit_enable == 0) {
        g.voice_frames = 0;
        return;
    }
    if (g.voice_frames == g.limit_count) {
        // The transmit abort (0x1805) as the limit sends it: type 7, then a byte 0 and the
        // sender bits 000100 in bits 7 to 2. It goes as an inline message: the abort reads none
        // of the body.
        struct {
            TaskMessage head;
            u32 type;
            u8 zero;
            u8 bits;
            u8 pad[2];
        } abort{{16, CP_MSG_TX_ABORT, MSG_KIND_INLINE}, 7, 0, 0x10, {0, 0}};
        static_assert(sizeof abort == 16);
        msg_send_copy(TASK_CP, &abort.head);
    }
}

// A periodic record's fragment into an LDU1 body: header, payload part, trailer.
u32 fragment(u8 *out, u8 opcode, bool first) {
    const CpTxPeriodicRecord &p = g.periodic;
    u32 at = 0;
    if ((p.flags & 1) != 0) {
        out[at++] = opcode;
        out[at++] = p.mfid;
    } else {
        out[at++] = static_cast<u8>(opcode | 0x40);
    }
    const u32 from = first ? 0 : g.periodic_sent;
    const u32 n = std::min<u32>(p.length - from, g.fragment_capacity);
    std::memcpy(out + at, p.payload + from, n);
    at += n;
    g.periodic_sent = static_cast<u8>(from + n);
    be16_put(out + at, p.trailer);
    return at + 2;
}

void build_ldu1(u8 *u) {
    const P25ChannelState *s = st();
    if (g.lc_state == 1) {
        u[0] = 0x49;
        u[1] = 0;
        be32_put(u + 2, (s->home_wacn & 0xFFFFF) << 12 | (s->home_system_id & 0xFFF));
        put24(u + 6, s->home_unit_id);
        g.lc_state = 0;
    } else if (g.lc_state == 2) {
        if (g.periodic_state == 3) {
            fragment(u, g.periodic.next_opcode, false);
            g.periodic_state = 2;
            g.lc_state = 0;
            return;
        }
        evlog_record(CP_TX_EVLOG_FRAGMENT, SYS_HERE(), g.periodic_state, 0);
        g.lc_state = 0;
        return;
    } else if (g.injected_state == 1) {
        std::memcpy(u, g.tsbk, CP_TX_LC_OCTETS);
        g.injected_state = 2;
        return;
    } else if (g.periodic_state == 1) {
        g.fragment_capacity = (g.periodic.flags & 1) != 0 ? 7 : 8;
        if (g.periodic.length > 2 * g.fragment_capacity ||
            g.periodic.length > sizeof g.periodic.payload) {
            fatal(CP_TX_FATAL_PERIODIC, g.periodic.length, SYS_HERE());
        }
        fragment(u, g.periodic.first_opcode, true);
        if (g.periodic_sent < g.periodic.length) {
            g.periodic_state = 3;
            g.lc_state = 2;
        } else {
            g.periodic_state = 2;
        }
        return;
    } else {
        const u8 svc = static_cast<u8>(s->option_flags);
        switch (g.tx_call_kind) {
        case CP_CALL_UNIT:
            if (cp_chanstate_is_roaming() || cp_chanstate_differs_from_second()) {
                u[0] = 0x4A;
                u[1] = 0x01;
                g.lc_state = 1;
            } else {
                u[0] = 3;
                u[1] = static_cast<u8>(s->mfid);
            }
            u[2] = trunked() ? svc : 0;
            put24(u + 3, s->target_unit_id);
            put24(u + 6, s->own_unit_id);
            break;
        case CP_CALL_PHONE:
            u[0] = 6;
            u[1] = static_cast<u8>(s->mfid);
            u[2] = svc;
            put24(u + 6, s->own_unit_id);
            break;
        default:
            u[0] = 0;
            if (s->channel_byte != 0) {
                u[1] = 0x90;
                u[2] = svc & 0x40;
            } else {
                u[1] = static_cast<u8>(s->mfid);
                u[2] = svc;
            }
            if (cp_chanstate_is_roaming()) {
                u[3] = 1;
                g.lc_state = 1;
            }
            be16_put(u + 4, s->talkgroup);
            put24(u + 6, s->own_unit_id);
            break;
        }
    }
    be16_put(u + 9, g.lsd);
}

void send_voice(u16 kind) {
    u8 u[DSP_P25_TX_OCTETS_MAX] = {};
    const P25ChannelState *s = st();
    u32 length = 0;
    switch (kind) {
    case CP_TX_HDU:
        refresh_mi();
        put_mi(u);
        u[10] = static_cast<u8>(s->tx_algid);
        be16_put(u + 11, s->tx_keyid);
        switch (g.tx_call_kind) {
        case CP_CALL_GROUP: be16_put(u + 13, s->talkgroup); break;
        case CP_CALL_UNIT: case CP_CALL_PHONE: case CP_CALL_PATTERN: break;
        default: evlog_record(CP_TX_EVLOG_CALL_KIND, SYS_HERE(), g.tx_call_kind, kind); break;
        }
        g.voice_frames = 0;
        length = DSP_P25_TX_OCTETS_HDU;
        break;
    case CP_TX_LDU2:
        refresh_mi();
        put_mi(u);
        u[9] = static_cast<u8>(s->tx_algid);
        be16_put(u + 10, s->tx_keyid);
        be16_put(u + 12, g.lsd);
        ++g.voice_frames;
        length = DSP_P25_TX_OCTETS_LDU2;
        break;
    default: {
        const u32 lc_before = g.lc_state;
        const u32 periodic_before = g.periodic_state;
        build_ldu1(u);
        if (lc_before == 2 && periodic_before != 3) {
            // The second fragment was not there to send: an HDU goes out in its place.
            send_voice(CP_TX_HDU);
            return;
        }
        ++g.voice_frames;
        length = DSP_P25_TX_OCTETS_LDU1;
        break;
    }
    }
    send_unit(kind, u, length);
    limit_check();
}

void send_data_unit(void) {
    if (g.next_unit == CP_TX_PDU_HEADER) {
        const u32 sent = send_unit(CP_TX_PDU_HEADER, g.pdu_header, CP_TX_PDU_HEADER_MAX);
        g.block_offset = 0;
        if (g.blocks_left != 0) {
            g.next_unit = g.tx_call_kind == CP_CALL_PACKET_CONFIRMED ? CP_TX_BLOCK_CONFIRMED
                                                                     : CP_TX_BLOCK_UNCONFIRMED;
        } else {
            g.next_unit = CP_TX_NONE;
            if (sent != 0) {
                post_tx_event(CONV_TX_UNIT_DONE);
            }
        }
        return;
    }
    const u32 size = g.next_unit == CP_TX_BLOCK_CONFIRMED ? 18 : 12;
    if (g.block_offset + size > sizeof g.block_data || g.blocks_left == 0) {
        g.next_unit = CP_TX_NONE;
        return;
    }
    const u32 sent = send_unit(g.next_unit, g.block_data + g.block_offset, size);
    --g.blocks_left;
    g.block_offset = static_cast<u16>(g.block_offset + size);
    if (g.blocks_left == 0) {
        g.next_unit = CP_TX_NONE;
        if (sent != 0) {
            post_tx_event(CONV_TX_UNIT_DONE);
        }
    }
}

void send_tsbk(void) {
    u8 u[DSP_P25_TX_OCTETS_TSBK];
    std::memcpy(u, g.tsbk, sizeof u);
    const bool maker = cp_p25sig_ops().traffic_kind() == 2;
    if (maker) {
        u[1] = MAKER_MFID;
    }
    if (maker || g.tsbk_crc != 0) {
        be16_put(u + 10, crc_crc16_ccitt(u, 10));
    }
    if (send_unit(CP_TX_TSBK, u, sizeof u) != 0) {
        g.next_unit = CP_TX_NONE;
        post_tx_event(CONV_TX_UNIT_DONE);
    }
}

void send_next(void) {
    switch (g.next_unit) {
    case CP_TX_HDU: case CP_TX_LDU1: case CP_TX_LDU2: {
        send_voice(g.next_unit);
        const P25ChannelState *s = st();
        if (s->tx_key_flag != 0 && s->tx_mi[0] == 0 && s->tx_mi[1] == 0 && s->tx_mi[2] == 0 &&
            s->tx_mi[3] == 0) {
            g_pending = g.default_unit;
        }
        break;
    }
    case CP_TX_TDU:
        if (g.repeat_flag != 0 && g.repeat_done == 0) {
            if (++g_repeats >= g.repeat_count) {
                g.next_unit = CP_TX_HDU;
                g.repeat_done = 1;
                set_duid(CP_TX_HDU);
            }
            start_unit();
        } else if (g.hold_flag != 0 && g.hold_done == 0) {
            if (++g_holds < g.hold_count) {
                start_unit();
            } else {
                g.hold_done = 1;
            }
        }
        break;
    case CP_TX_PDU_HEADER: case CP_TX_BLOCK_CONFIRMED: case CP_TX_BLOCK_UNCONFIRMED:
        send_data_unit();
        break;
    case CP_TX_TSBK:
        send_tsbk();
        break;
    default:
        break;
    }
}

void advance(void) {
    switch (g.next_unit) {
    case CP_TX_HDU:
        g.next_unit = CP_TX_LDU1;
        break;
    case CP_TX_LDU1: case CP_TX_LDU2:
        if (!is_voice_kind(g.tx_call_kind)) {
            evlog_record(CP_TX_EVLOG_CALL_KIND, SYS_HERE(), g.tx_call_kind, g.next_unit);
            g.next_unit = CP_TX_NONE;
            g.active = 0;
            return;
        }
        g.next_unit = g.next_unit == CP_TX_LDU1 ? CP_TX_LDU2 : CP_TX_LDU1;
        break;
    case CP_TX_TDU:
        break;
    default:
        g.next_unit = CP_TX_NONE;
        break;
    }
    set_duid(g.next_unit);
}

// The pattern generator's code as a unit kind; CP_TX_NONE ends the pattern.
u16 pattern_unit(u16 code, bool *startable) {
    *startable = true;
    switch (code) {
    case 0: return CP_TX_HDU;
    case 3: case 15: return CP_TX_TDU;
    case 5: return CP_TX_LDU1;
    case 7: return CP_TX_TSBK;
    case 10: return CP_TX_LDU2;
    case 12: return CP_TX_PDU_HEADER;
    case 0xFF01: *startable = false; return CP_TX_BLOCK_UNCONFIRMED;
    case 0xFF02: *startable = false; return CP_TX_BLOCK_CONFIRMED;
    default: return CP_TX_NONE;
    }
}

// The next unit of the test pattern: true when one is to be started.
bool pattern_step(void) {
    const u16 code = g.pattern != nullptr ? g.pattern() : 0xFFFF;
    bool startable = false;
    const u16 kind = pattern_unit(code, &startable);
    if (kind == CP_TX_NONE) {
        post_tx_event(CONV_TX_UNIT_DONE);
        g.next_unit = CP_TX_NONE;
        return false;
    }
    g.duid = code <= 15 ? code : g.duid;
    g.next_unit = kind;
    return startable;
}

constexpr u8 kPatternLength[9] = {15, 11, 14, 11, 14, 18, 14, 14, 1};

void send_pattern_filler(void) {
    const u32 n = g.next_unit < 9 ? kPatternLength[g.next_unit] : 14;
    send_unit(g.next_unit, g.tsbk, n);
}

void periodic_take(void *payload) {
    CpTxPeriodicRecord r;
    std::memcpy(&r, payload, sizeof r);
    switch (g.periodic_state) {
    case 0:
        g.periodic = r;
        g.periodic_sent = 0;
        g.periodic_state = 1;
        break;
    case 1:
        break;  // one is pending already: dropped
    default:
        evlog_record(CP_TX_EVLOG_PERIODIC, SYS_HERE(), g.periodic_state, 0);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Statistics: the record in memory, written at most once per CP_STATS_WRITE_MS.

struct Stats {
    CpStats rec;
    bool loaded;
    bool dirty;
    Timer *timer;
    bool armed;
    u32 writes;
} s_stats;

void stats_load(void) {
    u8 b[CP_STATS_BYTES];
    nv_read(CP_STATS_NV_ITEM, b, sizeof b);
    s_stats.rec = cp_stats_decode(b);
    s_stats.loaded = true;
    nvdefer_register(cp_stats_flush);  // a change still waiting is written at power-down
}

void stats_write(void) {
    u8 b[CP_STATS_BYTES];
    cp_stats_encode(s_stats.rec, b);
    if (!nv_begin()) {
        evlog_record(CP_TX_EVLOG_STATS_WRITE, SYS_HERE(), 0, 0);
        return;  // still dirty: the next chance writes it
    }
    nv_write(CP_STATS_NV_ITEM, b, sizeof b);
    nv_end(nullptr);
    s_stats.dirty = false;
    ++s_stats.writes;
}

void stats_timer_call(void *) {
    if (!s_stats.armed) {
        return;
    }
    s_stats.armed = false;
    if (s_stats.dirty) {
        stats_write();
    }
}
void stats_timer_post(void) { msg_post_call(TASK_CP, stats_timer_call); }

void stats_changed(void) {
    s_stats.dirty = true;
    if (s_stats.armed) {
        return;  // the wait that is running writes this change too
    }
    if (s_stats.timer == nullptr) {
        s_stats.timer = tmr_create_callback(stats_timer_post);
    }
    s_stats.armed = true;
    tmr_start(s_stats.timer, CP_STATS_WRITE_MS);
}

void stats_write_now(void) {
    s_stats.armed = false;
    if (s_stats.timer != nullptr) {
        tmr_stop(s_stats.timer);
    }
    stats_write();
}

void stats_count(u32 CpStats::*field) {
    if (!s_stats.loaded) {
        stats_load();
    }
    if (s_stats.rec.enabled == 0) {
        return;
    }
    if (s_stats.rec.*field != 0xFFFFFFFFu) {
        ++(s_stats.rec.*field);
        stats_changed();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

u16 cp_tx_duid_of(u16 kind, u16 current) {
    switch (kind) {
    case CP_TX_HDU: return DSP_DUID_HDU;
    case CP_TX_LDU1: return DSP_DUID_LDU1;
    case CP_TX_LDU2: return DSP_DUID_LDU2;
    case CP_TX_TDU: return DSP_DUID_TDU;
    case CP_TX_PDU_HEADER: return DSP_DUID_PDU;
    case CP_TX_TSBK: return DSP_DUID_TSDU;
    case CP_TX_NONE: return current;
    default:
        evlog_record(CP_TX_EVLOG_KIND, SYS_HERE(), kind, 0);
        return current;
    }
}

u32 cp_tx_observer_register(u32 slot, CpTxUnitObserver fn) {
    if (slot >= 4) {
        return 0;
    }
    if (g_observers[slot] == nullptr || g_observers[slot] == fn) {
        g_observers[slot] = fn;
        return 1;
    }
    return 0;
}

void cp_tx_observer_unregister(u32 slot) {
    if (slot < 4) {
        g_observers[slot] = nullptr;
    }
}

void cp_tx_init(void) {
    cp_stats_count_restart();
    g.active = 0;
    g.restore_analogue = 0;
    g.tx_call_kind = CP_CALL_GROUP;
    P25ChannelState *s = cp_chanstate_modify();
    s->current_call_kind = CP_CALL_GROUP;
    // A conventional channel's next transmission is a group call until a client chooses another
    // kind (the P25 channel client sets it again when it applies its channel).
    s->selected_call_kind = CP_CALL_GROUP;
    s->tx_algid = ALGID_CLEAR;
    s->tx_keyid = 0;
    g.lsd = LSD_DEFAULT;
    g.next_unit = CP_TX_NONE;
    g_pending = CP_TX_NONE;
    dsp_rx_timing_reset();
    g.repeat_flag = 0;
    g.repeat_done = 1;
    g.limit_enable = 0;
    g.hold_flag = 0;
    g.hold_done = 1;
    g.stop_after_unit = 0;
    g.injected_state = 0;
    g.periodic_state = 0;
    g.lc_state = 0;
    g.tsbk_crc = 0;
}

void cp_tx_request(const SessTxRecord *record) {
    P25ChannelState *s = cp_chanstate_modify();
    auto *r = static_cast<ConvVoiceRequest *>(mem_alloc(sizeof(ConvVoiceRequest)));
    r->access_value = record->type;
    r->flag_a = sess_tx_periodic(*record);
    r->client_kind = sess_tx_client_kind(*record);
    r->call_kind = static_cast<u16>(s->selected_call_kind);
    r->target_unit = s->target_unit_id;
    s->current_call_kind = s->selected_call_kind;
    const u32 type = r->call_kind == CP_CALL_UNIT    ? CP_TXQ_UNIT
                     : r->call_kind == CP_CALL_PHONE ? CP_TXQ_PHONE
                                                     : CP_TXQ_GROUP;
    (void)cp_conv_txq_offer_voice(r, type);
}

void cp_tx_periodic_send(const void *item) {
    void *p = msg_alloc_call(TASK_CP, periodic_take, sizeof(CpTxPeriodicRecord));
    std::memcpy(p, item, sizeof(CpTxPeriodicRecord));
    msg_post(TASK_CP);
}

void cp_tx_start(const void *payload, u32 type) {
    g.active = 1;
    if (payload == nullptr) {
        evlog_record(CP_TX_EVLOG_NO_PAYLOAD, SYS_HERE(), type, 0);
    }
    P25ChannelState *s = cp_chanstate_modify();
    if (payload != nullptr) {
        switch (type) {
        case CP_TXQ_TSBK: {
            const auto *r = static_cast<const ConvTsbkRequest *>(payload);
            for (u32 i = 0; i < CP_TX_TSBK_WORDS; ++i) {
                g.tsbk[i] = static_cast<u8>(r->octets[i]);
            }
            g.tsbk_crc = r->ten_octets;
            g.tsbk_alt_timing =
                r->opcode == 0x20 || (r->opcode == 0x24 && (r->fourth_octet == 0x80 ||
                                                            r->fourth_octet == 0xFE ||
                                                            r->fourth_octet == 0xFF));
            s->current_call_kind = CP_CALL_TSBK;
            break;
        }
        case CP_TXQ_GROUP: case CP_TXQ_PHONE:
            s->current_call_kind = static_cast<const ConvVoicePayload *>(payload)->call_kind;
            break;
        case CP_TXQ_UNIT: {
            const auto *v = static_cast<const ConvVoicePayload *>(payload);
            s->current_call_kind = v->call_kind;
            s->target_unit_id = v->target_unit;
            break;
        }
        case CP_TXQ_PATTERN: {
            PatternFn fn;
            std::memcpy(&fn, payload, sizeof fn);
            g.pattern = fn;
            s->current_call_kind = CP_CALL_PATTERN;
            bool startable = false;
            g_pending = pattern_unit(fn != nullptr ? fn() : 0xFFFF, &startable);
            break;
        }
        case CP_TXQ_PACKET_CONFIRMED: case CP_TXQ_PACKET: {
            const auto *r = static_cast<const ConvPacketRequest *>(payload);
            g.packet_kind = r->packet_kind;
            const u32 hn = std::min<u32>(r->header_length, CP_TX_PDU_HEADER_MAX);
            const u32 bn = std::min<u32>(r->block_length, CP_TX_BLOCK_DATA_MAX);
            std::memset(g.pdu_header, 0, sizeof g.pdu_header);
            if (r->header != nullptr) {
                std::memcpy(g.pdu_header, r->header, hn);
            }
            if (r->blocks != nullptr) {
                std::memcpy(g.block_data, r->blocks, bn);
            }
            g.blocks_left = r->block_count;
            g.packet_alt_timing = r->alt_timing;
            g.next_unit = CP_TX_PDU_HEADER;
            s->current_call_kind = r->call_kind;
            break;
        }
        default:
            break;
        }
    }
    g.tx_call_kind = st()->current_call_kind;
    switch (g.tx_call_kind) {
    case CP_CALL_TSBK:
        report(8, 0);
        g_pending = CP_TX_TSBK;
        cp_stats_count_tsbk();
        break;
    case CP_CALL_PACKET_5: case CP_CALL_PACKET_CONFIRMED: case CP_CALL_PACKET_7:
        g_pending = CP_TX_PDU_HEADER;
        cp_stats_count_packet();
        break;
    case CP_CALL_PATTERN:
        break;
    default:
        g_pending = g.default_unit;
        if (g.default_unit == CP_TX_TDU) {
            g.repeat_done = 0;
            g_repeats = 0;
        }
        if (g.tx_call_kind == CP_CALL_GROUP) {
            cp_stats_count_group();
        } else {
            cp_stats_count_unit();
        }
        break;
    }
    set_duid(g_pending);
    s = cp_chanstate_modify();
    s->transmission_nac = cp_chanstate_transmission_nac(s);
    cp_p25sig_ops().stop_rx_timer();
    report(0, 1);
    start_unit();
}

void cp_tx_on_started(u32 flag) {
    g_end_requested = 0;
    if (g.duid == DSP_DUID_TDU) {
        const P25UnitReport tdu = {1, st()->transmission_nac, g.duid, 0, nullptr};
        report(6, reinterpret_cast<uintptr_t>(&tdu));
    } else {
        post_tx_event(CONV_TX_ENGINE_STARTED);
    }
    if (flag == 1) {
        g.stop_after_unit = 1;
        return;
    }
    if (g.tx_call_kind == CP_CALL_PATTERN) {
        if (pattern_step()) {
            if (g.next_unit == CP_TX_TDU) {
                start_unit();
            } else {
                send_pattern_filler();
            }
        } else if (g.next_unit != CP_TX_NONE) {
            send_pattern_filler();
        }
        return;
    }
    if (g.next_unit == CP_TX_TDU && g_pending != CP_TX_NONE) {
        start_unit();
    } else {
        send_next();
    }
}

void cp_tx_on_block_request(void) {
    if (g.injected_state == 2) {
        g.injected_state = 0;
    }
    if (g.periodic_state == 2) {
        g.periodic_state = 0;
    }
    if (g_pending != CP_TX_NONE) {
        start_unit();
        return;
    }
    switch (g.tx_call_kind) {
    case CP_CALL_PATTERN:
        if (pattern_step()) {
            start_unit();
        } else if (g.next_unit != CP_TX_NONE) {
            send_unit(g.next_unit, g.tsbk, 1);
        }
        return;
    case CP_CALL_PACKET_5: case CP_CALL_PACKET_CONFIRMED: case CP_CALL_PACKET_7:
        if (g.next_unit == CP_TX_BLOCK_CONFIRMED || g.next_unit == CP_TX_BLOCK_UNCONFIRMED) {
            send_data_unit();
        } else {
            start_unit();
        }
        return;
    default:
        break;
    }
    if (g.next_unit == CP_TX_NONE) {
        start_unit();
        return;
    }
    if (g.active == 0 && g.next_unit != CP_TX_TSBK) {
        g.next_unit = CP_TX_TDU;
        post_tx_event(CONV_TX_UNIT_DONE);
        if (g.hold_flag != 0) {
            if (g.hold_count == 0) {
                g_pending = g.next_unit;
            } else {
                g.hold_done = 0;
                g_holds = 0;
            }
        }
    }
    advance();
    start_unit();
}

void cp_tx_on_ended(u32 status) {
    bool end = true;
    if (status == 3) {
        g_end_requested = 1;
    } else if (status == 2) {
        if (!engaged() || g.tx_call_kind == CP_CALL_PATTERN) {
            g_end_requested = 1;
        } else {
            g_end_requested = 0;
            if (g_retries > RETRIES_MAX) {
                // Six failed DSP transmissions of the same unit in a row.
                fatal(CP_TX_FATAL_RETRIES, g.next_unit, SYS_HERE());
            }
            const u16 n = g.next_unit;
            if (n == CP_TX_TDU || n == CP_TX_BLOCK_CONFIRMED || n == CP_TX_BLOCK_UNCONFIRMED ||
                n == CP_TX_NONE || (trunked() && cp_p25sig_ops().link_state() == 2)) {
                g_retries = 0;
            } else {
                ++g_retries;
                if (n == CP_TX_HDU || n == CP_TX_LDU1 || n == CP_TX_LDU2) {
                    g_pending = g.default_unit;
                }
                start_unit();
                end = false;
            }
        }
    }
    if (!end) {
        return;
    }
    g_retries = 0;
    g.active = 0;
    cp_tx_stop();
    stop_timer_stop();
    report(8, 0);
    unit_timer_stop();
    post_tx_event(CONV_TX_ENGINE_END);
    if (g.stop_after_unit != 0) {
        g.stop_after_unit = 0;
    } else if (g.next_unit == CP_TX_TDU) {
        g.next_unit = CP_TX_NONE;
    } else if (cp_get_chan_class5_flag() != 0) {
        g.restore_analogue = 1;
    }
}

void cp_tx_stop(void) {
    g_pending = CP_TX_NONE;
    const u16 n = g.next_unit;
    if (!engaged() || n == CP_TX_PDU_HEADER || n == CP_TX_BLOCK_CONFIRMED ||
        n == CP_TX_BLOCK_UNCONFIRMED) {
        dsp_tx_cancel();
    } else if (n == CP_TX_TSBK || n == CP_TX_NONE) {
        return;
    }
    stop_timer_start();
    g.active = 0;
    if (g.stop_after_unit != 0) {
        post_tx_event(CONV_TX_UNIT_DONE);
        dsp_tx_cancel();
    }
}

void cp_tx_clear_pending_mode(void) { g_pending = CP_TX_NONE; }

u8 cp_tx_take_restore_analogue(void) {
    const u8 v = g.restore_analogue;
    g.restore_analogue = 0;
    return v;
}

// ---------------------------------------------------------------------------------------------
// CP message handlers and settings.

void cp_tx_set_tsbk_callbacks(CpTxTsbkCallback on_success, CpTxTsbkCallback on_failure) {
    g_tsbk_success = on_success;
    g_tsbk_failure = on_failure;
}

void cp_tx_tsbk_request(const TaskMessage *message) {
    CpTsbkRequestMsg m{};
    std::memcpy(&m, message, std::min<u32>(message->length, sizeof m));
    if (m.count > CP_TX_TSBK_OCTETS_MAX) {
        // More octets than the record holds: refused like a request that may not start now.
        evlog_record(CP_TX_EVLOG_TSBK_LONG, SYS_HERE(), m.count, 0);
        if (g_tsbk_failure != nullptr) {
            g_tsbk_failure(0);
        }
        return;
    }
    auto *r = static_cast<ConvTsbkRequest *>(mem_alloc(sizeof(ConvTsbkRequest)));
    std::memset(r, 0, sizeof *r);
    r->flag_a = m.emergency;
    for (u32 i = 0; i < m.count; ++i) {
        r->octets[i] = static_cast<u16>(m.octets[i] & 0xFF);
    }
    r->ten_octets = m.count == 10 ? 1 : 0;
    r->long_form = m.tx_flag;
    r->opcode = static_cast<u16>(r->octets[0] & 0x3F);
    r->fourth_octet = r->octets[3];
    r->success = g_tsbk_success;
    r->failure = g_tsbk_failure;
    if (trunked() && cp_p25sig_ops().link_state() == 4 && r->opcode != 0x23) {
        evlog_record(CP_TX_EVLOG_TSBK_REFUSED, SYS_HERE(), r->opcode, 4);
        if (r->failure != nullptr) {
            r->failure(0);
        }
        mem_free(r);
        return;
    }
    (void)cp_conv_txq_offer_tsbk(r);
}

void cp_tx_inject_lc(const u8 *octets11) {
    // An air-injecting path: only the test personality takes it, and each is recorded.
    if (sys_boot_mode_char() != '%') {
        evlog_record(CP_TX_EVLOG_INJECT_REFUSED, SYS_HERE(), 0, 0);
        return;
    }
    evlog_record(CP_TX_EVLOG_INJECT, SYS_HERE(), octets11[0], octets11[1]);
    std::memcpy(g.tsbk, octets11, CP_TX_LC_OCTETS);
    g.injected_state = 1;
}

void cp_set_tx_limit(u32 enable, u32 count) {
    g.limit_enable = enable;
    g.limit_count = count;
}

void cp_set_mode3_option(u32 flag, u32 count) {
    if (count == 0) {
        flag = 0;
    }
    g.repeat_flag = static_cast<u8>(flag != 0);
    if (flag != 0) {
        g.default_unit = CP_TX_TDU;
        g.repeat_count = std::max<u32>(count, 1);
    } else if (g.default_unit == CP_TX_TDU) {
        g.default_unit = CP_TX_HDU;
    }
}

void cp_set_hold_option(u32 flag, u32 count) {
    g.hold_flag = static_cast<u8>(flag != 0);
    g.hold_count = count;
}

void cp_set_default_mode(u32 kind) {
    g.default_unit = static_cast<u16>(kind);
    if (kind == CP_TX_TDU) {
        g.repeat_flag = 1;
        g.repeat_count = std::max<u32>(g.repeat_count, 1);
    }
}

u16 cp_get_lsd(void) { return g.lsd; }
void cp_set_lsd(u16 value) { g.lsd = value; }
void cp_set_dsp_symbol_window(u32 flag, u32 value) {
    g.symbol_window_flag = flag != 0 ? 1 : 0;
    g.symbol_window = flag != 0 ? value : 0;
}
CpSymbolWindow cp_get_dsp_symbol_window(void) { return {g.symbol_window_flag, g.symbol_window}; }
void cp_set_test_block(const u8 *block) { std::memcpy(g.test_block, block, CP_TX_TEST_BLOCK_BYTES); }
const u8 *cp_get_test_block(void) { return g.test_block; }
namespace {
u8 g_option_byte;  // the console's option (command 764)
}  // namespace
void cp_post_option_byte(u8 value) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) { g_option_byte = *static_cast<const u8 *>(payload); }, 1);
    std::memcpy(p, &value, 1);
    msg_post(TASK_CP);
}
u8 cp_option_byte(void) { return g_option_byte; }
u16 cp_chanstate_talkgroup(void) { return st()->talkgroup; }
u32 cp_tx_get_pd_flag(void) { return g.pd_flag; }
void cp_tx_set_pd_flag(u32 value) { g.pd_flag = value; }

// ---------------------------------------------------------------------------------------------
// Statistics.

void cp_stats_encode(const CpStats &s, u8 *out) {
    const u32 v[6] = {s.enabled, s.tsbk, s.group, s.unit, s.packet, s.restart};
    for (u32 i = 0; i < 6; ++i) {
        be32_put(out + 4 * i, v[i]);
    }
}

CpStats cp_stats_decode(const u8 *in) {
    return {be32_get(in), be32_get(in + 4), be32_get(in + 8), be32_get(in + 12),
            be32_get(in + 16), be32_get(in + 20)};
}

void cp_stats_enable(void) {
    if (!s_stats.loaded) {
        stats_load();
    }
    s_stats.rec.enabled = 1;
    stats_write_now();
}

void cp_stats_disable(void) {
    if (!s_stats.loaded) {
        stats_load();
    }
    s_stats.rec.enabled = 0;
    stats_write_now();
}

CpStats cp_stats_read(void) {
    // The copy in memory is ahead of the item while a write waits; otherwise the item is read.
    if (!s_stats.dirty) {
        stats_load();
    }
    return s_stats.rec;
}

void cp_stats_reset(void) {
    s_stats.rec = {};
    s_stats.loaded = true;
    stats_write_now();
}

void cp_stats_count_tsbk(void) { stats_count(&CpStats::tsbk); }
void cp_stats_count_group(void) { stats_count(&CpStats::group); }
void cp_stats_count_unit(void) { stats_count(&CpStats::unit); }
void cp_stats_count_packet(void) { stats_count(&CpStats::packet); }
void cp_stats_count_restart(void) {
    if (!s_stats.dirty) {
        stats_load();  // the restart count starts from the item as stored
    }
    stats_count(&CpStats::restart);
}

void cp_stats_flush(void) {
    if (s_stats.dirty) {
        stats_write_now();
    }
}

u32 cp_stats_writes(void) { return s_stats.writes; }

CpTxView cp_tx_view(void) {
    return {g.active,          g.next_unit,       g_pending,
            g.default_unit,    g.duid,            g.tx_call_kind,
            g_retries,         g.voice_frames,    g.lc_state,
            g.injected_state,  g.periodic_state,  g_unit_armed,
            g_stop_armed};
}

void cp_tx_reset_for_tests(void) {
    if (g_unit_timer != nullptr) {
        tmr_delete(&g_unit_timer);
    }
    if (g_stop_timer != nullptr) {
        tmr_delete(&g_stop_timer);
    }
    if (s_stats.timer != nullptr) {
        tmr_delete(&s_stats.timer);
    }
    g = {};
    g.next_unit = CP_TX_NONE;
    g_pending = CP_TX_NONE;
    g_end_requested = 0;
    g_repeats = g_holds = 0;
    g_retries = 0;
    std::fill(std::begin(g_observers), std::end(g_observers), nullptr);
    g_unit_armed = g_stop_armed = false;
    g_tsbk_success = g_tsbk_failure = nullptr;
    s_stats = {};
}

void cp_isp_stop(const u8 *value) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            if (*static_cast<const u8 *>(payload) == 1) {
                (void)cp_conv_txq_withdraw_tsbk();
            }
        },
        1);
    std::memcpy(p, value, 1);
    msg_post(TASK_CP);
}
