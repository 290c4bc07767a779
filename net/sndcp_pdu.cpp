// net/sndcp_pdu.cpp: SNDCP PDU builders, parsers and value tables.
#include "net/sndcp_pdu.h"

#include <array>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

void put32(u8 *at, u32 v) {
    at[0] = static_cast<u8>(v >> 24);
    at[1] = static_cast<u8>(v >> 16);
    at[2] = static_cast<u8>(v >> 8);
    at[3] = static_cast<u8>(v);
}
u32 get32(const u8 *at) { return u32{at[0]} << 24 | u32{at[1]} << 16 | u32{at[2]} << 8 | at[3]; }

constexpr std::array<u16, 5> kMtuOctets{0, 296, 510, 1020, 1500};
constexpr u32 kS = 1000;
constexpr std::array<u32, 15> kReadyMs{0,       1 * kS,  2 * kS,   4 * kS,   6 * kS,
                                       8 * kS,  10 * kS, 15 * kS,  20 * kS,  25 * kS,
                                       30 * kS, 60 * kS, 120 * kS, 180 * kS, 300 * kS};
constexpr std::array<u32, 15> kStandbyMs{
    0,         10 * kS,    30 * kS,    60 * kS,    300 * kS,   600 * kS,    1800 * kS,  3600 * kS,
    7200 * kS, 14400 * kS, 28800 * kS, 43200 * kS, 86400 * kS, 172800 * kS, 259200 * kS};

u32 code_ms(const std::array<u32, 15> &table, u32 code, bool *valid) {
    const bool ok = code >= 1 && code <= 15;
    if (valid != nullptr) {
        *valid = ok;
    }
    return ok && code < table.size() ? table[code] : SNDCP_TIMER_INDEFINITE;
}

// Value names: a dense table per field (null: no name), values beyond it have none.
constexpr const char *kNat[] = {
    "IPV4_STATIC", "IPV4_DYNAMIC", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,       nullptr,        nullptr, nullptr, nullptr, nullptr, nullptr, "NO_ADDRESS"};
constexpr const char *kDsut[] = {"TRK_DATA_ONLY",         "ALT_TRK_VOICE_AND_DATA",
                                 "CNV_DATA_ONLY",         "ALT_CNV_VOICE_AND_DATA",
                                 "TRK_AND_CNV_DATA_ONLY", "ALT_TRK_AND_CNV_VOICE_AND_DATA"};
constexpr const char *kUdpc[] = {"None"};
constexpr const char *kMtu[] = {"RESERVED", "296", "510", "1020", "1500"};
constexpr const char *kMdpco[] = {"Unknown/NotScanning",
                                  "Internal/NotScanning",
                                  "SLIP/NotScanning",
                                  "PPP/NotScanning",
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  "Unknown/Scanning",
                                  "Internal/Scanning",
                                  "SLIP/Scanning",
                                  "PPP/Scanning"};
constexpr const char *kPcomp[] = {"NO_IP_COMP", "RFC1144_COMP_IP", "RFC1144_NON_COMP_IP"};
constexpr const char *kDcomp[] = {"NO_DATA_COMP"};
constexpr const char *kReady[] = {"RESERVED", "1sec",    "2secs",   "4secs",     "6secs",  "8secs",
                                  "10secs",   "15secs",  "20secs",  "25secs",    "30secs", "60secs",
                                  "120secs",  "180secs", "300secs", "INDEFINITE"};
constexpr const char *kStandby[] = {"RESERVED", "10secs", "30secs", "1min",      "5mins", "10mins",
                                    "30mins",   "1hr",    "2hrs",   "4hrs",      "8hrs",  "12hrs",
                                    "24hrs",    "48hrs",  "72hrs",  "INDEFINITE"};
