// p25sig/tdma/tdma_mode.cpp: the two-slot TDMA channel mode.
#include "p25sig/tdma/tdma_mode.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25rx_events.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "board/rtc.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/rx/bits.h"
#include "platform/regs/dsp_p25.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/rf_rxchan.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

// The receive qualification time a two-slot channel starts with (call control's word; the
// channel's configuration sets it again when a one-slot channel is loaded).
constexpr u16 kSlotQualificationMs = 300;

// Transmit table cells: 0-8 the next state, IGN ignore, FAT our own sequencing broke, DROP an
// event from the air or a caller that this state does not take (recorded, dropped).
constexpr u8 IGN = 9, FAT = 12, DROP = 14;
constexpr u8 kTable[TDMA_TX_STATES][TDMA_EVENTS] = {
    //  0     1     2     3     4    5    6    7    8
    {1, IGN, IGN, IGN, FAT, 8, FAT, FAT, FAT},            // 0 idle
    {FAT, DROP, DROP, DROP, FAT, 8, FAT, FAT, 2},         // 1 requesting
    {FAT, 7, 3, 3, 4, 8, FAT, FAT, FAT},                  // 2 sending the channel user
    {IGN, IGN, 8, IGN, IGN, 8, 8, FAT, FAT},              // 3 holding
    {FAT, 7, 5, 6, FAT, 8, 8, FAT, FAT},                  // 4 transmitting
    {FAT, IGN, IGN, IGN, FAT, 8, 8, FAT, FAT},            // 5 ending (mode 1)
    {FAT, IGN, IGN, IGN, FAT, 8, 8, FAT, FAT},            // 6 ending (mode 2)
    {FAT, IGN, IGN, IGN, FAT, 8, 8, FAT, FAT},            // 7 releasing
    {FAT, DROP, DROP, DROP, FAT, FAT, FAT, 0, FAT},       // 8 ended
};

struct Gate {
    u8 signal;
    u8 call;
    u8 match;
    u32 slot_call_kind;
};

struct State {
    u8 running;
    u32 slot;
    u32 channel_word;
    u32 state;
    u32 previous;
    u32 last_event;
    u32 end_reason;
    SessTxRecord request;
    u8 request_held;
    u32 last_call_id;
    u32 call_kind;
    u8 mismatch_count;
    u32 tx_mode;
    u32 slot_flags;
    u32 status_word;
    u32 slot_state;
    Gate gate;
    // Events raised by entry actions wait here until the current one is done.
    std::array<u32, 8> queue;
    u32 queued;
    u8 stepping;
};
State g;
TdmaKeyOps g_key;

void raise_mode(u32 event, uintptr_t argument) { sess_mode_event(TDMA_MODE, event, argument); }

void post_message(const SignallingMessage *m) { raise_mode(P25RX_RESULT_MESSAGE, reinterpret_cast<uintptr_t>(m)); }

void tx_event(u32 event);

void keyed(u32 ok) { tx_event(ok != 0 ? TDMA_EV_KEYED : TDMA_EV_REFUSED); }

// The word notices of radio channel control's table: 0x0C0B and 0x0C09 12 bytes, 0x0C08 16.
void note_word(MessageId id, u32 value) {
    RfctlWordNote n{};
    n.head = TaskMessage{static_cast<u16>(id == RFCTL_NOTE_STOPPED ? 16 : 12), id, MSG_KIND_INLINE};
    n.value = value;
    msg_send_copy(TASK_PERS, &n.head);
}

// ---------------------------------------------------------------------------------------------
// The receive gate.

void call_fields_cleared(P25ChannelState *s) {
    s->rx_call_flag = 0;
    s->rx_mfid = 0xFFFF;
    s->rx_algid = 0xFFFF;
    s->rx_keyid = 0;
    s->rx_source_unit = 0;
    s->rx_target_unit = 0;
    s->rx_talkgroup = 0;
}

