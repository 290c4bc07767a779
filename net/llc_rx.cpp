// net/llc_rx.cpp: the logical link control's receiving side (see net/llc_rx.h).
#include "net/llc_rx.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/cp_chanstate.h"
#include "callctl/p25_air.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "net/llc.h"
#include "net/llc_pdu.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_sap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"

namespace {

constexpr u32 NONE = 0xFF;
constexpr u16 SAP_GROUP_DATA = 50;
constexpr u32 PACKET_CRC_OCTETS = 4;

// Context states.
enum : u32 {
    CTX_HEADER = 0,
    CTX_BLOCKS = 1,
    CTX_EVALUATED = 2,
    CTX_CRC_TESTED = 3,
    CTX_ACCEPTED = 4,
};
// Format classes.
enum : u32 { CLASS_UNCONFIRMED = 1, CLASS_CONFIRMED = 2, CLASS_RESPONSE = 3 };
// FSNF classes.
enum : u32 { FSNF_UNFRAGMENTED = 0, FSNF_FIRST = 1, FSNF_MIDDLE = 2, FSNF_LAST = 3 };
// Exchange states.
enum : u32 { EX_IDLE = 0, EX_CHECKING = 1, EX_EVALUATING = 2, EX_MERGING = 3, EX_ACKED = 4 };
// Reassembly states.
enum : u32 {
    RE_IDLE = 0,
    RE_TAKING = 1,
    RE_DECRYPTING = 2,
    RE_DECRYPTED = 3,
    RE_DELIVERING = 4,
    RE_WAITING = 5,
};

struct RxContext {
    u8 closed;
    u32 state;
    u32 format_class;
    u8 header[LLC_HEADER_OCTETS];
    u16 blocks;
    u8 *block_buffer;  // blocks x 19: ok byte, then the block's octets
    u16 header_sap;
    u16 extended_sap;
    u16 sap;
    u16 mfid;
    u32 fsnf_class;
    u8 encrypted;
    u16 algorithm_id;
    u16 key_id;
    u16 mi[LLC_MI_OCTETS];
    u8 extended;
    u16 fsn;
    u32 source_llid;
    u32 llid;
    u32 packet_crc;
    u8 group;
};

struct Intake {
    u32 index;  // the context being filled, NONE without
    u16 expected;
    u8 discard;
};

struct Exchange {
    u32 state;
    u32 index;  // its context, NONE once handed on or freed
    u8 ns;
    u8 has_last;
    u8 last_ns;
    u32 last_crc;
    u16 expected_fsn;
};

struct Reassembly {
    u32 state;
    u32 fsnf_class;
    u8 in_progress;
    ByteBuffer *partial;
    ByteBuffer *encrypted;
    u16 sap;
    u16 mfid;
    u32 source_llid;
    u32 llid;
    u8 group;
    const KeyRecord *key;
};

RxContext *g_ctx[LLC_RX_CONTEXTS];
Intake g_in{NONE, 0, 1};
Exchange g_ex{EX_IDLE, NONE, 0, 0, 0, 0, 0};
Reassembly g_re;
PdataResponseState g_resp;
u8 g_paused;
LlcRxMonitorOps g_monitor_ops;
u8 (*g_refused)(void);
// The data octets of one PDU at a time (CP task only).
u8 g_scratch[LLC_BLOCKS_MAX * LLC_CONFIRMED_DATA];

u32 monitor_active(void) { return g_monitor_ops.active != nullptr ? g_monitor_ops.active() : 0; }
bool monitor_mode9(void) { return g_monitor_ops.mode != nullptr && g_monitor_ops.mode() == 9; }

void monitor(u32 kind, u32 a, u32 b) {
    if (LlcMonitorFn fn = llc_monitor_callback(); fn != nullptr) {
        fn(kind, a, b);
    }
}

void input_event(s32 line, u32 a, u32 b) { evlog_record_input(line, SYS_HERE(), a, b); }

RxContext *ctx(u32 index) { return index < LLC_RX_CONTEXTS ? g_ctx[index] : nullptr; }

void free_context(u32 index) {
    RxContext *c = ctx(index);
    if (c == nullptr) {
        return;
    }
    if (c->block_buffer != nullptr) {
        mem_free(c->block_buffer);
    }
    mem_free(c);
    g_ctx[index] = nullptr;
    if (g_in.index == index) {
        g_in.index = NONE;
    }
    if (g_ex.index == index) {
        g_ex.index = NONE;
    }
}

bool confirmed(const RxContext &c) { return c.format_class == CLASS_CONFIRMED; }
u32 block_octets(const RxContext &c) { return confirmed(c) ? LLC_CONFIRMED_OCTETS : LLC_UNCONFIRMED_OCTETS; }
u32 block_data(const RxContext &c) { return confirmed(c) ? LLC_CONFIRMED_DATA : LLC_UNCONFIRMED_OCTETS; }
u8 *block_at(const RxContext &c, u32 slot) { return c.block_buffer + slot * LLC_BLOCK_BYTES; }
u32 data_length(const RxContext &c) { return c.blocks * block_data(c); }

// Data octet i of the PDU (the blocks' data octets in order).
u8 data_octet(const RxContext &c, u32 i) {
    const u32 per = block_data(c);
    const u8 *b = block_at(c, i / per) + 1;
    return confirmed(c) ? b[2 + i % per] : b[i % per];
}
void copy_data(const RxContext &c, u32 from, u8 *out, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        out[i] = data_octet(c, from + i);
    }
}

