// p25sig/rx/p25rx.cpp
#include "p25sig/rx/p25rx.h"

#include <cstring>

#include "BaseLibrary/crc.h"
#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_crypto.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25_air.h"
#include "callctl/p25sig_ops.h"
#include "callctl/sess_mode.h"
#include "features/feat_rxmode.h"
#include "hooks/evlog.h"
#include "net/llc_rx.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/bits.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/regs/dsp_p25.h"
#include "radio_hw/hw_indication.h"
#include "runtime/timer.h"
#include "serial/sdi.h"

namespace {

constexpr u16 NAC_TRUNKED_NID = 0x7FF;
constexpr u8 FORMAT_TRUNKING = 0x17;       // 23: trunking control packet
constexpr u32 BLOCK_OCTETS = 18;
constexpr u32 KEPT_OCTETS = 12;            // of a data header and of a collected block

struct Dispatcher {
    u16 duid;          // the current unit's
    u16 prev_duid;     // the previous unit's
    u8 voice_count;    // voice units seen while the link is not on a traffic channel
    u16 lsd;
    P25LcRecord lc;
    P25RxPacket packet;
    bool overflow;     // blocks of the packet beyond the buffer were dropped
    bool group_lookup_done;  // the channel's call group was asked for since the last reset
} g;
P25RxGroupLookupSink g_group_lookup_sink = nullptr;

P25RxRequestOps g_requests = {dsp_rx_start, dsp_rx_block_req};

void log_record(const u8 *octets) {
    const P25UnitReport rec = {0, cp_chanstate_get()->last_nac, g.duid,
                               static_cast<u8>(octets != nullptr ? BLOCK_OCTETS : 0), octets};
    p25rx_raise(P25RX_EV_AIR_LOG, reinterpret_cast<uintptr_t>(&rec));
}

void post(const SignallingMessage &m) { p25rx_raise(P25RX_EV_MESSAGE, reinterpret_cast<uintptr_t>(&m)); }

bool trunked(void) { return cp_chanstate_get()->network_type == P25_NET_TRUNKED; }

void set_mi(P25ChannelState *s, const u8 *octets) {
    for (u32 i = 0; i < 4; ++i) {
        s->rx_mi[i] = bits_get_be16(octets, 2 * i);
    }
}

void copy_lc_record(void) {
    P25ChannelState *s = cp_chanstate_modify();
    s->call_emergency = g.lc.emergency;
    s->rx_source_unit = g.lc.source_id;
    s->rx_target_unit = g.lc.target_id;
    s->rx_talkgroup = g.lc.talkgroup;
}

// The received-call flag: a voice header, or a voice link control that names a call, holds the
// call until the signal is lost (the receive decisions clear it) or the channel is left.
void note_call_held(void) {
    const u32 kind = cp_chanstate_get()->rx_call_kind;
    if (kind == 1 || kind == 2 || kind == 8) {
        cp_chanstate_modify()->rx_call_flag = 1;
    }
}

u16 successor(u16 duid) {
    switch (duid) {
    case DSP_DUID_HDU: return DSP_DUID_LDU1;
    case DSP_DUID_LDU1: return DSP_DUID_LDU2;
    default: return DSP_DUID_HDU;
    }
}

// Whether the unit's blocks are wanted.
bool wanted(void) {
    const P25ChannelState *s = cp_chanstate_get();
    const u32 rxmode = feat_get_rxmode();
    return (rxmode != 0 && rxmode != 1) || p25log_is_monitor_active() != 0 || sdi_is_active() != 0 ||
           p25rx_nac_accepted() != 0 || s->audio_open_mode == 2 || feat_rxgate_closed() == 0;
}

// Voice blocks, step 1: the trunked link's view of a voice unit. true: go on decoding.
bool voice_on_trunk(u16 block_class) {
    const u32 state = trunk_get_link_state();
    const u32 kind = trunk_get_traffic_kind();
    if (state == TRUNK_LINK_GOTO_TRAFFIC ||
        ((state == TRUNK_LINK_GOTO_CONTROL || state == TRUNK_LINK_ON_CONTROL) && kind != 0)) {
        p25rx_raise(P25RX_EV_TRAFFIC_VOICE, 1);
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        return true;
    }
    if (state == TRUNK_LINK_ON_TRAFFIC) {
        p25rx_raise(P25RX_EV_TRAFFIC_VOICE, 1);
        return true;
    }
    if (state == TRUNK_LINK_ON_CONTROL) {  // traffic kind 0
        trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        cp_site_restart();
        p25rx_start_unit();
        return false;
    }
    if (state == TRUNK_LINK_GOTO_CONTROL) {  // traffic kind 0
        p25rx_start_unit();
        return false;
    }
    if (kind != 0) {
        p25rx_raise(P25RX_EV_TRAFFIC_VOICE, 1);
        trunk_set_link_state(TRUNK_LINK_GOTO_CONTROL);
        p25rx_start_unit();
        return false;
    }
    if (++g.voice_count > 2) {
        trunk_set_link_state(TRUNK_LINK_UNKNOWN);
        cp_site_restart();
        g.voice_count = 0;
        p25rx_start_unit();
        return false;
    }
    if (block_class != P25RX_CLASS_LDU1) {
        p25rx_start_unit();
        return false;
    }
    return true;
}

void voice_header(const u8 *o) {
    SignallingMessage m{};
    m.key = SIG_KEY_VOICE_HEADER;
    std::memcpy(m.raw, o, 15);
    const u16 group = bits_get_be16(o, 13);
    m.payload.voice.algid = o[10];
    m.payload.voice.key_id = bits_get_be16(o, 11);
    m.payload.voice.group = group;
    P25ChannelState *s = cp_chanstate_modify();
    set_mi(s, o);
    s->rx_mfid = o[9];
    s->rx_algid = o[10];
    s->rx_keyid = bits_get_be16(o, 11);
    s->rx_talkgroup = group;
    g.lc.talkgroup = group;
    s->rx_call_kind = group == 0 ? 2 : 1;
    s->rx_call_flag = 1;
    p25rx_raise(P25RX_EV_CRYPTO_PARAMS, 0);
    feat_rxgate_update(RXGATE_EV_P25RX_14);
    p25rx_note_voice_header();
    post(m);
    p25rx_start_unit();
}

void ldu1(const u8 *o) {
    g.lsd = bits_get_be16(o, 9);
    p25rx_decode_link_control(o, &g.lc, P25LC_FORM_VOICE);
    copy_lc_record();
    note_call_held();
    p25rx_raise(P25RX_EV_VOICE_LC, g.voice_count != 0 ? 1 : 0);
    feat_rxgate_update(RXGATE_EV_P25RX_14);
    p25rx_count_voice_frame();
    p25rx_start_unit();
}

void ldu2(const u8 *o) {
    SignallingMessage m{};
    m.key = SIG_KEY_LDU2_SYNC;
    std::memcpy(m.raw, o, 14);
    m.payload.voice.algid = o[9];
    m.payload.voice.key_id = bits_get_be16(o, 10);
    g.lsd = bits_get_be16(o, 12);
    m.payload.voice.lsd = g.lsd;
    P25ChannelState *s = cp_chanstate_modify();
    set_mi(s, o);
    s->rx_algid = o[9];
    s->rx_keyid = bits_get_be16(o, 10);
    p25rx_raise(P25RX_EV_CRYPTO_PARAMS, 0);
    if (s->decrypt_active != 0) {
        cp_start_crypto_recheck();
    } else {
        feat_rxgate_update(RXGATE_EV_P25RX_14);
    }
    p25rx_count_voice_frame();
    post(m);
    p25rx_start_unit();
}

void tdulc(const u8 *o) {
    P25ChannelState *s = cp_chanstate_modify();
    s->rx_call_kind = 4;
    feat_rxgate_update(RXGATE_EV_P25RX_15);
    if (s->rx_algid != 0xFFFF) {
        p25rx_raise(P25RX_EV_CRYPTO_END, 0);
    }
    g.lsd = bits_get_be16(o, 9);
    p25rx_decode_link_control(o, &g.lc, P25LC_FORM_TERMINATOR);
    copy_lc_record();
    p25rx_start_unit();
}

void voice_block(u16 block_class, const u8 *o) {
    if (block_class != P25RX_CLASS_TDULC && trunked() && !voice_on_trunk(block_class)) {
        return;
    }
    switch (block_class) {
    case P25RX_CLASS_HDU: voice_header(o); break;
    case P25RX_CLASS_LDU1: ldu1(o); break;
    case P25RX_CLASS_LDU2: ldu2(o); break;
    default: tdulc(o); break;
    }
}

void ask_next_collected(void) {
    p25rx_request_blocks(P25RX_CLASS_CONFIRMED, 1, g.packet.to_come == 1 ? 1 : 0);
}

// A collected trunking packet is complete: it goes to its decoder.
void packet_complete(void) {
    p25rx_start_unit();
    p25log_mbt_trunking_data();
    const u16 nac = cp_chanstate_get()->last_nac;
    if (nac == P25_NAC_NONE) {
        return;
    }
    g.packet.nac = nac;
    if (g.overflow) {
        evlog_record(P25RX_EVLOG_MBT_OVERFLOW, __builtin_return_address(0), g.packet.count,
                     g.packet.octets[6] & 0x7F);
        return;
    }
    tsbk_decode_mbt(&g.packet);
}

void data_header(const u8 *o) {
    if (!p25rx_block_crc_ok(o)) {
        p25rx_quality_report(0);
        p25log_dhdr_crc_fail();
        g.packet.to_come = 0;
        g.packet.collecting = 0;
        return;
    }
    p25rx_quality_report(1);
    g.packet.format = o[0] & 0x1F;
    std::memcpy(g.packet.octets, o, KEPT_OCTETS);
    g.packet.count = KEPT_OCTETS;
    // Blocks to follow is a 7-bit field: all of them are asked for, and what does not fit the
    // buffer is dropped with the packet.
    g.packet.to_come = o[6] & 0x7F;
    g.overflow = false;
    g.packet.collecting = g.packet.format == FORMAT_TRUNKING ? 1 : 0;
    if (g.packet.collecting == 0) {
        p25rx_raise(P25RX_EV_VOICE_LC, 0);
    }
}

void collected_block(const u8 *o) {
    if (g.packet.count + KEPT_OCTETS <= P25RX_PACKET_BYTES) {
        std::memcpy(g.packet.octets + g.packet.count, o, KEPT_OCTETS);
        g.packet.count = static_cast<u16>(g.packet.count + KEPT_OCTETS);
    } else {
        g.overflow = true;
    }
    p25log_mbt_blocks(g.packet.to_come);
    if (g.packet.to_come > 0) {
        --g.packet.to_come;
    }
    if (g.packet.to_come == 0) {
        g.packet.collecting = 0;
        packet_complete();
    } else {
        ask_next_collected();
    }
}

void data_block(u16 block_class, const u8 *o) {
    feat_rxgate_update(RXGATE_EV_P25RX_15);
    cp_chanstate_modify()->rx_call_kind = block_class == P25RX_CLASS_UNCONFIRMED ? 6 : 5;
    if (block_class == P25RX_CLASS_DATA_HEADER) {
        data_header(o);
        if (g.packet.collecting != 0) {
            if (g.packet.to_come == 0) {
                g.packet.collecting = 0;
                p25rx_start_unit();
            } else {
                ask_next_collected();
            }
            return;
        }
    } else if (block_class == P25RX_CLASS_CONFIRMED && g.packet.collecting != 0) {
        collected_block(o);
        return;
    }
    // Every other packet-data block goes to the link control's receiving side, which answers
    // the next step and whether confirmed (18-octet) blocks follow.
    u16 words[LLC_RX_BLOCK_WORDS];
    for (u32 i = 0; i < LLC_RX_BLOCK_WORDS; ++i) {
        words[i] = o[i];
    }
    const LlcRxStep a = llc_rx_block(words, block_class == P25RX_CLASS_DATA_HEADER ? 1 : 0);
    if (a.next == LLC_RX_MORE || a.next == LLC_RX_LAST) {
        p25rx_request_blocks(a.confirmed == 1 ? P25RX_CLASS_CONFIRMED : P25RX_CLASS_UNCONFIRMED, 1,
                             a.next == LLC_RX_LAST ? 1 : 0);
    } else {
        p25rx_start_unit();
    }
}

u32 log_kind(u16 block_class) {
    switch (block_class) {
    case P25RX_CLASS_UNCONFIRMED: return P25LOG_UDAT;
    case P25RX_CLASS_CONFIRMED: return P25LOG_CDAT;
    default: return block_class;
    }
}

}  // namespace