void gate_step(u32 step) {
    Gate &gt = g.gate;
    const P25ChannelState *s = cp_chanstate_get();
    switch (step) {
    case 1: gt.signal = gt.call = gt.match = 0; break;
    case 3: gt.signal = 1; break;
    case 4:
        gt.signal = 0;
        if (s->rx_algid != 0xFFFF) {
            raise_mode(P25RX_RESULT_RX_KEY_RELEASE, 0);
        }
        break;
    case 6: gt.signal = gt.call = 0; break;
    case 7:
        gt.call = 1;
        gt.match = s->rx_source_unit == s->tx_group && gt.slot_call_kind != 8 ? 0 : 1;
        break;
    case 2: case 5: gt.call = 0; gt.slot_call_kind = 0; break;
    default: break;
    }
    const bool closed = feat_rxgate_closed() != 0;
    if (!closed && gt.signal == 0) {
        P25ChannelState *w = cp_chanstate_modify();
        call_fields_cleared(w);
        w->dsp_activity = 3;  // no call for the gate
    } else if (closed && gt.signal != 0 && gt.call != 0 && gt.match != 0) {
        P25ChannelState *w = cp_chanstate_modify();
        w->audio_state = 2;   // the slot's call: digital audio with sync
        w->dsp_activity = 2;
    } else {
        return;
    }
    cp_chanstate_modify()->rx_call_kind = gt.slot_call_kind;
    feat_rxgate_update(RXGATE_EV_P25_EVENTS);
}

// ---------------------------------------------------------------------------------------------
// The transmit machine.

bool busy() { return g.running != 0 && g.state != TDMA_TX_IDLE; }

void send_channel_user() {
    const P25ChannelState *s = cp_chanstate_get();
    const bool other_system = s->site_wacn != s->home_wacn || s->site_system_id != s->home_system_id;
    const u8 options = static_cast<u8>(s->call_emergency != 0 ? 0x80 : 0);
    const u32 source = s->assigned_unit_id != 0 ? s->assigned_unit_id : s->own_unit_id;
    u8 out[DSP_TDMA_MAC_OCTETS];
    u32 n = 0;
    switch (s->current_call_kind) {
    case 2:
        n = tdma_build_unit_user(out, options, s->target_unit_id, source, other_system, s->home_wacn,
                                 s->home_system_id);
        break;
    case 8:
        n = tdma_build_phone_user(out, options, 0, s->target_unit_id);
        break;
    default:
        // The channel's maker byte selects the maker 0x90 form, as on a one-slot channel.
        n = s->channel_byte != 0
                ? tdma_build_maker_group(out, options, s->tx_group, source, other_system,
                                         s->home_wacn, s->home_system_id)
                : tdma_build_group_user(out, options, s->tx_group, source, other_system,
                                        s->home_wacn, s->home_system_id);
        break;
    }
    tdma_send_mac(out, n);
}

void enter(u32 state) {
    switch (state) {
    case TDMA_TX_REQUESTING:
        g.end_reason = TDMA_END_NORMAL;
        g.request_held = 0;
        if (g_key.start != nullptr) {
            g_key.start(keyed);
        } else {
            tx_event(TDMA_EV_KEYED);
        }
        break;
    case TDMA_TX_CHANNEL_USER:
        send_channel_user();
        tx_event(TDMA_EV_SENT);
        break;
    case TDMA_TX_HOLDING:
        dsp_send_cmd134(0);
        g.tx_mode = 1;
        break;
    case TDMA_TX_ENDING_1:
    case TDMA_TX_ENDING_2:
        dsp_send_cmd134(state == TDMA_TX_ENDING_1 ? 1 : 2);
        g.tx_mode = 2;
        break;
    case TDMA_TX_RELEASING:
        dsp_send_cmd134(0);
        break;
    case TDMA_TX_TRANSMITTING:
        raise_mode(P25RX_RESULT_LINK, 1);
        note_word(RFCTL_NOTE_ACCEPTED, sess_tx_client_kind(g.request));
        msg_send_byte(TASK_PERS, 0x0C4F, 0);
        if (g_key.transmitting != nullptr) {
            g_key.transmitting(1);
        }
        break;
    case TDMA_TX_ENDED:
        if (g.end_reason == TDMA_END_NORMAL) {
            note_word(RFCTL_NOTE_ENDED, sess_tx_client_kind(g.request));
        } else if (g.end_reason == TDMA_END_PREEMPTED) {
            note_word(RFCTL_NOTE_STOPPED, sess_tx_client_kind(g.request));
        }
        msg_send_byte(TASK_PERS, 0x0C50, 0);
        if (g_key.transmitting != nullptr) {
            g_key.transmitting(0);
        }
        raise_mode(P25RX_RESULT_TX_KEY_RELEASE, 0);
        tx_event(TDMA_EV_TO_IDLE);
        break;
    default:
        break;
    }
}

