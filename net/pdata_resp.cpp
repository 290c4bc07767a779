// net/pdata_resp.cpp: call control's packet-data response sender (CP task). It lives beside the
// link control because it only reads the receiving side's response state and hands a response
// job to the PDU builder; call control cannot reach the packet-data folder.
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "net/llc_pdu.h"
#include "net/llc_rx.h"
#include "net/pdata_resp.h"

// The receiving side's response state becomes one response job: the entry count's flag entries
// (none for ACK and NACK), the last-fragment field, SAP 0, no encryption, and for a PDU that came
// with an extended address, that address's source as the response's destination. The builder
// takes one of the ten transmit slots; with all of them in use the response is dropped, and since
// a flood of confirmed PDUs from the air can take them all, the drop is recorded (rate-limited).
void pdata_send_response(u16 count) {
    const PdataResponseState *s = pdata_response_state();
    u16 entries[PDATA_RESPONSE_FLAG_ENTRIES] = {};
    const u16 n = count < PDATA_RESPONSE_FLAG_ENTRIES ? count : u16{PDATA_RESPONSE_FLAG_ENTRIES};
    for (u32 i = 0; i < n; ++i) {
        entries[i] = s->flags[i];
    }
    LlcTxJob job{};
    job.length = n;
    job.data = entries;
    job.kind = LLC_PDU_RESPONSE;
    job.fsnf = LLC_FSNF_UNFRAGMENTED;
    job.response_code = s->code;
    job.extended = pdata_rxctx_ext_flag(s->context) != 0 ? 1 : 0;
    job.extended_llid = job.extended != 0 ? pdata_rxctx_ext_llid(s->context) : 0;
    if (llc_pdu_build(&job) == 0) {
        evlog_record_input(PDATA_RESP_EVLOG_DROPPED, SYS_HERE(), s->code, 0);
    }
}
