// sim/air/air_encode.cpp
#include "sim/air/air_encode.h"

#include <algorithm>
#include <cstdio>

#include "platform/byteorder.h"

namespace sim::air {

namespace {

AirBlock block(u16 block_class, std::span<const u8> octets) {
    AirBlock b{block_class, static_cast<u8>(std::min<size_t>(octets.size(), AIR_BLOCK_OCTETS)), {}};
    std::copy_n(octets.begin(), b.length, b.octets.begin());
    return b;
}

void put24(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 16);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v);
}

u32 get24(const u8 *p) { return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]; }

// Hexadecimal text without the C library's formatting: the air describes every unit it sends
// (a control channel's TSBKs, tens a second).
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string hex(std::span<const u8> octets) {
    std::string s;
    s.reserve(2 * octets.size());
    for (u8 o : octets) {
        s += kHexDigits[o >> 4];
        s += kHexDigits[o & 0xF];
    }
    return s;
}

// v in upper-case hexadecimal with at least `digits` digits, as "%0<digits>X" prints it.
void append_hex(std::string &s, u32 v, u32 digits) {
    u32 n = 1;
    while (n < 8 && (v >> (4 * n)) != 0) {
        ++n;
    }
    for (u32 i = n < digits ? digits : n; i > 0; --i) {
        s += kHexDigits[(v >> (4 * (i - 1))) & 0xF];
    }
}

// The data octets of a packet padded with 0 to fill `blocks` blocks of `size` octets, the packet
// CRC in the last 4.
std::vector<u8> packet_data(std::span<const u8> data, u32 size, u32 *blocks, u32 *pad) {
    *blocks = std::max<u32>(1, static_cast<u32>((data.size() + 4 + size - 1) / size));
    *pad = *blocks * size - static_cast<u32>(data.size()) - 4;
    std::vector<u8> out(data.begin(), data.end());
    out.resize(*blocks * size - 4, 0);
    const u32 crc = air_crc32(out);
    out.resize(out.size() + 4);
    be32_put(&out[out.size() - 4], crc);
    return out;
}

}  // namespace

u16 air_crc16(std::span<const u8> octets) {
    u16 reg = 0;
    for (u8 o : octets) {
        reg = static_cast<u16>(reg ^ (o << 8));
        for (int i = 0; i < 8; ++i) {
            reg = static_cast<u16>((reg & 0x8000) != 0 ? (reg << 1) ^ 0x1021 : reg << 1);
        }
    }
    return static_cast<u16>(~reg);
}

u32 air_crc32(std::span<const u8> octets) {
    u32 reg = 0;
    for (u8 o : octets) {
        reg ^= u32{o} << 24;
        for (int i = 0; i < 8; ++i) {
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    }
    return ~reg;
}

u16 air_crc9(std::span<const u8> octets) {
    u16 reg = 0;
    for (u8 o : octets) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = (((reg >> 8) ^ (o >> bit)) & 1) != 0;
            reg = static_cast<u16>((reg << 1) & 0x1FF);
            if (feedback) {
                reg ^= 0x059;
            }
        }
    }
    return static_cast<u16>(~reg & 0x1FF);
}

u64 air_tsdu_ns(u32 tsbks) {
    const u32 n = std::clamp<u32>(tsbks, 1, 3);
    return AIR_TSDU1_NS + (n - 1) * (AIR_TSDU3_NS - AIR_TSDU1_NS) / 2;
}

// ---- voice ------------------------------------------------------------------------------------

AirLc air_lc_group(u16 talkgroup, u32 source, u8 service_options, bool extension, u8 mfid) {
    AirLc lc{};
    lc[0] = 0x00;
    lc[1] = mfid;
    lc[2] = service_options;
    lc[3] = extension ? 1 : 0;
    be16_put(&lc[4], talkgroup);
    put24(&lc[6], source);
    return lc;
}

AirLc air_lc_unit(u32 target, u32 source, u8 service_options) {
    AirLc lc{};
    lc[0] = 0x03;
    lc[2] = service_options;
    put24(&lc[3], target);
    put24(&lc[6], source);
    return lc;
}

AirLc air_lc_source_extension(u32 wacn, u16 system, u32 unit) {
    AirLc lc{};
    lc[0] = 0x49;
    be32_put(&lc[2], (wacn & 0xFFFFF) << 12 | (system & 0xFFFu));
    put24(&lc[6], unit);
    return lc;
}