void step(u32 event) {
    if (event >= TDMA_EVENTS || g.state >= TDMA_TX_STATES) {
        fatal(TDMA_FATAL_EVENT, event, SYS_HERE());
    }
    const u8 cell = kTable[g.state][event];
    g.last_event = event;
    if (cell == IGN) {
        return;
    }
    if (cell == DROP) {
        evlog_record_input(TDMA_EVLOG_EVENT_DROPPED, SYS_HERE(), g.state, event);
        return;
    }
    if (cell == FAT) {
        fatal(TDMA_FATAL_EVENT, g.state << 8 | event, SYS_HERE());
    }
    g.previous = g.state;
    g.state = cell;
    enter(cell);
}

// Events raised while one is handled wait for it (entry actions raise the next event).
void tx_event(u32 event) {
    if (g.stepping != 0) {
        if (g.queued >= g.queue.size()) {
            fatal(TDMA_FATAL_EVENT, event, SYS_HERE());
        }
        g.queue[g.queued++] = event;
        return;
    }
    g.stepping = 1;
    step(event);
    for (u32 i = 0; i < g.queued; ++i) {
        step(g.queue[i]);
    }
    g.queued = 0;
    g.stepping = 0;
}

// The mismatch rule (channel word 2 only).
void mismatch(u32 call_kind, u32 id, bool has_id) {
    if (g.channel_word != 2) {
        g.gate.slot_call_kind = call_kind;
        gate_step(9);
        return;
    }
    if (g.tx_mode == 2) {
        id = g.last_call_id;
        has_id = true;
    }
    const P25ChannelState *s = cp_chanstate_get();
    if ((g.status_word & 0x18) == 0x18) {
        if (s->tx_group == g.last_call_id) {
            g.mismatch_count = 0;
        } else if (has_id && id != 0 && g.tx_mode != 3) {
            tx_event(TDMA_EV_LOST);
        } else if (++g.mismatch_count >= s->inbound_retry_limit && s->inbound_retry_limit != 0) {
            tx_event(TDMA_EV_LOST);
        }
    }
    g.gate.slot_call_kind = call_kind;
    gate_step(9);
}

// ---------------------------------------------------------------------------------------------
// The operations.

void op_activate(ChannelRequest *request) {
    if (request != nullptr) {
        g.slot = request->channel_number & 1u;  // the logical channel: the slot
    }
    P25ChannelState *s = cp_chanstate_modify();
    s->rx_call_kind = 0;
    s->call_emergency = 0;
    s->rx_talkgroup = 0;
    s->rx_source_unit = 0;
    s->rx_target_unit = 0;
    s->rx_mfid = 0xFFFF;
    s->last_nac = 0xFFFF;
    s->rx_algid = 0xFFFF;
    s->rx_keyid = 0;
    s->rx_lc_value = 0xFFFF;
    std::memset(s->rx_mi, 0, sizeof s->rx_mi);
    s->qualification_ms = kSlotQualificationMs;
    g.gate = {};
    u8 identity[4];
    const u32 id = (s->site_wacn & 0xFFFFF) << 12 | (s->site_system_id & 0xFFFu);
    identity[0] = static_cast<u8>(id >> 24);
    identity[1] = static_cast<u8>(id >> 16);
    identity[2] = static_cast<u8>(id >> 8);
    identity[3] = static_cast<u8>(id);
    dsp_send_cmd137(static_cast<u16>(g.slot), static_cast<u16>(g.channel_word));
    dsp_send_cmd133(identity, static_cast<u16>(s->expected_nac & 0xFFF));
    raise_mode(SESS_EV_ACTIVE, 0);
}

void op_deactivate(u32 arg) {
    g.state = TDMA_TX_IDLE;
    g.previous = TDMA_TX_IDLE;
    g.request_held = 0;
    g.queued = 0;
    dsp_send_cmd131();
    raise_mode(SESS_EV_INACTIVE, arg);
}

// The session set the receive channel up but leaves the tuning to the mode: the receiver moves to
// the carrier first, then the DSP's TDMA processing starts.
void rx_started(const RfRxRequestResult *, const RfRxParams *) {}