// The unit's own direction byte is the capture's kind.
void p25rx_report_to_sdi(const P25UnitReport *unit) { p25log_sdi_capture(0, unit); }

void p25rx_raise(u32 event, uintptr_t argument) { sess_mode_event(P25RX_MODE, event, argument); }

void p25rx_dispatch_unit(u16 nac, u16 duid) {
    if (cp_chanstate_get()->rx_activity != 2) {
        cp_set_rx_activity(2);
    }
    P25ChannelState *s = cp_chanstate_modify();
    const u16 prev_nac = s->last_nac;
    const bool is_trunked = s->network_type == P25_NET_TRUNKED;
    if (is_trunked && nac == NAC_TRUNKED_NID && duid == DSP_DUID_TDULC) {
        const u32 state = trunk_get_link_state();
        if (state <= TRUNK_LINK_ON_CONTROL) {
            duid = DSP_DUID_TSDU;
            nac = s->expected_nac;
        }
        if (s->voice_active != 0) {
            duid = successor(g.prev_duid);
            nac = s->expected_nac;
        }
    }
    g.duid = duid;
    g.packet.collecting = 0;  // a collection never spans units
    s->last_nac = nac;
    if (is_trunked && nac == prev_nac) {
        s->confirmed_nac = nac;
        s->expected_nac = nac;
    }
    const bool indicate = s->network_type != 6 || (s->mixed_sub_mode == 2 && trunk_get_analogue_hold() != 1);
    u16 block_class;
    switch (duid) {
    case DSP_DUID_HDU:
        s->rx_algid = 0xFFFF;
        s->voice_active = 1;
        if (indicate) {
            hw_trigger_indication(HW_INDICATION_P25_VOICE);
        }
        block_class = P25RX_CLASS_HDU;
        if (s->audio_open_mode == 2) {
            feat_rxgate_update(RXGATE_EV_P25RX_14);
        }
        break;
    case DSP_DUID_LDU1:
        s->voice_active = 1;
        if (indicate) {
            hw_trigger_indication(HW_INDICATION_P25_VOICE);
        }
        block_class = P25RX_CLASS_LDU1;
        if (s->audio_open_mode != 0 && s->decrypt_active == 0) {
            feat_rxgate_update(RXGATE_EV_P25RX_14);
        }
        break;
    case DSP_DUID_LDU2:
        s->voice_active = 1;
        if (indicate) {
            hw_trigger_indication(HW_INDICATION_P25_VOICE);
        }
        block_class = P25RX_CLASS_LDU2;
        if (s->audio_open_mode != 0) {
            feat_rxgate_update(RXGATE_EV_P25RX_14);
        }
        break;
    case DSP_DUID_TDULC:
        block_class = P25RX_CLASS_TDULC;
        s->voice_active = 0;
        break;
    case DSP_DUID_TSDU:
        block_class = P25RX_CLASS_TSBK;
        s->voice_active = 0;
        break;
    case DSP_DUID_PDU:
        block_class = P25RX_CLASS_DATA_HEADER;
        s->voice_active = 0;
        break;
    case DSP_DUID_TDU:
        p25log_stream_start(duid);
        s->voice_active = 0;
        s->rx_call_kind = 0;
        feat_rxgate_update(RXGATE_EV_P25RX_15);
        log_record(nullptr);
        p25rx_start_unit();
        return;
    default:
        p25log_unknown_duid(duid);
        p25rx_start_unit();
        return;
    }
    g.prev_duid = duid;
    if (wanted()) {
        p25rx_request_blocks(block_class, 1, 1);
    } else {
        p25rx_request_blocks(block_class, 0, 1);
        feat_rxgate_update(RXGATE_EV_P25RX_15);
    }
    trunk_run_unit_hooks();
}

