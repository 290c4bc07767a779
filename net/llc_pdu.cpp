// net/llc_pdu.cpp
#include "net/llc_pdu.h"

#include <algorithm>
#include <cstring>

#include "BaseLibrary/crc.h"
#include "callctl/cp_chanstate.h"
#include "callctl/p25_air.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "net/llc.h"
#include "net/llc_rx.h"
#include "platform/byteorder.h"
#include "runtime/task.h"

namespace {

u8 g_ns;  // the last N(S) drawn; 0 after a restart
LlcSeqResetFn g_rx_seq_reset;

bool confirmed_format(u32 kind) { return kind == LLC_PDU_CONFIRMED; }
bool control(u32 kind) { return kind == LLC_PDU_CONTROL_IO || kind == LLC_PDU_CONTROL; }

void put24(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 16);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v);
}

u32 ceil_div(u32 a, u32 b) { return (a + b - 1) / b; }

// The MFID of a data PDU's header.
u8 data_mfid(const LlcTxJob &job, u8 default_mfid) {
    if (job.sap == LLC_SAP_REGISTRATION) {
        return LLC_MFID_REGISTRATION;
    }
    if (job.sap == LLC_SAP_LOCATION || job.mfid == MAKER_MFID) {
        return MAKER_MFID;
    }
    return default_mfid;
}

// The PDU's data octets in order (auxiliary headers, user data, pad, packet CRC), as one run of
// blocks x size octets.
void fill_data(const LlcTxJob &job, const LlcPduContext &ctx, const LlcTxPdu &pdu, u8 mfid,
               u8 *out, u32 size) {
    const u32 total = pdu.blocks * size;
    std::memset(out, job.kind == LLC_PDU_RESPONSE ? 0xFF : 0x00, total);
    u32 at = 0;
    const u8 data_sap = static_cast<u8>(0xC0 | (job.encrypted != 0 ? u16{LLC_SAP_ENCRYPTED} : job.sap));
    if (job.extended != 0 && job.kind != LLC_PDU_RESPONSE) {
        if (confirmed_format(job.kind)) {
            put24(out, ctx.own_llid);
            out[3] = data_sap;
            at = LLC_EXT_CONFIRMED_OCTETS;
        } else {
            out[0] = LLC_FORMAT_UNCONFIRMED;
            out[1] = data_sap;
            out[2] = mfid;
            put24(out + 3, ctx.own_llid);
            llc_header_seal(out);
            at = LLC_EXT_UNCONFIRMED_OCTETS;
        }
    }
    if (job.encrypted != 0) {
        for (u32 i = 0; i < LLC_MI_OCTETS; ++i) {
            out[at + i] = static_cast<u8>(job.mi[i]);
        }
        out[at + 9] = static_cast<u8>(job.algorithm_id);
        be16_put(out + at + 10, job.key_id);
        out[at + 12] = static_cast<u8>(0xC0 | (job.sap & 0x3F));
        at += LLC_ENCRYPTION_OCTETS;
    }
    const u32 skip = control(job.kind) ? std::min<u32>(6, job.length) : 0;
    for (u32 i = skip; i < job.length && at < total; ++i) {
        out[at++] = static_cast<u8>(job.data[i]);
    }
    if (total >= 4) {
        be32_put(out + total - 4, llc_packet_crc(out, total - 4));
    }
}

}  // namespace

u16 llc_pdu_blocks(u32 kind, u32 length) {
    if (confirmed_format(kind)) {
        return static_cast<u16>(ceil_div(length + 4, LLC_CONFIRMED_DATA));
    }
    if (control(kind)) {
        return length <= 6 ? 0 : static_cast<u16>(ceil_div(length - 2, LLC_UNCONFIRMED_OCTETS));
    }
    return length == 0 ? 0 : static_cast<u16>(ceil_div(length + 4, LLC_UNCONFIRMED_OCTETS));
}

u8 llc_pdu_pad(u32 kind, u32 length, u16 blocks) {
    const u32 size = confirmed_format(kind) ? LLC_CONFIRMED_DATA : LLC_UNCONFIRMED_OCTETS;
    if (blocks == 0) {
        return 0;
    }
    return static_cast<u8>((blocks * size - length - 4) % 32);
}

