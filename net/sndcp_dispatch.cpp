// net/sndcp_dispatch.cpp: the SNDCP PDU receive dispatcher (PERS task).
#include "net/sndcp_dispatch.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_rx.h"
#include "net/sndcp_trace.h"

namespace {

// The longest control PDU the network sends: an accept with an APN and a PCO of 255 octets
// each. Octets beyond it are never read.
constexpr u32 kControlMax = SNDCP_ACCEPT_FIXED_OCTETS + 1 + 255 + 1 + 255;

enum : u32 { PROCESSED = 0, REFUSED = 1 };

void input_event(s32 line, u32 a, u32 b) { evlog_record_input(line, SYS_HERE(), a, b); }

// The first field of an accept that the octets do not hold in full; 0 when all are there.
s32 accept_short_line(const u8 *o, u32 len) {
    static constexpr struct {
        u32 end;
        s32 line;
    } kFixed[] = {
        {2, SNDCP_RX_EVLOG_ACCEPT_OCTET1},   {3, SNDCP_RX_EVLOG_ACCEPT_OCTET2},
        {7, SNDCP_RX_EVLOG_ACCEPT_ADDRESS},  {8, SNDCP_RX_EVLOG_ACCEPT_OCTET7},
        {9, SNDCP_RX_EVLOG_ACCEPT_OCTET8},   {10, SNDCP_RX_EVLOG_ACCEPT_OCTET9},
        {11, SNDCP_RX_EVLOG_ACCEPT_OCTET10}, {13, SNDCP_RX_EVLOG_ACCEPT_DAC},
    };
    for (const auto &f : kFixed) {
        if (len < f.end) {
            return f.line;
        }
    }
    u32 at = SNDCP_ACCEPT_FIXED_OCTETS;
    if (at < len) {  // a missing length octet is a length of 0
        const u32 apn_len = o[at++];
        if (len - at < apn_len) {
            return SNDCP_RX_EVLOG_ACCEPT_APN;
        }
        at += apn_len;
    }
    if (at < len) {
        const u32 pco_len = o[at++];
        if (len - at < pco_len) {
            return SNDCP_RX_EVLOG_ACCEPT_PCO;
        }
    }
    return 0;
}

// What an accept cut short still says (missing fields 0, a cut string left out), for its trace.
SndcpActivationAccept accept_as_read(const u8 *o, u32 len, s32 short_line) {
    SndcpActivationAccept a{};
    if (len < SNDCP_ACCEPT_FIXED_OCTETS) {
        u8 fixed[SNDCP_ACCEPT_FIXED_OCTETS] = {};
        std::memcpy(fixed, o, len);
        sndcp_parse_accept(fixed, SNDCP_ACCEPT_FIXED_OCTETS, &a);
    } else if (short_line == SNDCP_RX_EVLOG_ACCEPT_APN) {
        sndcp_parse_accept(o, SNDCP_ACCEPT_FIXED_OCTETS, &a);
    } else if (short_line == SNDCP_RX_EVLOG_ACCEPT_PCO) {
        sndcp_parse_accept(o, SNDCP_ACCEPT_FIXED_OCTETS + 1 + u32{o[SNDCP_ACCEPT_FIXED_OCTETS]},
                           &a);
    } else {
        sndcp_parse_accept(o, len, &a);
    }
    return a;
}

u8 *copy_block(const u8 *octets, u8 len) {
    if (len == 0) {
        return nullptr;
    }
    auto *b = static_cast<u8 *>(mem_alloc(len));
    std::memcpy(b, octets, len);
    return b;
}

void dac_done(u8, u32 result, u32 value) {
    if (result != 0) {
        evlog_record(SNDCP_RX_EVLOG_DAC, SYS_HERE(), result, value);
    }
}

// Asks the network to deactivate an NSAPI (the queued procedure sends the DeactivationReq).
void deactivate(u32 nsapi) {
    const SndcpDeactivationBody body{0, 0, nsapi, nullptr};
    sndcp_queue_deactivation(&body);
}

u32 on_accept(const u8 *o, u32 len) {
    const s32 short_line = accept_short_line(o, len);
    bool valid = true;
    if (short_line != 0) {
        input_event(short_line, len, 0);
        valid = false;
    }
    const SndcpActivationAccept a = accept_as_read(o, len, short_line);
    sndcp_trace_accept(&a);
    if (a.iphc != 0 && (a.iphc & 1) == 0) {
        input_event(SNDCP_RX_EVLOG_IPHC, a.iphc, 0);
        valid = false;
    }
    if (a.udpc != 0) {
        input_event(SNDCP_RX_EVLOG_UDPC, a.udpc, 0);
        valid = false;
    }
    if (!valid) {
        input_event(SNDCP_RX_EVLOG_ACCEPT_INVALID, SNDCP_PDU_ACTIVATION, 0);
        return REFUSED;
    }
    u32 version = 0;
    const bool awaited = sndcp_proc_awaited_version(a.nsapi, &version);
    SndcpAcceptedParams params = sndcp_accept_params(&a);  // records an MTU code without MTU
    if (params.mtu_octets == 0) {
        // A context without an MTU could carry nothing: the activation fails and the network
        // is asked to drop the NSAPI it has just granted.
        input_event(SNDCP_RX_EVLOG_MTU, a.mtu_code, a.nsapi);
        input_event(SNDCP_RX_EVLOG_ACCEPT_INVALID, SNDCP_PDU_ACTIVATION, 0);
        if (awaited) {
            sndcp_proc_rejected(SNDCP_REASON_REJECTED);
            deactivate(a.nsapi);
        }
        return REFUSED;
    }
    sndcp_set_standby_code(a.standby_code);
    sndcp_set_ready_code(a.ready_code);
    sndcp_chan_give_dac(0, dac_done, a.dac);
    if (awaited) {
        params.apn_len = a.apn_len;
        params.apn = copy_block(a.apn, a.apn_len);
        params.pco_len = a.pco_len;
        params.pco = copy_block(a.pco, a.pco_len);
        sndcp_proc_accepted(&params);  // takes the blocks
    }
    return PROCESSED;
}

u32 on_activation_cmd(const u8 *o, u32 len) {
    SndcpActivationCmd c{};
    if (sndcp_parse_activation_cmd(o, len, &c) != SNDCP_PARSE_OK) {
        // What was read is traced; the first field missing is recorded.
        c.version = o[0] & 0x0Fu;
        s32 line = SNDCP_RX_EVLOG_CMD_OCTET1;
        if (len >= 2) {
            c.nsapi = u32{o[1]} >> 4;
            c.nat = o[1] & 0x0Fu;
            line = SNDCP_RX_EVLOG_CMD_OCTET2;
        }
        if (len >= 3) {
            line = len - 3 < o[2] ? SNDCP_RX_EVLOG_CMD_APN : SNDCP_RX_EVLOG_CMD_ADDRESS;
        }
        input_event(line, len, 0);
    }
    sndcp_trace_activation_cmd(&c);
    // The radio takes up no activation the network asks for: it asks to deactivate the NSAPI.
    if (len >= 2 && c.nsapi >= 1 && c.nsapi <= SNDCP_NSAPI_MAX) {
        deactivate(c.nsapi);
    } else {
        input_event(SNDCP_RX_EVLOG_CMD_NSAPI, c.nsapi, len);
    }
    return REFUSED;
}

u32 on_deactivation(const u8 *o, u32 len) {
    SndcpDeactivation d{};
    const bool valid = sndcp_parse_deactivation(o, len, &d) == SNDCP_PARSE_OK;
    if (!valid) {
        d.nsapi = o[0] & 0x0Fu;
        input_event(SNDCP_RX_EVLOG_DEACT_OCTET1, len, 0);
    }
    sndcp_trace_deactivation(0, d.nsapi, d.type);
    if (!valid) {
        input_event(SNDCP_RX_EVLOG_DEACT_INVALID, SNDCP_PDU_DEACTIVATION, 0);
        return REFUSED;
    }
    if (d.type != SNDCP_DEACT_ALL) {
        sndcp_context_remove(1, d.nsapi);
    } else {
        sndcp_context_remove_all(1);
    }
    return PROCESSED;
}

u32 on_reject(const u8 *o, u32 len) {
    SndcpReject r{};
    const bool valid = sndcp_parse_reject(o, len, &r) == SNDCP_PARSE_OK;
    if (!valid) {
        r.nsapi = o[0] & 0x0Fu;
        input_event(SNDCP_RX_EVLOG_REJECT_OCTET1, len, 0);
    }
    sndcp_trace_reject(r.nsapi, r.reason);
    if (!valid) {
        input_event(SNDCP_RX_EVLOG_REJECT_INVALID, SNDCP_PDU_REJECT, 0);
        return REFUSED;
    }
    u32 version = 0;
    if (sndcp_proc_awaited_version(r.nsapi, &version)) {
        sndcp_proc_rejected(r.reason);
    }
    return PROCESSED;
}

}  // namespace