void p25rx_handle_block(const RxBlockRecord *block) {
    if (block->status == 1) {
        p25log_decode_fail(g.duid);
        p25rx_quality_report(0);
        log_record(nullptr);
        p25rx_start_unit();
        return;
    }
    if (block->status == 2) {
        p25rx_quality_report(0);
        p25rx_start_unit();
        return;
    }
    const u16 block_class = block->block;
    const u8 *o = block->data;
    if (block_class < P25RX_CLASS_END) {
        p25log_block(log_kind(block_class), g.duid, o);
    }
    log_record(o);
    if (block_class != P25RX_CLASS_LDU1 && block_class != P25RX_CLASS_LDU2) {
        p25rx_clear_lc_marker();
    }
    if (block_class <= P25RX_CLASS_TDULC) {
        voice_block(block_class, o);
    } else if (block_class <= P25RX_CLASS_CONFIRMED) {
        data_block(block_class, o);
    } else if (block_class == P25RX_CLASS_TSBK) {
        p25rx_handle_tsbk(o);
    } else if (block_class == P25RX_CLASS_END) {
        feat_rxgate_update(RXGATE_EV_P25RX_15);
        p25rx_start_unit();
    } else {
        p25rx_start_unit();
    }
    trunk_run_unit_hooks();
}