AirLc air_lc_call_termination(u32 unit) {
    AirLc lc{};
    lc[0] = 0x0F;
    put24(&lc[6], unit);
    return lc;
}

AirLc air_lc(u8 octet0, u8 mfid, std::span<const u8, 7> args) {
    AirLc lc{};
    lc[0] = octet0;
    lc[1] = mfid;
    std::copy(args.begin(), args.end(), lc.begin() + 2);
    return lc;
}

AirUnit air_hdu(u16 nac, const AirVoiceHeader &h) {
    u8 o[15];
    std::copy(h.mi.begin(), h.mi.end(), o);
    o[9] = h.mfid;
    o[10] = h.algid;
    be16_put(&o[11], h.key_id);
    be16_put(&o[13], h.talkgroup);
    return {nac, DSP_DUID_HDU, AIR_HDU_NS, {block(AIR_CLASS_HDU, o)}};
}

AirUnit air_ldu1(u16 nac, const AirLc &lc, u16 lsd) {
    u8 o[11];
    std::copy(lc.begin(), lc.end(), o);
    be16_put(&o[9], lsd);
    return {nac, DSP_DUID_LDU1, AIR_LDU_NS, {block(AIR_CLASS_LDU1, o)}};
}

AirUnit air_ldu2(u16 nac, const AirMi &mi, u8 algid, u16 key_id, u16 lsd) {
    u8 o[14];
    std::copy(mi.begin(), mi.end(), o);
    o[9] = algid;
    be16_put(&o[10], key_id);
    be16_put(&o[12], lsd);
    return {nac, DSP_DUID_LDU2, AIR_LDU_NS, {block(AIR_CLASS_LDU2, o)}};
}

AirUnit air_tdu(u16 nac) { return {nac, DSP_DUID_TDU, AIR_TDU_NS, {}}; }

AirUnit air_tdulc(u16 nac, const AirLc &lc) {
    u8 o[11] = {};
    std::copy(lc.begin(), lc.end(), o);
    return {nac, DSP_DUID_TDULC, AIR_TDULC_NS, {block(AIR_CLASS_TDULC, o)}};
}

// ---- trunking signalling ----------------------------------------------------------------------

AirTsbk air_tsbk(u8 opcode, u8 mfid, std::span<const u8, 8> args, bool last, bool protect) {
    AirTsbk t{};
    t[0] = static_cast<u8>((last ? 0x80 : 0) | (protect ? 0x40 : 0) | (opcode & 0x3F));
    t[1] = mfid;
    std::copy(args.begin(), args.end(), t.begin() + 2);
    be16_put(&t[10], air_crc16(std::span<const u8>(t.data(), 10)));
    return t;
}

AirUnit air_tsdu(u16 nac, std::span<const AirTsbk> tsbks) {
    AirUnit u{nac, DSP_DUID_TSDU, air_tsdu_ns(static_cast<u32>(tsbks.size())), {}};
    const size_t n = std::min<size_t>(tsbks.size(), 3);
    for (size_t i = 0; i < n; ++i) {
        AirTsbk t = tsbks[i];
        t[0] = static_cast<u8>((t[0] & 0x7F) | (i + 1 == n ? 0x80 : 0));
        be16_put(&t[10], air_crc16(std::span<const u8>(t.data(), 10)));
        u.blocks.push_back(block(AIR_CLASS_TSBK, t));
    }
    return u;
}

// ---- packet data ------------------------------------------------------------------------------

std::array<u8, 12> air_data_header(const AirDataHeader &h, u8 blocks, u8 pad) {
    std::array<u8, 12> o{};
    o[0] = static_cast<u8>((h.confirmed ? 0x40 : 0) | (h.outbound ? 0x20 : 0) |
                           (h.confirmed ? AIR_FORMAT_CONFIRMED : AIR_FORMAT_UNCONFIRMED));
    o[1] = static_cast<u8>(0xC0 | ((h.source != 0 ? AIR_SAP_EXTENDED : h.sap) & 0x3F));
    o[2] = h.mfid;
    put24(&o[3], h.llid);
    o[6] = static_cast<u8>(0x80 | (blocks & 0x7F));
    o[7] = static_cast<u8>(pad & 0x1F);
    o[8] = h.confirmed ? static_cast<u8>((h.syn ? 0x80 : 0) | (h.ns & 7) << 4 | (h.fsnf & 0xF)) : 0;
    o[9] = static_cast<u8>(h.offset & 0x3F);
    be16_put(&o[10], air_crc16(std::span<const u8>(o.data(), 10)));
    return o;
}