bool packet_ok(const RxContext &c) {
    const u32 n = data_length(c);
    if (n < PACKET_CRC_OCTETS) {
        return true;  // no data, no packet CRC
    }
    copy_data(c, 0, g_scratch, n);
    return llc_packet_ok(g_scratch, n);
}

u32 received_crc(const RxContext &c) {
    const u32 n = data_length(c);
    if (n < PACKET_CRC_OCTETS) {
        return 0;
    }
    u8 crc[PACKET_CRC_OCTETS];
    copy_data(c, n - PACKET_CRC_OCTETS, crc, PACKET_CRC_OCTETS);
    return be32_get(crc);
}

// The auxiliary headers at the start of the data.
u32 aux_length(const RxContext &c) {
    u32 n = 0;
    if (c.extended != 0) {
        n += confirmed(c) ? LLC_EXT_CONFIRMED_OCTETS : LLC_EXT_UNCONFIRMED_OCTETS;
    }
    if (c.encrypted != 0) {
        n += LLC_ENCRYPTION_OCTETS;
    }
    return n;
}

void parse_aux(RxContext &c) {
    const u32 n = data_length(c);
    u32 at = 0;
    c.extended = 0;
    c.encrypted = 0;
    c.source_llid = 0;
    c.extended_sap = 0;
    if (c.header_sap == LLC_SAP_EXTENDED) {
        const u32 need = confirmed(c) ? LLC_EXT_CONFIRMED_OCTETS : LLC_EXT_UNCONFIRMED_OCTETS;
        if (n >= need) {
            u8 e[LLC_EXT_UNCONFIRMED_OCTETS];
            copy_data(c, 0, e, need);
            c.extended = 1;
            if (confirmed(c)) {
                c.source_llid = u32{e[0]} << 16 | u32{e[1]} << 8 | e[2];
                c.extended_sap = e[3] & 0x3F;
            } else {
                c.source_llid = u32{e[3]} << 16 | u32{e[4]} << 8 | e[5];
                c.extended_sap = e[1] & 0x3F;
            }
            at = need;
        }
    }
    const u16 outer = c.extended != 0 ? c.extended_sap : c.header_sap;
    if (outer == LLC_SAP_ENCRYPTED && n >= at + LLC_ENCRYPTION_OCTETS) {
        u8 e[LLC_ENCRYPTION_OCTETS];
        copy_data(c, at, e, sizeof e);
        c.encrypted = 1;
        for (u32 i = 0; i < LLC_MI_OCTETS; ++i) {
            c.mi[i] = e[i];
        }
        c.algorithm_id = e[9];
        c.key_id = be16_get(e + 10);
        c.sap = e[12] & 0x3F;
    } else {
        c.sap = outer;
    }
}