void op_start(void) {
    g.running = 1;
    if (sess_get_rx_handle() != nullptr) {
        rf_post_chan_request(sess_get_rx_handle(), rx_started);
    }
    dsp_send_cmd136(1);
}

void op_stop(void) {
    g.running = 0;
    dsp_send_cmd136(0);
}

void op_tx_start(const SessTxRecord *r) {
    if (g.running != 0 && g.state == TDMA_TX_IDLE) {
        // A new transmission is of the kind the radio selected for its next call (as on a
        // one-slot channel); a group call goes to the channel's talkgroup.
        P25ChannelState *w = cp_chanstate_modify();
        w->current_call_kind = w->selected_call_kind;
        if (w->current_call_kind == 1) {
            w->tx_group = w->talkgroup;
        }
    }
    const P25ChannelState *s = cp_chanstate_get();
    const u32 kind = s->current_call_kind;
    const bool kind_ok = kind == 1 || kind == 2 || kind == 8;
    const bool group_ok = s->tx_group == g.last_call_id || g.tx_mode == 0 || g.tx_mode == 3 ||
                          (g.tx_mode == 2 && g.last_call_id == 0);
    if (g.running == 0) {
        return;  // call control's default handling: nothing of this mode's
    }
    if (g.state == TDMA_TX_IDLE && kind_ok && group_ok && sess_tx_class_group(*r) == 4 &&
        g.request_held == 0) {
        g.request = *r;
        tx_event(TDMA_EV_START);
        return;
    }
    g.end_reason = TDMA_END_REFUSED;
    tx_event(TDMA_EV_REFUSED);
}

void op_tx_stop(const SessTxRecord *r) {
    const u32 kind = sess_tx_class_group(*r);
    if (g.running != 0 && kind >= 2 && kind <= 4) {
        tx_event(TDMA_EV_STOP);
    }
}

void op_tx_abort(void) {
    if (g.running != 0) {
        tx_event(TDMA_EV_STOP);
    }
}

u8 op_is_busy(u32) { return busy() ? 1 : 0; }

void op_send_periodic(const void *item) {
    if (item == nullptr) {
        return;
    }
    auto *p = static_cast<TdmaPeriodicItem *>(msg_alloc_call(TASK_CP, [](void *payload) {
        const TdmaPeriodicItem &i = *static_cast<const TdmaPeriodicItem *>(payload);
        if ((i.flags & 1) == 0 || i.length == 0) {
            return;
        }
        u8 out[DSP_TDMA_MAC_OCTETS];
        const u32 n = tdma_build_generic(out, i.opcode, i.mfid, i.payload, i.length, (i.flags & 2) != 0);
        tdma_send_mac(out, n);
    }, sizeof(TdmaPeriodicItem)));
    std::memcpy(p, item, sizeof *p);
    msg_post(TASK_CP);
}

// ---------------------------------------------------------------------------------------------
// The DSP's reports, through deferred calls to the CP task.

void pdu_call(void *payload) { tdma_on_mac_pdu(static_cast<const MacPduRecord *>(payload)); }
void status_call(void *payload) {
    u32 v;
    std::memcpy(&v, payload, sizeof v);
    tdma_on_slot_status(v);
}

}  // namespace

const ModeOps tdma_mode_ops = {
    SESS_MODE_NONE, op_activate, op_deactivate, op_start, op_stop, op_tx_start, op_tx_stop,
    op_tx_abort, op_is_busy, nullptr, tdma_notify, op_send_periodic,
};

void tdma_mode_register(void) { (void)sess_register_mode(TDMA_MODE, &tdma_mode_ops); }

void tdma_set_key_ops(const TdmaKeyOps &ops) { g_key = ops; }

void tdma_set_status_bits(u32 word) { g.status_word = (g.status_word & ~0x18u) | (word & 0x18u); }

void tdma_notify(u32 is_active, u32 kind, u32 value) {
    const u32 bit = kind == 1 ? 0x1u : kind == 0 ? 0x4u : 0x2u;
    g.slot_flags = value != 0 ? (g.slot_flags | bit) : (g.slot_flags & ~bit);
    if (is_active != 0 && g.request_held != 0 && g.state == TDMA_TX_IDLE) {
        g.request_held = 0;
        op_tx_start(&g.request);
    }
}