void p25rx_handle_tsbk(const u8 *block) {
    feat_rxgate_update(RXGATE_EV_P25RX_15);
    cp_chanstate_modify()->rx_call_kind = 3;
    if (trunk_get_link_state() == TRUNK_LINK_GOTO_CONTROL) {
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
    }
    if (!p25rx_block_crc_ok(block)) {
        p25rx_quality_report(0);
        p25log_tsbk_crc_fail();
        p25rx_start_unit();
        feat_rxgate_update(RXGATE_EV_P25RX_15);
        return;
    }
    p25rx_quality_report(1);
    const u16 nac = cp_chanstate_get()->last_nac;
    if (nac != P25_NAC_NONE && (block[0] & 0x40) == 0) {
        tsbk_decode_osp(nac, block);
    }
    if ((block[0] & 0x80) != 0) {
        p25rx_start_unit();
    } else {
        p25rx_request_blocks(P25RX_CLASS_TSBK, 1, 1);
    }
    feat_rxgate_update(RXGATE_EV_P25RX_15);
}

bool p25rx_block_crc_ok(const u8 *block) {
    return crc_crc16_ccitt(block, 10) == bits_get_be16(block, 10);
}

void p25rx_start_unit(void) {
    const CpChanNetParams *p = cp_get_chan_net_params();
    const bool is_trunked = trunked();
    const u16 value = is_trunked && trunk_call_kind_second_hang() ? p->extra[1] : p->settings[0];
    g_requests.start(value, is_trunked ? 1 : 0);
}