// ---- block intake ------------------------------------------------------------------------------

bool addressed_to_us(const u8 *h) {
    const u32 llid = llc_hdr_llid(h);
    const u32 own = cp_chanstate_get()->own_unit_id & 0xFFFFFF;
    return (llid == own || llid == LLC_LLID_ALL) && llc_mfid_passes(llc_hdr_mfid(h), llc_hdr_sap(h));
}

bool group_data(const u8 *h) {
    return llc_hdr_mfid(h) == MAKER_MFID &&
           ((llc_hdr_llid(h) + 0x1000) & 0xFFFF) == cp_chanstate_get()->talkgroup;
}

u32 lowest_free(void) {
    for (u32 i = 0; i < LLC_RX_CONTEXTS; ++i) {
        if (g_ctx[i] == nullptr) {
            return i;
        }
    }
    return NONE;
}

void take_header(const u8 *h) {
    if (RxContext *c = ctx(g_in.index); c != nullptr && c->closed == 0) {
        free_context(g_in.index);  // its blocks stopped: dropped
    }
    g_in.index = NONE;
    const bool crc_ok = llc_header_ok(h);
    bool ours = crc_ok && addressed_to_us(h);
    bool group = false;
    if (crc_ok && !ours && group_data(h)) {
        ours = true;
        group = true;
    }
    monitor(0, crc_ok ? 1 : 0, 0);
    const u32 monitoring = monitor_active();
    if (!crc_ok || (monitoring == 0 && !ours)) {
        g_in.discard = 1;
        return;
    }
    const u32 index = lowest_free();
    if (index == NONE) {
        input_event(LLC_EVLOG_RX_NO_CONTEXT, llc_hdr_llid(h), llc_hdr_blocks(h));
        g_in.discard = 1;
        return;
    }
    auto *c = static_cast<RxContext *>(mem_calloc(1, sizeof(RxContext)));
    g_ctx[index] = c;
    std::memcpy(c->header, h, LLC_HEADER_OCTETS);
    c->llid = llc_hdr_llid(h);
    c->header_sap = llc_hdr_sap(h);
    c->mfid = llc_hdr_mfid(h);
    c->group = group ? 1 : 0;
    c->blocks = llc_hdr_blocks(h);
    c->format_class = llc_hdr_format_class(h, monitoring != 0 ? 1 : 0);
    g_in.index = index;
    g_in.expected = c->blocks;
    monitor(3, 1, c->blocks);
    const bool goes_on = (c->format_class == CLASS_UNCONFIRMED && c->header_sap != LLC_SAP_PREAMBLE) ||
                         c->format_class == CLASS_CONFIRMED || c->format_class == CLASS_RESPONSE;
    if (!goes_on) {
        free_context(index);
        g_in.discard = 1;
        return;
    }
    if (c->blocks != 0) {
        c->block_buffer = static_cast<u8 *>(mem_calloc(c->blocks, LLC_BLOCK_BYTES));
    }
    c->state = CTX_HEADER;
    c->closed = 0;
    g_in.discard = 0;
    llc_access_notify(0, 1);
}

void take_block(const u8 *o) {
    RxContext *c = ctx(g_in.index);
    if (c == nullptr || g_in.discard != 0 || c->state > CTX_BLOCKS || g_in.expected >= c->blocks) {
        return;
    }
    c->state = CTX_BLOCKS;
    const u32 slot = c->blocks - g_in.expected - 1u;
    u8 *b = block_at(*c, slot);
    std::memcpy(b + 1, o, block_octets(*c));
    if (confirmed(*c)) {
        b[0] = llc_block_ok(o) ? 1 : 0;
        monitor(1, b[0], slot);
    } else {
        b[0] = 0;
    }
}

// ---- responses ---------------------------------------------------------------------------------

void end_exchange(void);