void tdma_loss_report(u32 flag, u32 reason) {
    if (reason != 0xFF) {
        if (busy()) {
            if (g.end_reason != TDMA_END_PREEMPTED) {
                g.end_reason = reason;
            }
        } else if (reason == TDMA_END_PREEMPTED) {
            SignallingMessage m{};
            m.key = SIG_KEY_LC_UNIT_ADDR;
            m.address = 0xFFFFFF;
            post_message(&m);
        } else {
            raise_mode(P25RX_RESULT_TRAFFIC_VOICE, 0);
        }
    }
    tx_event(flag != 0 ? TDMA_EV_LOST : TDMA_EV_LOST_SOFT);
}

void tdma_on_mac_pdu(const MacPduRecord *r) {
    // The air-interface log first, every kind.
    P25UnitReport log{};
    log.direction = 0;
    log.nac = static_cast<u16>(r->slot);
    log.duid = r->kind == 3 ? 2 : r->kind == 4 ? 0x12 : 0x17;
    log.count = static_cast<u8>(r->kind == DSP_TDMA_PDU_FACCH ? DSP_TDMA_FACCH_OCTETS : DSP_TDMA_SACCH_OCTETS);
    log.octets = r->octets;
    raise_mode(P25RX_RESULT_UNIT, reinterpret_cast<uintptr_t>(&log));

    g.channel_word = r->channel_word;
    static MacDecoded d;
    mac_decode_pdu(r, g.slot, &d);
    if (d.failed_check != 0) {
        if (busy()) {
            mismatch(0, 0, false);
        }
        return;
    }
    if (d.esync != 0) {
        P25ChannelState *s = cp_chanstate_modify();
        s->rx_algid = d.algid;
        s->rx_keyid = d.key_id;
        std::memcpy(s->rx_mi, d.mi, sizeof s->rx_mi);
        return;
    }
    switch (d.pdu_opcode) {
    case MAC_PDU_PTT: {
        P25ChannelState *s = cp_chanstate_modify();
        std::memcpy(s->rx_mi, d.mi, sizeof s->rx_mi);
        s->rx_algid = d.algid;
        s->rx_keyid = d.key_id;
        s->rx_source_unit = d.source_id;
        s->rx_talkgroup = d.group;
        s->rx_mfid = 0;
        s->rx_call_flag = 1;  // the call's identity is held
        s->last_nac = s->expected_nac;  // it came under the channel's colour code
        g.last_call_id = d.group != 0 ? d.group : d.source_id;
        raise_mode(P25RX_RESULT_TRAFFIC_VOICE, 1);
        raise_mode(P25RX_RESULT_RX_KEY, 0);
        gate_step(7);
        mismatch(d.mismatch_kind, g.last_call_id, true);
        post_message(&d.messages[0]);
        return;
    }
    case MAC_PDU_END_PTT:
        post_message(&d.messages[0]);
        gate_step(5);
        tdma_loss_report(1, TDMA_END_PREEMPTED);
        return;
    default:
        break;
    }
    for (u32 i = 0; i < d.count; ++i) {
        post_message(&d.messages[i]);
        if (d.messages[i].key == SIG_KEY_MAC_RELEASE) {
            tdma_loss_report(1, (d.release_flags & 0x40) != 0 ? TDMA_END_PREEMPTED : TDMA_END_NORMAL);
        }
    }
    if (d.mismatch_kind != 0) {
        mismatch(d.mismatch_kind, 0, false);
    }
}

void tdma_on_slot_status(u32 status) {
    P25ChannelState *s = cp_chanstate_modify();
    switch (status) {
    case 0:
        g.status_word |= 0x4;
        s->rx_activity = 1;
        gate_step(3);
        break;
    case 1:
        g.status_word &= ~0x4u;
        s->rx_activity = 0;
        gate_step(4);
        break;
    case 2:
        g.status_word |= 0x2;
        g.slot_state = 2;
        break;
    case 3:
        g.status_word &= ~0x2u;
        g.slot_state = 3;
        gate_step(2);
        if (g.state >= TDMA_TX_ENDING_1 && g.state <= TDMA_TX_RELEASING) {
            tx_event(TDMA_EV_SLOT_FREE);
        }
        break;
    default:
        evlog_record_input(TDMA_EVLOG_EVENT_DROPPED, SYS_HERE(), 0xFF, status);
        break;
    }
}