AirUnit air_pdu(u16 nac, const AirDataHeader &h, std::span<const u8> user_data) {
    const u32 size = h.confirmed ? 16 : 12;
    std::vector<u8> addressed;
    if (h.source != 0) {
        if (h.confirmed) {
            addressed.resize(4);
            put24(&addressed[0], h.source);
            addressed[3] = static_cast<u8>(0xC0 | (h.sap & 0x3F));
        } else {
            addressed.resize(12);
            addressed[0] = AIR_FORMAT_UNCONFIRMED;
            addressed[1] = static_cast<u8>(0xC0 | (h.sap & 0x3F));
            addressed[2] = h.mfid;
            put24(&addressed[3], h.source);
            be16_put(&addressed[10], air_crc16(std::span<const u8>(addressed.data(), 10)));
        }
    }
    addressed.insert(addressed.end(), user_data.begin(), user_data.end());
    const std::span<const u8> data(addressed);
    u32 blocks = 0;
    u32 pad = 0;
    const std::vector<u8> body = packet_data(data, size, &blocks, &pad);
    AirUnit u{nac, DSP_DUID_PDU, (1 + blocks) * AIR_PDU_BLOCK_NS, {}};
    u.blocks.push_back(block(AIR_CLASS_DATA_HEADER, air_data_header(h, static_cast<u8>(blocks),
                                                                    static_cast<u8>(pad))));
    for (u32 i = 0; i < blocks; ++i) {
        const u8 *d = &body[i * size];
        if (!h.confirmed) {
            u.blocks.push_back(block(AIR_CLASS_UNCONFIRMED, std::span<const u8>(d, 12)));
            continue;
        }
        u8 checked[17];
        checked[0] = static_cast<u8>(i & 0x7F);
        std::copy_n(d, 16, checked + 1);
        const u16 crc = air_crc9(checked);
        u8 o[18];
        o[0] = static_cast<u8>((i & 0x7F) << 1 | (crc >> 8 & 1));
        o[1] = static_cast<u8>(crc);
        std::copy_n(d, 16, o + 2);
        u.blocks.push_back(block(AIR_CLASS_CONFIRMED, o));
    }
    return u;
}

AirUnit air_mbt(u16 nac, const AirMbt &p) {
    u32 blocks = 0;
    u32 pad = 0;
    const std::vector<u8> body = packet_data(p.data, 12, &blocks, &pad);
    std::array<u8, 12> hdr{};
    hdr[0] = static_cast<u8>((p.outbound ? 0x20 : 0) | AIR_FORMAT_MBT);
    hdr[1] = static_cast<u8>(0xC0 | (p.sap & 0x3F));
    hdr[2] = p.mfid;
    std::copy(p.o3.begin(), p.o3.end(), hdr.begin() + 3);
    hdr[6] = static_cast<u8>(0x80 | (blocks & 0x7F));
    hdr[7] = static_cast<u8>(p.opcode & 0x3F);
    std::copy(p.o8.begin(), p.o8.end(), hdr.begin() + 8);
    be16_put(&hdr[10], air_crc16(std::span<const u8>(hdr.data(), 10)));
    AirUnit u{nac, DSP_DUID_PDU, (1 + blocks) * AIR_PDU_BLOCK_NS, {}};
    u.blocks.push_back(block(AIR_CLASS_DATA_HEADER, hdr));
    for (u32 i = 0; i < blocks; ++i) {
        u.blocks.push_back(block(AIR_CLASS_UNCONFIRMED, std::span<const u8>(&body[i * 12], 12)));
    }
    return u;
}

// ---- reading back -----------------------------------------------------------------------------