// Sends the prepared response; false when call control's refusal turned it into NACK
// undeliverable (the exchange has ended, its context is freed).
bool respond(u8 code, const u8 *flags, u16 count) {
    g_resp.context = static_cast<u16>(g_ex.index < LLC_RX_CONTEXTS ? g_ex.index : 0);
    g_resp.code = code;
    for (u32 i = 0; i < PDATA_RESPONSE_FLAG_ENTRIES; ++i) {
        g_resp.flags[i] = i < count ? flags[i] : 0;
    }
    if (g_refused != nullptr && g_refused() != 0) {
        g_resp.code = static_cast<u8>(LLC_RESP_NACK_UNDELIVERABLE | g_ex.ns);
        pdata_send_response(0);
        end_exchange();
        return false;
    }
    pdata_send_response(count);
    return true;
}

bool ack(void) { return respond(static_cast<u8>(LLC_RESP_ACK | g_ex.ns), nullptr, 0); }

// ---- reassembly --------------------------------------------------------------------------------

void reassembly_idle(void) {
    g_re.state = RE_IDLE;
    g_re.in_progress = 0;
    g_ex.expected_fsn = 0;
}

void discard_partial(void) {
    if (g_re.partial != nullptr) {
        bbuf_free(g_re.partial);
        g_re.partial = nullptr;
    }
    g_re.in_progress = 0;
}

void deliver(void) {
    g_re.state = RE_DELIVERING;
    if (g_re.fsnf_class == FSNF_FIRST || g_re.fsnf_class == FSNF_MIDDLE) {
        g_re.state = RE_WAITING;
        return;
    }
    ByteBuffer *m = g_re.partial;
    g_re.partial = nullptr;
    if (m != nullptr) {
        bbuf_set_read_pos(m, 0);
        if (monitor_mode9() && g_monitor_ops.log_message != nullptr) {
            g_monitor_ops.log_message(m, g_re.sap);
        } else if (g_re.group == 0 || (g_re.sap == SAP_GROUP_DATA && g_re.mfid == MAKER_MFID)) {
            pdnet_sap_deliver(g_re.sap, g_re.mfid, m, g_re.source_llid, g_re.llid, g_re.key);
        } else {
            bbuf_free(m);
        }
    }
    reassembly_idle();
}

// The part becomes or extends the partial message; false when the message would pass what a
// buffer holds (65,535 octets): the message is dropped.
bool append_part(const u8 *octets, u32 n) {
    const u32 had = g_re.partial != nullptr ? bbuf_size(g_re.partial) : 0;
    if (had + n > 0xFFFF) {
        input_event(LLC_EVLOG_RX_LONG, had + n, g_re.sap);
        discard_partial();
        reassembly_idle();
        return false;
    }
    ByteBuffer *grown = bbuf_alloc(static_cast<u16>(had + n));
    if (g_re.partial != nullptr) {
        for (u32 at = 0; at < had;) {
            u8 chunk[64];
            const u16 k = bbuf_peek(g_re.partial, static_cast<u16>(at), chunk,
                                    static_cast<u16>(had - at < sizeof chunk ? had - at : sizeof chunk));
            bbuf_write(grown, chunk, k);
            at += k;
            if (k == 0) {
                break;
            }
        }
        bbuf_free(g_re.partial);
    }
    bbuf_write(grown, octets, static_cast<u16>(n));
    g_re.partial = grown;
    return true;
}

void decrypted(const CryptoKeystreamResult *result) {
    ByteBuffer *part = g_re.encrypted;
    g_re.encrypted = nullptr;
    if (g_re.state != RE_DECRYPTING) {
        if (part != nullptr) {
            bbuf_free(part);
        }
        return;
    }
    if (result->status != 0 || part == nullptr) {
        if (part != nullptr) {
            bbuf_free(part);
        }
        discard_partial();
        reassembly_idle();
        return;
    }
    g_re.state = RE_DECRYPTED;
    const u16 n = bbuf_size(part) < sizeof g_scratch ? bbuf_size(part) : u16{sizeof g_scratch};
    bbuf_peek(part, 0, g_scratch, n);
    bbuf_free(part);
    if (append_part(g_scratch, n)) {
        deliver();
    }
}