constexpr const char *kDeactType[] = {"AllContexts", "ThisContext"};
constexpr const char *kReason[] = {"ANY_REJECTION_REASON",
                                   "MRC_NOT_PROVISIONED_FOR_TDS",
                                   "MRC_DSUT_NOT_SUPPORTED",
                                   "MAX_NUMBER_OF_CONTEXTS_EXCEEDED",
                                   "SNDCP_VERSION_NOT_SUPPORTED",
                                   "TDS_NOT_SUPPORTED_BY_FNE",
                                   "TDS_NOT_SUPPORTED_BY_SYSTEM",
                                   "IPV4_STATIC_ADDRESS_NOT_CORRECT",
                                   "IPV4_STATIC_ADDRESS_NOT_ALLOWED",
                                   "IPV4_STATIC_ADDRESS_IN_USE",
                                   "IPV4_NOT_SUPPORTED",
                                   "IPV4_DYNAMIC_ADDRESS_POOL_EMPTY",
                                   "IPV4_DYNAMIC_ADDRESS_NOT_SUPPORTED"};

template <size_t N>
const char *pick(const char *const (&table)[N], u32 value) {
    return value < N ? table[value] : nullptr;
}

}  // namespace

ByteBuffer *sndcp_build_activation_request(const SndcpActivationRequest *r) {
    if (r->version != 1 && r->version != 2) {
        fatal(0, r->version, SYS_HERE());
    }
    // A length whose octets are not given goes out as 0: the PDU never announces octets it
    // does not carry.
    const u8 apn_len = r->apn != nullptr ? r->apn_len : 0;
    const u8 pco_len = r->pco != nullptr ? r->pco_len : 0;
    const u32 length =
        r->version == 1 ? SNDCP_ACTIVATION_REQ_V1_OCTETS : u32{apn_len} + pco_len + 12;
    u8 *o = static_cast<u8 *>(mem_alloc(length));
    std::memset(o, 0, length);
    o[0] = static_cast<u8>(SNDCP_PDU_ACTIVATION << 4 | (r->version & 0x0F));
    o[1] = static_cast<u8>((r->nsapi & 0x0F) << 4 | (r->nat & 0x0F));
    put32(o + 2, r->nat == SNDCP_NAT_IPV4_STATIC ? r->ip_addr : 0);
    o[6] = static_cast<u8>((r->dsut & 0x0F) << 4 | (r->udpc & 0x0F));
    o[7] = static_cast<u8>(r->iphc);
    o[8] = static_cast<u8>((r->tcpss & 0x0F) << 4 | (r->udpss & 0x0F));
    o[9] = static_cast<u8>(r->mdpco);
    if (r->version == 2) {
        o[10] = apn_len;
        if (apn_len != 0) {
            std::memcpy(o + 11, r->apn, apn_len);
        }
        o[11 + apn_len] = pco_len;
        if (pco_len != 0) {
            std::memcpy(o + 12 + apn_len, r->pco, pco_len);
        }
    }
    return bbuf_create_full(o, static_cast<u16>(length), BBUF_OWNED);
}

ByteBuffer *sndcp_build_deactivation_request(const SndcpDeactivation *r) {
    u8 *o = static_cast<u8 *>(mem_alloc(2));
    o[0] = static_cast<u8>(SNDCP_PDU_DEACTIVATION << 4 | (r->nsapi & 0x0F));
    o[1] = static_cast<u8>(r->type);
    return bbuf_create_full(o, 2, BBUF_OWNED);
}

int sndcp_add_data_header(const SndcpDataHeader *h, ByteBuffer *datagram) {
    const bool unconfirmed = h->delivery == SNDCP_DELIVERY_UNCONFIRMED;
    u8 *o = static_cast<u8 *>(mem_alloc(SNDCP_DATA_HEADER_OCTETS));
    o[0] =
        static_cast<u8>((unconfirmed ? SNDCP_PDU_UDATA : SNDCP_PDU_CDATA) << 4 | (h->nsapi & 0x0F));
    o[1] = static_cast<u8>((unconfirmed ? 0 : (h->pcomp & 0x0F) << 4) | (h->dcomp & 0x0F));
    if (bbuf_prepend(datagram, o, SNDCP_DATA_HEADER_OCTETS, BBUF_OWNED) == 0) {
        mem_free(o);
        return 0;
    }
    return 1;
}

