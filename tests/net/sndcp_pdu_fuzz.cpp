// tests/net/sndcp_pdu_fuzz.cpp: an SNDCP PDU as the network sends it (outside input), whole: the
// parser of its type reads it, every other parser refuses it, and the receive trace formats it.
// Properties: a parsed APN, PCO or address lies within the input; an accept without faults has an
// MTU; a short or foreign PDU is refused, never read past its end (the sanitizers watch the
// reads); the heap holds afterwards what it held before.
#include <cstdint>
#include <cstring>

#include "hooks/heap.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_trace.h"
#include "tests/support/boot_ladder.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

void sink(SndcpTraceRecord *r) {
    for (u32 i = 0; i < r->count; ++i) {
        mem_free(r->text[i]);
    }
}

u32 live_blocks() {
    MemHeapStats st{};
    mem_heap_stats(&st);
    return st.live_blocks;
}

bool within(const u8 *p, u32 n, const uint8_t *data, size_t size) {
    return p == nullptr ? n == 0 : p >= data && p + n <= data + size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    sndcp_trace_set(SNDCP_TRACE_PDU, 1, sink);
    sndcp_trace_set(SNDCP_TRACE_RX_HEADER, 1, sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFF) {
        return 0;
    }
    const u32 len = static_cast<u32>(size);
    const u32 before = live_blocks();
    const u32 type = sndcp_pdu_type(data, len);
    check(type <= 15 && (len != 0 || type == SNDCP_PDU_TYPES));

    SndcpActivationAccept accept{};
    const u32 a = sndcp_parse_accept(data, len, &accept);
    check((a == SNDCP_PARSE_TYPE) == (type != SNDCP_PDU_ACTIVATION));
    check(a != SNDCP_PARSE_OK || len >= SNDCP_ACCEPT_FIXED_OCTETS);
    if (a == SNDCP_PARSE_OK) {
        check(within(accept.apn, accept.apn_len, data, size));
        check(within(accept.pco, accept.pco_len, data, size));
        if (sndcp_accept_faults(&accept) == 0) {
            check(sndcp_accept_params(&accept).mtu_octets >= 296);
        }
        sndcp_trace_accept(&accept);
    }

    SndcpActivationCmd cmd{};
    const u32 c = sndcp_parse_activation_cmd(data, len, &cmd);
    check((c == SNDCP_PARSE_TYPE) == (type != SNDCP_PDU_ACTIVATION_CMD));
    if (c == SNDCP_PARSE_OK) {
        check(within(cmd.apn, cmd.apn_len, data, size) && 7u + cmd.apn_len <= len);
        sndcp_trace_activation_cmd(&cmd);
    }

    SndcpDeactivation deact{};
    const u32 d = sndcp_parse_deactivation(data, len, &deact);
    check((d == SNDCP_PARSE_TYPE) == (type != SNDCP_PDU_DEACTIVATION));
    if (d == SNDCP_PARSE_OK) {
        sndcp_trace_deactivation(0, deact.nsapi, deact.type);
    }

    SndcpReject reject{};
    const u32 r = sndcp_parse_reject(data, len, &reject);
    check((r == SNDCP_PARSE_TYPE) == (type != SNDCP_PDU_REJECT));
    if (r == SNDCP_PARSE_OK) {
        sndcp_trace_reject(reject.nsapi, reject.reason);
    }

    SndcpDataHeader header{};
    const u32 h = sndcp_parse_data_header(data, len, &header);
    check((h == SNDCP_PARSE_TYPE) == (type != SNDCP_PDU_UDATA && type != SNDCP_PDU_CDATA));
    if (h == SNDCP_PARSE_OK) {
        sndcp_trace_data_header(0, &header);
    }
    check(live_blocks() == before);
    return 0;
}