void post_no_key(const RxContext &c) {
    alignas(8) u8 m[PDNET_NOTICE_MSG_BYTES] = {};
    const TaskMessage head{sizeof m, PDNET_MSG_NOTICE, 0};
    std::memcpy(m, &head, sizeof head);
    const u32 sap = c.sap;
    const u32 one = 1;
    const u16 key_id = c.key_id;
    std::memcpy(m + PDNET_NOTICE_OFF_WORD8, &sap, 4);
    std::memcpy(m + PDNET_NOTICE_OFF_REQUEST, &one, 4);
    std::memcpy(m + PDNET_NOTICE_OFF_HALF16, &key_id, 2);
    m[PDNET_NOTICE_OFF_BYTE18] = static_cast<u8>(c.algorithm_id);
    std::memcpy(m + PDNET_NOTICE_OFF_DEST, &c.source_llid, 4);
    const auto individual = [](u32 llid) { return llid != 0 && llid != LLC_LLID_ALL; };
    m[PDNET_NOTICE_OFF_HAS_DEST] = individual(c.llid) && individual(c.source_llid) ? 1 : 0;
    m[PDNET_NOTICE_OFF_SUPPRESS] = c.llid == LLC_LLID_ALL ? 1 : 0;
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

void reassemble(u32 index, u32 fsnf_class) {
    RxContext *c = ctx(index);
    if (c == nullptr) {
        return;
    }
    if (g_re.state != RE_IDLE && g_re.state != RE_WAITING) {
        input_event(LLC_EVLOG_RX_BUSY, g_re.state, c->sap);
        free_context(index);
        return;
    }
    const u32 previous = g_re.state;
    g_re.state = RE_TAKING;
    g_re.fsnf_class = fsnf_class;
    if (fsnf_class == FSNF_FIRST || fsnf_class == FSNF_UNFRAGMENTED) {
        discard_partial();
        g_re.sap = c->sap;
        g_re.mfid = c->mfid;
        g_re.source_llid = c->source_llid;
        g_re.llid = c->llid;
        g_re.group = c->group;
        g_re.key = nullptr;
        g_re.in_progress = fsnf_class == FSNF_FIRST ? 1 : 0;
    } else if (g_re.in_progress == 0 || c->sap != g_re.sap || c->source_llid != g_re.source_llid) {
        // A fragment of no message in progress, or of another one: dropped; the message in
        // progress (if any) keeps waiting for its own.
        input_event(LLC_EVLOG_RX_FRAGMENT, c->sap, fsnf_class);
        free_context(index);
        g_re.state = g_re.in_progress != 0 ? previous : RE_IDLE;
        return;
    }
    const u32 data = data_length(*c);
    const u32 cut = PACKET_CRC_OCTETS + aux_length(*c) + llc_hdr_pad(c->header);
    if (data < cut) {
        input_event(LLC_EVLOG_RX_SHORT, data, cut);
        free_context(index);
        discard_partial();
        reassembly_idle();
        return;
    }
    const u32 n = data - cut;
    if (n > LLC_RX_MESSAGE_MAX) {
        input_event(LLC_EVLOG_RX_LONG, n, c->sap);
    }
    u8 *part = g_scratch;
    copy_data(*c, aux_length(*c), part, n);
    if (c->encrypted == 0) {
        const bool kept = append_part(part, n);
        free_context(index);
        if (kept) {
            deliver();
        }
        return;
    }
    g_re.state = RE_DECRYPTING;
    const KeyRecord *key = nullptr;
    if (!keystore_find_key_by_algid(&key, static_cast<u8>(c->algorithm_id), c->key_id,
                                    KEY_KIND_TRAFFIC, KEYSET_STATE_ACTIVE)) {
        if (!monitor_mode9()) {
            post_no_key(*c);
        }
        discard_partial();
        reassembly_idle();
        free_context(index);
        return;
    }
    g_re.key = key;
    g_re.encrypted = bbuf_alloc(static_cast<u16>(n));
    bbuf_write(g_re.encrypted, part, static_cast<u16>(n));
    CryptoKeystreamJob job{};
    job.key = key;
    job.buffer = g_re.encrypted;
    job.start = 0;
    job.length = static_cast<u16>(n);
    for (u32 i = 0; i < CRYPTO_IV_BYTES && i < LLC_MI_OCTETS; ++i) {
        job.iv[i] = static_cast<u8>(c->mi[i]);
    }
    job.done = decrypted;
    free_context(index);
    crypto_submit_keystream(&job);
}

// ---- the confirmed exchange ----------------------------------------------------------------

void set_paused(u8 flag) {
    g_paused = flag;
    llc_tx_set_paused(flag);
}

// Ends the exchange: its context is freed unless it was handed on.
void end_exchange(void) {
    if (g_ex.index != NONE) {
        free_context(g_ex.index);
    }
    g_ex.state = EX_IDLE;
    g_ex.index = NONE;
}

void evaluate(void) {
    RxContext *c = ctx(g_ex.index);
    if (c == nullptr) {
        end_exchange();
        return;
    }
    g_ex.state = EX_EVALUATING;
    bool all_ok = true;
    for (u32 i = 0; i < c->blocks; ++i) {
        all_ok = all_ok && block_at(*c, i)[0] != 0;
    }
    if (!all_ok) {
        u8 flags[PDATA_RESPONSE_FLAG_ENTRIES];
        std::memset(flags, 0xFF, sizeof flags);
        for (u32 i = 0; i < c->blocks; ++i) {
            if (block_at(*c, i)[0] == 0) {
                flags[i / 8] = static_cast<u8>(flags[i / 8] & ~(1u << (i % 8)));
            }
        }
        respond(static_cast<u8>(LLC_RESP_SACK | g_ex.ns), flags, static_cast<u16>((c->blocks + 7) / 8));
        return;
    }
    const bool crc_ok = packet_ok(*c);
    monitor(2, crc_ok ? 1 : 0, 0);
    if (!crc_ok) {
        respond(static_cast<u8>(LLC_RESP_NACK_CRC | g_ex.ns), nullptr, 0);
        return;
    }
    if (c->fsnf_class != FSNF_UNFRAGMENTED) {
        if (c->fsn == 0) {
            g_ex.expected_fsn = 0;
        }
        if (c->fsn != g_ex.expected_fsn) {
            respond(static_cast<u8>(LLC_RESP_NACK_FSN | c->fsn), nullptr, 0);
            return;
        }
        g_ex.expected_fsn = static_cast<u16>(c->fsn >= 7 ? 1 : c->fsn + 1);
    } else {
        g_ex.expected_fsn = 0;
    }
    c->state = CTX_ACCEPTED;
    g_ex.state = EX_ACKED;
    g_ex.has_last = 1;
    g_ex.last_ns = g_ex.ns;
    g_ex.last_crc = c->packet_crc;
    if (!ack()) {  // the sender reads the context's addressing: before it is handed on
        return;
    }
    const u32 index = g_ex.index;
    g_ex.index = NONE;
    reassemble(index, c->fsnf_class);
}

void start_exchange(u32 index) {
    RxContext *c = ctx(index);
    g_ex.state = EX_CHECKING;
    g_ex.index = index;
    set_paused(1);
    g_ex.ns = llc_hdr_ns(c->header);
    if (llc_hdr_syn(c->header) != 0) {
        g_ex.has_last = 0;
        llc_pdu_restart_sequence();
    } else if (g_ex.has_last != 0 && g_ex.ns == g_ex.last_ns && c->packet_crc == g_ex.last_crc) {
        ack();  // a duplicate: answered, not delivered again
        return;
    }
    if (llc_hdr_fmf(c->header) != 0) {
        evaluate();
    } else {
        ack();
    }
}

void merge(u32 index) {
    RxContext *r = ctx(index);
    RxContext *x = ctx(g_ex.index);
    if (x == nullptr || llc_hdr_ns(r->header) != g_ex.ns || !confirmed(*x)) {
        free_context(index);
        return;
    }
    for (u32 i = 0; i < r->blocks; ++i) {
        const u8 *b = block_at(*r, i);
        if (b[0] == 0) {
            continue;
        }
        const u32 serial = b[1] >> 1;
        if (serial >= x->blocks) {
            input_event(LLC_EVLOG_RX_SERIAL, serial, x->blocks);
            continue;
        }
        std::memcpy(block_at(*x, serial), b, LLC_BLOCK_BYTES);
    }
    free_context(index);
    x->packet_crc = received_crc(*x);
    evaluate();
}

void run_exchange(u32 index) {
    RxContext *c = ctx(index);
    if (g_ex.state == EX_ACKED) {
        free_context(index);  // the previous ACK has not gone out yet
        return;
    }
    if (g_ex.state >= EX_CHECKING && g_ex.state <= EX_MERGING) {
        g_ex.state = EX_MERGING;
        if (llc_hdr_fmf(c->header) == 0) {
            merge(index);
            return;
        }
        end_exchange();
    }
    start_exchange(index);
}

// ---- the complete PDU --------------------------------------------------------------------------

void complete(u32 index) {
    RxContext *c = ctx(index);
    if (c == nullptr) {
        return;
    }
    const u32 monitoring = monitor_active();
    if (monitoring != 0 && g_monitor_ops.log_header != nullptr) {
        g_monitor_ops.log_header(c->header);
    }
    if (c->state >= CTX_EVALUATED) {
        return;
    }
    c->packet_crc = received_crc(*c);
    switch (c->format_class) {
    case CLASS_UNCONFIRMED:
    case CLASS_RESPONSE: {
        parse_aux(*c);
        c->state = CTX_CRC_TESTED;
        llc_access_notify(0, 2);
        const bool ok = packet_ok(*c);
        monitor(2, ok ? 1 : 0, 0);
        if (!ok) {
            free_context(index);
            return;
        }
        if (c->format_class == CLASS_RESPONSE) {
            const u32 n = data_length(*c) >= PACKET_CRC_OCTETS ? data_length(*c) - PACKET_CRC_OCTETS : 0;
            copy_data(*c, 0, g_scratch, n);
            u8 header[LLC_HEADER_OCTETS];
            std::memcpy(header, c->header, sizeof header);
            free_context(index);
            llc_tx_on_response(header, g_scratch, static_cast<u16>(n));
            return;
        }
        if (g_ex.state != EX_IDLE) {
            end_exchange();
        }
        c->state = CTX_ACCEPTED;
        reassemble(index, FSNF_UNFRAGMENTED);
        return;
    }
    case CLASS_CONFIRMED:
        if (monitoring != 0 || llc_monitor_callback() != nullptr) {
            const bool ok = packet_ok(*c);
            monitor(2, ok ? 1 : 0, 0);
            if (!ok) {
                free_context(index);
                return;
            }
            parse_aux(*c);
            c->state = CTX_ACCEPTED;
            reassemble(index, FSNF_UNFRAGMENTED);
            return;
        }
        c->state = CTX_EVALUATED;
        parse_aux(*c);
        c->fsnf_class = llc_fsnf_class(llc_hdr_fsnf(c->header));
        c->fsn = llc_hdr_fsnf(c->header) & 7;
        run_exchange(index);
        return;
    default:
        input_event(LLC_EVLOG_RX_FORMAT, c->format_class, 0);
        free_context(index);
        return;
    }
}

// ---- the sending side's notifications ------------------------------------------------------

void response_went_out(void) {
    llc_access_notify(0, 2);
    if (g_ex.state == EX_CHECKING) {
        end_exchange();
    } else if (g_ex.state == EX_ACKED) {
        g_ex.state = EX_IDLE;
    }
    set_paused(0);
}

void response_aborted(void) {
    // Nothing answers the peer now: it repeats the PDU, which starts a new exchange.
    if (g_ex.state == EX_CHECKING || g_ex.state == EX_ACKED) {
        end_exchange();
    }
    set_paused(0);
}

void abort_exchange(void) {
    end_exchange();
    if (g_paused != 0) {
        g_paused = 0;
    }
}

void clear_sequence_record(void) { g_ex.has_last = 0; }
void not_queued_posted(void *) { response_aborted(); }

}  // namespace