void sndcp_strip_data_header(ByteBuffer *datagram) {
    bbuf_drop_front(datagram, SNDCP_DATA_HEADER_OCTETS);
}

u32 sndcp_pdu_type(const u8 *octets, u32 len) {
    return len == 0 ? SNDCP_PDU_TYPES : u32{octets[0]} >> 4;
}

namespace {
u32 type_check(const u8 *o, u32 len, u32 type, u32 min_len) {
    if (len == 0 || (u32{o[0]} >> 4) != type) {
        return SNDCP_PARSE_TYPE;
    }
    return len < min_len ? SNDCP_PARSE_SHORT : SNDCP_PARSE_OK;
}
}  // namespace

u32 sndcp_parse_accept(const u8 *o, u32 len, SndcpActivationAccept *out) {
    *out = SndcpActivationAccept{};
    const u32 r = type_check(o, len, SNDCP_PDU_ACTIVATION, SNDCP_ACCEPT_FIXED_OCTETS);
    if (r != SNDCP_PARSE_OK) {
        return r;
    }
    out->nsapi = o[0] & 0x0F;
    out->pdupm = o[1] >> 4;
    out->ready_code = o[1] & 0x0F;
    out->standby_code = o[2] >> 4;
    out->nat = o[2] & 0x0F;
    out->ip_addr = get32(o + 3);
    out->iphc = o[7];
    out->tcpss = static_cast<u8>(o[8] >> 4);
    out->udpss = static_cast<u8>(o[8] & 0x0F);
    out->mtu_code = o[9] >> 4;
    out->udpc = o[9] & 0x0F;
    out->mdpco = o[10];
    out->dac = static_cast<u16>(o[11] << 8 | o[12]);
    u32 at = SNDCP_ACCEPT_FIXED_OCTETS;
    if (at < len) {
        const u8 apn_len = o[at++];
        if (len - at < apn_len) {
            return SNDCP_PARSE_SHORT;
        }
        out->apn_len = apn_len;
        out->apn = apn_len != 0 ? o + at : nullptr;
        at += apn_len;
    }
    if (at < len) {
        const u8 pco_len = o[at++];
        if (len - at < pco_len) {
            return SNDCP_PARSE_SHORT;
        }
        out->pco_len = pco_len;
        out->pco = pco_len != 0 ? o + at : nullptr;
    }
    return SNDCP_PARSE_OK;
}

u32 sndcp_parse_activation_cmd(const u8 *o, u32 len, SndcpActivationCmd *out) {
    *out = SndcpActivationCmd{};
    const u32 r = type_check(o, len, SNDCP_PDU_ACTIVATION_CMD, 3);
    if (r != SNDCP_PARSE_OK) {
        return r;
    }
    const u8 apn_len = o[2];
    if (len - 3 < u32{apn_len} + 4) {
        return SNDCP_PARSE_SHORT;
    }
    out->version = o[0] & 0x0F;
    out->nsapi = o[1] >> 4;
    out->nat = o[1] & 0x0F;
    out->apn_len = apn_len;
    out->apn = apn_len != 0 ? o + 3 : nullptr;
    out->ip_addr = get32(o + 3 + apn_len);
    return SNDCP_PARSE_OK;
}

u32 sndcp_parse_deactivation(const u8 *o, u32 len, SndcpDeactivation *out) {
    *out = SndcpDeactivation{};
    const u32 r = type_check(o, len, SNDCP_PDU_DEACTIVATION, 2);
    if (r == SNDCP_PARSE_OK) {
        out->nsapi = o[0] & 0x0F;
        out->type = o[1];
    }
    return r;
}