namespace {

std::string describe_lc(std::span<const u8> lc) {
    char b[96];
    const u8 lco = lc[0] & 0x3F;
    const u8 mfid = (lc[0] & 0x40) != 0 ? 0 : lc[1];
    const char *prot = (lc[0] & 0x80) != 0 ? " protected" : "";
    if (mfid == 0 && lco == 0) {
        std::snprintf(b, sizeof b, "LC group tg=%u src=%u opts=%02X ext=%u%s",
                      be16_get(&lc[4]), get24(&lc[6]), lc[2], lc[3] & 1, prot);
    } else if (mfid == 0 && lco == 3) {
        std::snprintf(b, sizeof b, "LC unit tgt=%u src=%u opts=%02X%s", get24(&lc[3]),
                      get24(&lc[6]), lc[2], prot);
    } else if (mfid == 0 && lco == 9) {
        const u32 w = be32_get(&lc[2]);
        std::snprintf(b, sizeof b, "LC source extension wacn=%05X sys=%03X unit=%u", w >> 12,
                      w & 0xFFF, get24(&lc[6]));
    } else if (mfid == 0 && lco == 15) {
        std::snprintf(b, sizeof b, "LC call termination unit=%u", get24(&lc[6]));
    } else {
        std::snprintf(b, sizeof b, "LC lco=%u mfid=%02X %s%s", lco, mfid,
                      hex(lc.subspan(2, 7)).c_str(), prot);
    }
    return b;
}

std::string describe_header(std::span<const u8> o) {
    char b[128];
    const bool crc_ok = be16_get(&o[10]) == air_crc16(o.first(10));
    const u8 format = o[0] & 0x1F;
    if (format == AIR_FORMAT_MBT) {
        std::snprintf(b, sizeof b, "PDU header MBT op=%02X mfid=%02X sap=%02X blocks=%u crc %s",
                      o[7] & 0x3F, o[2], o[1] & 0x3F, o[6] & 0x7F, crc_ok ? "ok" : "bad");
    } else {
        std::snprintf(b, sizeof b,
                      "PDU header fmt=%02X an=%u io=%u sap=%02X mfid=%02X llid=%u blocks=%u "
                      "pad=%u crc %s",
                      format, o[0] >> 6 & 1, o[0] >> 5 & 1, o[1] & 0x3F, o[2], get24(&o[3]),
                      o[6] & 0x7F, o[7] & 0x1F, crc_ok ? "ok" : "bad");
    }
    return b;
}

}  // namespace

std::string air_describe(u16 nac, u16 duid, std::span<const u8> o) {
    char b[160];
    const auto mi = [&](size_t at) { return hex(o.subspan(at, 9)); };
    switch (duid) {
    case DSP_DUID_HDU:
        if (o.size() < 15) {
            break;
        }
        std::snprintf(b, sizeof b, "HDU nac=%03X mi=%s mfid=%02X algid=%02X kid=%04X tg=%u", nac,
                      mi(0).c_str(), o[9], o[10], be16_get(&o[11]), be16_get(&o[13]));
        return b;
    case DSP_DUID_LDU1:
        if (o.size() < 11) {
            break;
        }
        std::snprintf(b, sizeof b, "LDU1 nac=%03X %s lsd=%04X", nac, describe_lc(o.first(9)).c_str(),
                      be16_get(&o[9]));
        return b;
    case DSP_DUID_LDU2:
        if (o.size() < 14) {
            break;
        }
        std::snprintf(b, sizeof b, "LDU2 nac=%03X mi=%s algid=%02X kid=%04X lsd=%04X", nac,
                      mi(0).c_str(), o[9], be16_get(&o[10]), be16_get(&o[12]));
        return b;
    case DSP_DUID_TDU:
        std::snprintf(b, sizeof b, "TDU nac=%03X", nac);
        return b;
    case DSP_DUID_TDULC:
        if (o.size() < 9) {
            break;
        }
        std::snprintf(b, sizeof b, "TDULC nac=%03X %s", nac, describe_lc(o.first(9)).c_str());
        return b;
    case DSP_DUID_TSDU:
        if (o.size() < 12) {
            break;
        }
    {
        // "TSBK nac=%03X lb=%u p=%u op=%02X mfid=%02X args=%s crc %s", appended piece by piece.
        std::string t = "TSBK nac=";
        t.reserve(80);
        append_hex(t, nac, 3);
        t += " lb=";
        t += static_cast<char>('0' + (o[0] >> 7));
        t += " p=";
        t += static_cast<char>('0' + (o[0] >> 6 & 1));
        t += " op=";
        append_hex(t, o[0] & 0x3Fu, 2);
        t += " mfid=";
        append_hex(t, o[1], 2);
        t += " args=";
        t += hex(o.subspan(2, 8));
        t += be16_get(&o[10]) == air_crc16(o.first(10)) ? " crc ok" : " crc bad";
        return t;
    }
    case DSP_DUID_PDU:
        // A 12-octet piece is a header when its CRC holds, else an unconfirmed block.
        if (o.size() == 12 && be16_get(&o[10]) == air_crc16(o.first(10))) {
            std::snprintf(b, sizeof b, "nac=%03X ", nac);
            return b + describe_header(o);
        }
        if (o.size() >= 18) {
            u8 checked[17];
            checked[0] = o[0] >> 1;
            std::copy_n(o.begin() + 2, 16, checked + 1);
            const u16 crc = static_cast<u16>((o[0] & 1) << 8 | o[1]);
            std::snprintf(b, sizeof b, "PDU confirmed block dbsn=%u crc9 %s data=%s", o[0] >> 1,
                          crc == air_crc9(checked) ? "ok" : "bad", hex(o.subspan(2, 16)).c_str());
            return b;
        }
        return "PDU block " + hex(o);
    default:
        break;
    }
    std::snprintf(b, sizeof b, "duid=%u nac=%03X %s", duid, nac, hex(o).c_str());
    return b;
}