void tdma_on_dsp_opcode(u16 opcode, const u8 *record, u32 size) {
    if (record == nullptr) {
        return;
    }
    if (opcode == DSP_OP_TDMA_CHANNEL_REPORT) {
        if (size < 16) {
            return;
        }
        auto *v = static_cast<u8 *>(msg_alloc_call(TASK_CP, [](void *p) {
            tdma_on_channel_report(static_cast<const u8 *>(p));
        }, 16));
        std::memcpy(v, record, 16);
        msg_post(TASK_CP);
        return;
    }
    if (size < sizeof(DspWideRecord)) {
        return;
    }
    DspWideRecord w;
    std::memcpy(&w, record, sizeof w);
    if (opcode == DSP_OP_TDMA_MAC_PDU) {
        auto *r = static_cast<MacPduRecord *>(msg_alloc_call(TASK_CP, pdu_call, sizeof(MacPduRecord)));
        mac_record_from_words(w.value, w.words, r);
        msg_post(TASK_CP);
    } else if (opcode == DSP_OP_TDMA_SLOT_STATUS) {
        auto *v = static_cast<u32 *>(msg_alloc_call(TASK_CP, status_call, sizeof(u32)));
        *v = w.value[0];
        msg_post(TASK_CP);
    }
}

// ---------------------------------------------------------------------------------------------
// The channel measurement logger.

namespace {
struct Logger {
    u32 form;
    u16 mask = 1;
    u8 on;
};
Logger g_log;
TdmaPositionSource g_position = nullptr;  // the wiring's (none: no position)
}  // namespace

u32 tdma_logger_set_form(u32 form) {
    if (form > 2) {
        return 0;
    }
    g_log.form = form;
    return 1;
}

u32 tdma_logger_set_kind(u32 kind) {
    static constexpr u16 kMasks[] = {1, 3, 7};
    if (kind > 2) {
        return 0;
    }
    g_log.mask = kMasks[kind];
    if (g_log.on != 0) {
        dsp_send_cmd165(g_log.mask);
    }
    return 1;
}

void tdma_logger_on(u32 on) {
    g_log.on = on != 0 ? 1 : 0;
    dsp_send_cmd165(on != 0 ? g_log.mask : 0);
}

