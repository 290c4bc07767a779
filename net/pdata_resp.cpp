// net/pdata_resp.cpp: call control's packet-data response sender.
#include "net/llc_pdu.h"
#include "net/llc_rx.h"

// MINIMAL BODY until the response sender is built: the response of the receiving side's response
// state goes to the PDU builder with its flag entries, addressed back to the extended address's
// source when the answered PDU carried one.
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
    llc_pdu_build(&job);
}