// ---- packets gathered from their pieces -------------------------------------------------------

bool air_packet_start(std::span<const u8> header, AirPacket *packet) {
    if (header.size() != 12 || be16_get(&header[10]) != air_crc16(header.first(10))) {
        return false;
    }
    *packet = AirPacket{};
    std::copy(header.begin(), header.end(), packet->header.begin());
    packet->expected = header[6] & 0x7Fu;
    return true;
}

void air_packet_add(AirPacket *packet, std::span<const u8> block) {
    const size_t size = packet->confirmed() ? 18 : 12;
    std::vector<u8> b(block.begin(), block.end());
    b.resize(size, 0);
    packet->blocks.insert(packet->blocks.end(), b.begin(), b.end());
    ++packet->received;
}

std::vector<u8> air_packet_data(const AirPacket &packet) {
    const bool conf = packet.confirmed();
    const size_t size = conf ? 18 : 12;
    std::vector<u8> data;
    for (size_t at = 0; at + size <= packet.blocks.size(); at += size) {
        const u8 *b = &packet.blocks[at];
        if (conf) {
            data.insert(data.end(), b + 2, b + 18);
        } else {
            data.insert(data.end(), b, b + 12);
        }
    }
    return data;
}

std::string air_describe_packet(const AirPacket &p) {
    const std::span<const u8> h(p.header);
    const bool hdr_ok = be16_get(&h[10]) == air_crc16(h.first(10));
    const std::vector<u8> data = air_packet_data(p);
    const u32 pad = h[7] & 0x1Fu;
    std::string crc = "none";
    std::string user;
    if (data.size() >= 4) {
        const u32 crc32 = be32_get(&data[data.size() - 4]);
        crc = crc32 == air_crc32(std::span<const u8>(data.data(), data.size() - 4)) ? "ok" : "bad";
        const size_t n = data.size() - 4 >= pad ? data.size() - 4 - pad : 0;
        user = hex(std::span<const u8>(data.data(), n));
    }
    std::string crc9;
    if (p.confirmed()) {
        bool ok = true;
        for (size_t at = 0; at + 18 <= p.blocks.size(); at += 18) {
            const u8 *b = &p.blocks[at];
            u8 checked[17];
            checked[0] = b[0] >> 1;
            std::copy_n(b + 2, 16, checked + 1);
            ok = ok && ((b[0] & 1) << 8 | b[1]) == air_crc9(checked);
        }
        crc9 = ok ? " crc9 ok" : " crc9 bad";
    }
    // Encrypted user data (SAP 1) opens with its encryption header: MI (9 octets), algorithm id,
    // key id, the SAP of the clear data.
    std::string enc;
    if ((h[1] & 0x3Fu) == 1 && user.size() >= 2 * 13) {
        const u8 *e = data.data();
        char eb[48];
        std::snprintf(eb, sizeof eb, " algid=%02X kid=%04X csap=%02X", e[9], be16_get(&e[10]),
                      e[12] & 0x3Fu);
        enc = " enc mi=" + hex(std::span<const u8>(e, 9)) + eb;
    }
    char b[160];
    std::snprintf(b, sizeof b,
                  "PDU packet fmt=%02X an=%u io=%u sap=%02X mfid=%02X llid=%u blocks=%u pad=%u hdr "
                  "crc %s packet crc32 %s%s",
                  h[0] & 0x1F, h[0] >> 6 & 1, h[0] >> 5 & 1, h[1] & 0x3F, h[2], get24(&h[3]),
                  p.received, pad, hdr_ok ? "ok" : "bad", crc.c_str(), crc9.c_str());
    return b + enc + " data=" + user + " hdr=" + hex(h) + " raw=" + hex(data);
}

}  // namespace sim::air