void p25rx_request_blocks(u16 block_class, u16 deliver, u16 last) {
    if (block_class == P25RX_CLASS_END) {
        p25rx_start_unit();
        return;
    }
    g_requests.block(block_class, deliver, last);
}

void p25rx_set_request_ops(const P25RxRequestOps &ops) {
    g_requests.start = ops.start != nullptr ? ops.start : dsp_rx_start;
    g_requests.block = ops.block != nullptr ? ops.block : dsp_rx_block_req;
}

void p25rx_reset_unit_state(void) {
    P25ChannelState *s = cp_chanstate_modify();
    s->rx_mfid = 0xFFFF;
    s->rx_algid = 0xFFFF;
    s->rx_call_kind = 0;
    s->rx_keyid = 0;
    s->last_nac = P25_NAC_NONE;
    s->rx_call_flag = 0;
    g.group_lookup_done = false;
}

void p25rx_set_group_lookup_sink(P25RxGroupLookupSink sink) { g_group_lookup_sink = sink; }

void p25rx_request_group_lookup(void) {
    if (g.group_lookup_done) {
        return;
    }
    g.group_lookup_done = true;
    if (g_group_lookup_sink != nullptr) {
        g_group_lookup_sink(cp_get_chan_channel());
    }
}

u16 p25rx_get_lsd(void) { return g.lsd; }

const P25LcRecord *p25rx_lc_record(void) { return &g.lc; }

void p25rx_reset_for_tests(void) { g = {}; }

const P25RxPacket *p25rx_packet_for_tests(void) { return &g.packet; }