void sndcp_pdu_receive(ByteBuffer *unit, u32, u32, const KeyRecord *) {
    if (unit == nullptr) {
        return;
    }
    sndcp_ready_timer_refresh();
    const u16 at = bbuf_read_pos(unit);
    u8 first = 0;
    if (bbuf_unread(unit) == 0 || bbuf_peek(unit, at, &first, 1) != 1) {
        input_event(SNDCP_RX_EVLOG_NO_OCTET, 0, 0);
        input_event(SNDCP_RX_EVLOG_NO_TYPE, 0, 0);
        pdnet_post_rx_release(unit, REFUSED);
        return;
    }
    const u32 type = u32{first} >> 4;
    if (type == SNDCP_PDU_UDATA) {
        sndcp_rx_unconfirmed(unit);
        return;
    }
    if (type == SNDCP_PDU_CDATA) {
        sndcp_rx_confirmed(unit);
        return;
    }
    if (type >= SNDCP_PDU_TYPES) {
        input_event(SNDCP_RX_EVLOG_TYPE, type, 0);
        pdnet_post_rx_release(unit, REFUSED);
        return;
    }
    // A control PDU: its octets from the read position on, as far as any PDU reaches.
    u8 octets[kControlMax];
    const u16 want =
        static_cast<u16>(bbuf_unread(unit) < kControlMax ? bbuf_unread(unit) : kControlMax);
    const u32 len = bbuf_peek(unit, at, octets, want);
    u32 status = REFUSED;
    switch (type) {
    case SNDCP_PDU_ACTIVATION:
        status = on_accept(octets, len);
        break;
    case SNDCP_PDU_ACTIVATION_CMD:
        status = on_activation_cmd(octets, len);
        break;
    case SNDCP_PDU_DEACTIVATION:
        status = on_deactivation(octets, len);
        break;
    default:
        status = on_reject(octets, len);
        break;
    }
    pdnet_post_rx_release(unit, status);
}