LlcRxStep llc_rx_block(const u16 *words, u32 is_header) {
    u8 o[LLC_RX_BLOCK_WORDS];
    for (u32 i = 0; i < LLC_RX_BLOCK_WORDS; ++i) {
        o[i] = static_cast<u8>(words[i]);
    }
    if (is_header != 0) {
        take_header(o);
    } else {
        take_block(o);
    }
    RxContext *c = ctx(g_in.index);
    if (c == nullptr || g_in.discard != 0) {
        return {LLC_RX_DONE, c != nullptr && confirmed(*c) ? 1u : 0u};
    }
    const u32 conf = confirmed(*c) ? 1 : 0;
    if (g_in.expected != 0) {
        --g_in.expected;
        return {g_in.expected == 0 ? LLC_RX_LAST : LLC_RX_MORE, conf};
    }
    c->closed = 1;
    g_in.discard = 1;
    msg_send_byte(TASK_CP, LLC_MSG_RX_COMPLETE, static_cast<u8>(g_in.index));
    return {LLC_RX_DONE, conf};
}

void llc_rx_on_complete(const TaskMessage *message) {
    if (message->length < 9) {
        return;
    }
    complete(reinterpret_cast<const u8 *>(message)[8]);
}

void llc_reset(void) {
    end_exchange();
    discard_partial();
    reassembly_idle();
    g_paused = 0;
    msg_send_byte(TASK_CP, LLC_MSG_ABORT, 0);
}