u32 tdma_logger_line(const u8 *r, char *line, u32 size) {
    u32 at = 0;
    const auto put = [&](int n) {
        if (n > 0) {
            at = at + static_cast<u32>(n) < size ? at + static_cast<u32>(n) : size - 1;
        }
    };
    for (u32 i = 0; i < 8; ++i) {
        put(std::snprintf(line + at, size - at, "%5d,", static_cast<int>(r[2 * i] << 8 | r[2 * i + 1])));
    }
    for (u32 i = 0; i < 16; ++i) {
        put(std::snprintf(line + at, size - at, "%02x", r[i]));
    }
    struct tm tm {};
    if (rtc_get_time(&tm) != 0) {
        put(std::snprintf(line + at, size - at, ", %02d-%02d-%02d, %02d:%02d:%02d", tm.tm_year % 100,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
    }
    TdmaPosition p{};
    if (g_position != nullptr && g_position(&p) != 0) {
        const auto angle = [&](u16 degrees, u16 minutes, u16 fraction, char hemisphere) {
            const u32 hundredths = u32{fraction} * 6000u / 10000u;  // of a second
            put(std::snprintf(line + at, size - at, ", %3d %02d'%02d.%02d\"%c", degrees % 1000, minutes % 100,
                              static_cast<int>(hundredths / 100 % 100), static_cast<int>(hundredths % 100),
                              hemisphere));
        };
        angle(p.lat_degrees, p.lat_minutes, p.lat_fraction, p.lat_hemisphere);
        angle(p.lon_degrees, p.lon_minutes, p.lon_fraction, p.lon_hemisphere);
    }
    return at;
}

void tdma_logger_set_position_source(TdmaPositionSource source) { g_position = source; }

void tdma_on_channel_report(const u8 *report16) {
    if (g_log.on == 0 || con_get_port() == nullptr) {
        return;
    }
    char line[160];
    const u32 n = tdma_logger_line(report16, line, sizeof line - 2);
    line[n] = '\r';
    con_write(line, n + 1);
}

// ---------------------------------------------------------------------------------------------
// Builders.

namespace {

u32 put_be(u8 *out, u32 at, u32 value, u32 octets) {
    for (u32 i = 0; i < octets; ++i) {
        out[at + i] = static_cast<u8>(value >> (8 * (octets - 1 - i)));
    }
    return at + octets;
}

u32 put_identity(u8 *out, u32 at, u32 wacn, u16 system) {
    return put_be(out, at, (wacn & 0xFFFFF) << 12 | (system & 0xFFFu), 4);
}

}  // namespace

u32 tdma_build_group_user(u8 *out, u8 options, u16 group, u32 source, bool extended, u32 wacn,
                          u16 system) {
    std::memset(out, 0, DSP_TDMA_MAC_OCTETS);
    out[0] = extended ? 0x21 : 0x01;
    out[1] = options;
    u32 at = put_be(out, 2, group, 2);
    at = put_be(out, at, source, 3);
    if (extended) {
        at = put_identity(out, at, wacn, system);
        at = put_be(out, at, source, 3);
    }
    return at;
}

u32 tdma_build_maker_group(u8 *out, u8 flags, u16 group, u32 source, bool extended, u32 wacn,
                           u16 system) {
    std::memset(out, 0, DSP_TDMA_MAC_OCTETS);
    out[0] = extended ? 0xA0 : 0x80;
    out[1] = 0x90;
    out[2] = flags & 0x40;
    u32 at = put_be(out, 3, group, 2);
    at = put_be(out, at, source, 3);
    if (extended) {
        at = put_identity(out, at, wacn, system);
        at = put_be(out, at, source, 3);
    }
    return at;
}

u32 tdma_build_unit_user(u8 *out, u8 options, u32 target, u32 source, bool extended, u32 wacn,
                         u16 system) {
    std::memset(out, 0, DSP_TDMA_MAC_OCTETS);
    out[0] = extended ? 0x22 : 0x02;
    out[1] = options;
    u32 at = put_be(out, 2, target, 3);
    at = put_be(out, at, source, 3);
    if (extended) {
        at = put_identity(out, at, wacn, system);
        at = put_be(out, at, source, 3);
    }
    return at;
}

u32 tdma_build_phone_user(u8 *out, u8 options, u16 call_timer, u32 address) {
    std::memset(out, 0, DSP_TDMA_MAC_OCTETS);
    out[0] = 0x03;
    out[1] = options;
    const u32 at = put_be(out, 2, call_timer, 2);
    return put_be(out, at, address, 3);
}

u32 tdma_build_generic(u8 *out, u8 opcode, u8 mfid, const u8 *payload, u32 n, bool extended) {
    if (n > (extended ? 14u : 15u)) {
        fatal(TDMA_FATAL_MAC_LONG, n, SYS_HERE());
    }
    std::memset(out, 0, DSP_TDMA_MAC_OCTETS);
    out[0] = static_cast<u8>((opcode & 0x3F) | 0x80);
    out[1] = mfid;
    u32 at = 2;
    if (extended) {
        out[at++] = static_cast<u8>(n + 3);
    }
    std::memcpy(out + at, payload, n);
    return at + n;
}

void tdma_send_mac(const u8 *octets, u32 length) {
    u8 record[DSP_TDMA_MAC_SEND_BYTES] = {};
    const u32 n = length < DSP_TDMA_MAC_OCTETS ? length : DSP_TDMA_MAC_OCTETS;
    record[0] = static_cast<u8>(n >> 8);
    record[1] = static_cast<u8>(n);
    std::memcpy(record + 2, octets, n);
    dsp_send_cmd135(static_cast<u16>(g.slot), record);
}

TdmaView tdma_view_for_tests(void) {
    return {g.running, g.slot, g.state, g.previous, g.last_event, g.end_reason, g.tx_mode,
            g.slot_flags, g.status_word, g.last_call_id, g.mismatch_count, g.gate.signal,
            g.gate.call, g.gate.match, g.gate.slot_call_kind};
}

void tdma_reset_for_tests(void) {
    g = State{};
    g_key = {};
}