void llc_pdu_layout(const LlcTxJob *job, const LlcPduContext *ctx, LlcTxPdu *pdu) {
    std::memset(pdu, 0, sizeof *pdu);
    pdu->kind = job->kind;
    u32 length = job->length;
    if (job->encrypted != 0) {
        length += LLC_ENCRYPTION_OCTETS;
    }
    if (job->extended != 0 && job->kind != LLC_PDU_RESPONSE) {
        length += confirmed_format(job->kind) ? LLC_EXT_CONFIRMED_OCTETS : LLC_EXT_UNCONFIRMED_OCTETS;
    }
    pdu->length = static_cast<u16>(length);
    pdu->blocks = llc_pdu_blocks(job->kind, length);
    pdu->fsnf = job->fsnf;
    pdu->sap = job->sap;
    pdu->mfid = job->mfid;
    pdu->encrypted = job->encrypted;
    pdu->algorithm_id = job->algorithm_id;
    pdu->key_id = job->key_id;
    std::copy(job->mi, job->mi + LLC_MI_OCTETS, pdu->mi);
    pdu->extended = job->extended;
    pdu->extended_llid = job->extended_llid;
    pdu->alternate = job->alternate;
    pdu->broadcast = job->broadcast;
    pdu->repeat_count = job->repeat_count;
    if (control(job->kind)) {
        for (u32 i = 0; i < 6 && i < job->length; ++i) {
            pdu->first_octets[i] = static_cast<u8>(job->data[i]);
        }
        pdu->first_octets[3] &= 0x3F;
    }

    u8 *h = pdu->header;
    const u8 state_mfid = static_cast<u8>(ctx->default_mfid);
    const u8 mfid = data_mfid(*job, state_mfid);
    switch (job->kind) {
    case LLC_PDU_CONFIRMED:
    case LLC_PDU_UNCONFIRMED: {
        const bool conf = job->kind == LLC_PDU_CONFIRMED;
        h[0] = conf ? 0x56 : LLC_FORMAT_UNCONFIRMED;
        h[2] = mfid;
        put24(h + 3, ctx->own_llid);
        h[6] = 0x80;
        if (job->extended != 0) {
            h[0] = conf ? 0x76 : 0x35;
            h[1] = 0xC0 | LLC_SAP_EXTENDED;
            put24(h + 3, job->extended_llid);
        } else {
            h[1] = static_cast<u8>(0xC0 | (job->encrypted != 0 ? u32{LLC_SAP_ENCRYPTED} : u32{job->sap} & 0x3F));
        }
        h[7] = llc_pdu_pad(job->kind, length, pdu->blocks);
        if (conf) {
            if ((job->sap == LLC_SAP_SNDCP || job->sap == LLC_SAP_REGISTRATION) &&
                (job->fsnf == 0 || job->fsnf == LLC_FSNF_UNFRAGMENTED)) {
                llc_pdu_restart_sequence();
                h[8] = 0x80;
            } else {
                h[8] = static_cast<u8>(llc_pdu_next_ns() << 4);
            }
            h[8] = static_cast<u8>(h[8] | (job->fsnf & 0x0F));
        }
        if (job->sap == 0 && (job->fsnf == 0 || job->fsnf == LLC_FSNF_UNFRAGMENTED)) {
            h[9] = 2;
        }
        if (!conf && job->broadcast != 0) {
            h[0] = 0x35;
            put24(h + 3, LLC_LLID_ALL);
        }
        break;
    }
    case LLC_PDU_CONTROL_IO:
    case LLC_PDU_CONTROL:
        h[0] = job->kind == LLC_PDU_CONTROL_IO ? 0x37 : 0x17;
        h[1] = static_cast<u8>(0xC0 | (job->sap & 0x3F));
        h[2] = job->mfid == MAKER_MFID ? MAKER_MFID : state_mfid;
        std::copy_n(pdu->first_octets, 3, h + 3);
        h[6] = 0x80;
        std::copy_n(pdu->first_octets + 3, 3, h + 7);
        break;
    case LLC_PDU_RESPONSE:
        h[0] = LLC_FORMAT_RESPONSE;
        h[1] = job->response_code;
        h[2] = state_mfid;
        put24(h + 3, ctx->own_llid);
        h[6] = 0x80;
        if (job->extended != 0) {
            h[0] = 0x23;
            put24(h + 3, job->extended_llid);
            h[6] = 0;
            put24(h + 7, ctx->own_llid);
        }
        break;
    case LLC_PDU_PREAMBLE:
        h[0] = 0x35;
        h[1] = 0xC0 | LLC_SAP_PREAMBLE;
        h[2] = 0;
        put24(h + 3, ctx->own_llid);
        h[6] = 0x80;
        break;
    default:
        // A retransmission is built by the link control from its confirmed PDU.
        evlog_record(LLC_EVLOG_RETRANSMISSION_KIND, SYS_HERE(), job->kind, 0);
        return;
    }

    if (pdu->blocks != 0) {
        const u32 size = confirmed_format(job->kind) ? LLC_CONFIRMED_DATA : LLC_UNCONFIRMED_OCTETS;
        pdu->block_buffer = static_cast<u8 *>(mem_calloc(pdu->blocks, LLC_BLOCK_BYTES));
        u8 *flat = static_cast<u8 *>(mem_alloc(pdu->blocks * size));
        fill_data(*job, *ctx, *pdu, mfid, flat, size);
        for (u32 i = 0; i < pdu->blocks; ++i) {
            u8 *b = pdu->block_buffer + i * LLC_BLOCK_BYTES + 1;
            if (confirmed_format(job->kind)) {
                std::memcpy(b + 2, flat + i * size, size);
                llc_block_seal(b, static_cast<u8>(i));
            } else {
                std::memcpy(b, flat + i * size, size);
            }
        }
        mem_free(flat);
    }
    h[6] = static_cast<u8>((h[6] & 0x80) | (pdu->blocks & 0x7F));
    llc_header_seal(h);
}