void llc_rx_response_not_queued(void) { msg_post_call(TASK_CP, not_queued_posted); }

void llc_rx_install(void) {
    llc_set_rx_side_ops({.response_sent = response_went_out,
                         .response_aborted = response_aborted,
                         .end_exchange = abort_exchange});
    llc_pdu_set_rx_sequence_reset(clear_sequence_record);
}

void llc_rx_set_monitor_ops(const LlcRxMonitorOps *ops) {
    g_monitor_ops = ops != nullptr ? *ops : LlcRxMonitorOps{};
}
void llc_rx_set_refusal_query(u8 (*refused)(void)) { g_refused = refused; }

const PdataResponseState *pdata_response_state(void) { return &g_resp; }
u8 pdata_rxctx_ext_flag(u16 index) {
    const RxContext *c = ctx(index);
    return c != nullptr ? c->extended : 0;
}
u32 pdata_rxctx_ext_llid(u16 index) {
    const RxContext *c = ctx(index);
    return c != nullptr && c->extended != 0 ? c->source_llid : 0;
}

LlcRxView llc_rx_view(void) {
    LlcRxView v{};
    for (RxContext *c : g_ctx) {
        v.contexts_in_use += c != nullptr ? 1 : 0;
    }
    v.exchange = g_ex.state;
    v.reassembly = g_re.state;
    v.discard = g_in.discard;
    v.expected_fsn = g_ex.expected_fsn;
    v.in_progress = g_re.in_progress;
    v.paused = g_paused;
    return v;
}

void llc_rx_reset_for_tests(void) {
    for (u32 i = 0; i < LLC_RX_CONTEXTS; ++i) {
        free_context(i);
    }
    discard_partial();
    if (g_re.encrypted != nullptr) {
        bbuf_free(g_re.encrypted);
    }
    g_re = Reassembly{};
    g_in = Intake{NONE, 0, 1};
    g_ex = Exchange{EX_IDLE, NONE, 0, 0, 0, 0, 0};
    g_resp = PdataResponseState{};
    g_paused = 0;
    g_monitor_ops = LlcRxMonitorOps{};
    g_refused = nullptr;
}