u32 sndcp_parse_reject(const u8 *o, u32 len, SndcpReject *out) {
    *out = SndcpReject{};
    const u32 r = type_check(o, len, SNDCP_PDU_REJECT, 2);
    if (r == SNDCP_PARSE_OK) {
        out->nsapi = o[0] & 0x0F;
        out->reason = o[1];
    }
    return r;
}

u32 sndcp_parse_data_header(const u8 *o, u32 len, SndcpDataHeader *out) {
    *out = SndcpDataHeader{};
    const u32 type = sndcp_pdu_type(o, len);
    if (type != SNDCP_PDU_UDATA && type != SNDCP_PDU_CDATA) {
        return SNDCP_PARSE_TYPE;
    }
    if (len < SNDCP_DATA_HEADER_OCTETS) {
        return SNDCP_PARSE_SHORT;
    }
    out->delivery = type == SNDCP_PDU_UDATA ? SNDCP_DELIVERY_UNCONFIRMED : SNDCP_DELIVERY_CONFIRMED;
    out->nsapi = o[0] & 0x0F;
    out->pcomp = o[1] >> 4;
    out->dcomp = o[1] & 0x0F;
    return SNDCP_PARSE_OK;
}

u32 sndcp_accept_faults(const SndcpActivationAccept *a) {
    u32 faults = 0;
    if (a->iphc != 0 && (a->iphc & 1) == 0) {
        faults |= SNDCP_ACCEPT_BAD_IPHC;
    }
    if (a->udpc != 0) {
        faults |= SNDCP_ACCEPT_BAD_UDPC;
    }
    if (a->mtu_code == 0 || a->mtu_code >= kMtuOctets.size()) {
        faults |= SNDCP_ACCEPT_BAD_MTU;
    }
    return faults;
}

SndcpAcceptedParams sndcp_accept_params(const SndcpActivationAccept *a) {
    SndcpAcceptedParams p{};
    p.nat = a->nat;
    p.ip_addr = a->ip_addr;
    p.mtu_octets = sndcp_mtu_octets(a->mtu_code);
    p.header_compression = a->iphc & 1;
    p.data_compression = 0;
    p.pdupm = a->pdupm;
    return p;
}

u16 sndcp_mtu_octets(u32 code) {
    if (code == 0 || code >= kMtuOctets.size()) {
        evlog_record_input(SNDCP_EVLOG_MTU_CODE, SYS_HERE(), code, 0);
        return 0;
    }
    return kMtuOctets[code];
}

u32 sndcp_ready_code_ms(u32 code, bool *valid) { return code_ms(kReadyMs, code, valid); }
u32 sndcp_standby_code_ms(u32 code, bool *valid) { return code_ms(kStandbyMs, code, valid); }

const char *sndcp_value_name(SndcpField field, u32 value) {
    switch (field) {
    case SndcpField::NAT:
        return pick(kNat, value);
    case SndcpField::DSUT:
        return pick(kDsut, value);
    case SndcpField::IPHC:
        return value == 0 ? "None" : (value & 1) != 0 ? "RFC1144" : nullptr;
    case SndcpField::UDPC:
        return pick(kUdpc, value);
    case SndcpField::MTU:
        return pick(kMtu, value);
    case SndcpField::MDPCO:
        return pick(kMdpco, value);
    case SndcpField::PCOMP:
        return pick(kPcomp, value);
    case SndcpField::DCOMP:
        return pick(kDcomp, value);
    case SndcpField::READY:
        return pick(kReady, value);
    case SndcpField::STANDBY:
        return pick(kStandby, value);
    case SndcpField::DEACT_TYPE:
        return pick(kDeactType, value);
    case SndcpField::REJECT_REASON:
        return pick(kReason, value);
    case SndcpField::COUNT:
        break;
    }
    return nullptr;
}