void llc_pdu_free(LlcTxPdu *pdu) {
    if (pdu == nullptr) {
        return;
    }
    if (pdu->block_buffer != nullptr) {
        mem_free(pdu->block_buffer);
    }
    mem_free(pdu);
}

u32 llc_pdu_build(const LlcTxJob *job) {
    u32 length = job->length + (job->encrypted != 0 ? LLC_ENCRYPTION_OCTETS : 0) +
                 (job->extended != 0 ? LLC_EXT_UNCONFIRMED_OCTETS : 0);
    if (llc_pdu_blocks(job->kind, length) > LLC_BLOCKS_MAX) {
        evlog_record(LLC_EVLOG_TOO_LONG, SYS_HERE(), job->length, 0);
        return 0;
    }
    auto *pdu = static_cast<LlcTxPdu *>(mem_calloc(1, sizeof(LlcTxPdu)));
    const u32 index = llc_slot_take(pdu);
    if (index >= LLC_SLOTS) {
        evlog_record(LLC_EVLOG_NO_SLOT, SYS_HERE(), job->kind, job->length);
        mem_free(pdu);
        if (job->kind == LLC_PDU_RESPONSE) {
            llc_rx_response_not_queued();  // the receiving side would wait for it for ever
        }
        return 0;
    }
    const P25ChannelState *s = cp_chanstate_get();
    const LlcPduContext ctx{s->own_unit_id & 0xFFFFFF, static_cast<u8>(s->mfid)};
    llc_pdu_layout(job, &ctx, pdu);
    pdu->state = LLC_SLOT_BUILT;
    msg_send_byte(TASK_CP, LLC_MSG_SLOT_READY, static_cast<u8>(index));
    return 1;
}

u8 llc_pdu_next_ns(void) {
    g_ns = static_cast<u8>((g_ns + 1) & 7);
    return g_ns;
}

void llc_pdu_restart_sequence(void) {
    g_ns = 0;
    if (g_rx_seq_reset != nullptr) {
        g_rx_seq_reset();
    }
}

void llc_pdu_set_rx_sequence_reset(LlcSeqResetFn fn) { g_rx_seq_reset = fn; }

u16 llc_header_crc(const u8 *header10) { return crc_crc16_update(header10, 10, 0xFFFF); }

void llc_header_seal(u8 *header12) { be16_put(header12 + 10, llc_header_crc(header12)); }

u32 llc_packet_crc(const u8 *octets, u32 count) { return crc_crc32_msb(octets, count); }

u16 llc_block_crc(u8 serial, const u8 *data16) {
    u8 checked[17];
    checked[0] = static_cast<u8>(serial & 0x7F);
    std::memcpy(checked + 1, data16, 16);
    return crc_crc9(checked, sizeof checked, 0x1FF);
}

void llc_block_seal(u8 *block18, u8 serial) {
    const u16 crc = llc_block_crc(serial, block18 + 2);
    block18[0] = static_cast<u8>((serial & 0x7F) << 1 | (crc >> 8 & 1));
    block18[1] = static_cast<u8>(crc);
}

u32 llc_hdr_format_class(const u8 *header, u8 monitor_active) {
    const u8 o = static_cast<u8>(header[0] | (monitor_active != 0 ? 0x20 : 0));
    switch (o) {
    case 0x35: return 1;
    case 0x76: return 2;
    case 0x23: return 3;
    default: return 0;
    }
}

u32 llc_fsnf_class(u8 fsnf) {
    fsnf &= 0x0F;
    if (fsnf == 8) return 0;
    if (fsnf == 0) return 1;
    if (fsnf < 8) return 2;
    return 3;
}

bool llc_header_ok(const u8 *header12) { return be16_get(header12 + 10) == llc_header_crc(header12); }

bool llc_mfid_passes(u8 mfid, u8 sap) {
    if (mfid == 0 || mfid == MAKER_MFID) {
        return true;
    }
    return mfid == LLC_MFID_REGISTRATION && sap == LLC_SAP_REGISTRATION;
}

bool llc_block_ok(const u8 *block18) {
    const u16 crc = static_cast<u16>((block18[0] & 1) << 8 | block18[1]);
    return crc == llc_block_crc(static_cast<u8>(block18[0] >> 1), block18 + 2);
}

bool llc_packet_ok(const u8 *octets, u32 count) {
    return count >= 4 && be32_get(octets + count - 4) == llc_packet_crc(octets, count - 4);
}
