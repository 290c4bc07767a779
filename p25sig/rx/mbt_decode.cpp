// p25sig/rx/mbt_decode.cpp: trunking control packets that arrived as a data header and data
// blocks (the extended, multi-block form of the trunking messages). Octet and bit positions
// count from the first octet of the data header; the packet's last four octets are its CRC-32.
#include <cstring>

#include "BaseLibrary/crc.h"
#include "callctl/cp_chanstate.h"
#include "hooks/evlog.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/rx/tsbk_fields.h"
#include "p25sig/trunking/trunk_link.h"

namespace {

using namespace p25fields;

constexpr u32 HEADER = 12;
constexpr u8 FORMAT_TRUNKING = 0x17;

u32 wacn_split(const u8 *o, u32 high_bit, u32 high_width, u32 low_bit, u32 low_width) {
    return field(o, high_bit, high_width) << low_width | field(o, low_bit, low_width);
}
u32 wacn_64_96(const u8 *o) { return wacn_split(o, 64, 16, 96, 4); }
u32 wacn_72_208(const u8 *o) { return wacn_split(o, 72, 8, 208, 12); }

P25Address addr(u32 unit, u32 system, u32 wacn) { return {unit, static_cast<u16>(system), wacn}; }

// An explicit address whose three parts are all 0 stands for unit with the site's identity.
void site_if_zero(P25Address &a, u32 unit) {
    if (a.unit_id == 0 && a.system_id == 0 && a.wacn == 0) {
        a = site_filled(unit);
    }
}

// The octets each key's fields reach: a shorter packet is dropped, not read past its end (nor is
// it read past its end to tell: count is what was collected).
u32 octets_needed(u32 key, u32 blocks, const u8 *o, u32 count) {
    switch (key) {
    case 0x00: return 20;
    case 0x9002: return 18;
    case 0x04: case 0x06: return 32;
    case 0x05: return 20;
    case 0x08: case 0x09: return 18;
    case 0x18: case 0x1A: case 0x1C: case 0x1F: return blocks == 1 ? 19 : 32;
    case 0x1D: return 32;
    case 0x1E: return blocks == 1 ? 20 : (count > 137 / 8 && bit(o, 137) != 0 ? 38 : 32);
    case 0x20: return 32;
    case 0x24: return 19;
    case 0x28: return 21;
    case 0x2A: return 17;
    case 0x2C: return 18;
    case 0x31: return 32;
    case 0x32: return 22;
    case 0x3A: return 19;
    case 0x3B: return 20;
    case 0x3C: case 0x3E: return 20;
    default: break;
    }
    if (key == sig_maker_key(0x00)) return 20;
    if (key == sig_maker_key(0x20)) return 32;
    if (key == sig_maker_key(0x0B)) return 24;
    if (key == sig_maker_key(0x0C)) return 20;
    if (key == sig_maker_key(0x0F)) return 20;
    return 0;  // not a key of the table
}

// The single block a maker 0x0F packet carries, for this radio only.
void carried_block(const P25RxPacket &packet, const u8 *o) {
    const P25ChannelState *s = cp_chanstate_get();
    if (be24(o, 3) != s->own_unit_id) {
        return;
    }
    const bool kind_two = trunk_get_traffic_kind() == 2;
    const bool bit5_clear = (o[0] & 0x20) == 0;
    if (kind_two == bit5_clear) {
        return;
    }
    u8 block[12];
    block[0] = o[8];
    block[1] = o[9];
    std::memcpy(block + 2, o + 12, 8);
    block[10] = o[10];
    block[11] = o[11];
    tsbk_decode_osp(packet.nac, block);
}

void unit_service(SignallingMessage &m, const u8 *o, u32 blocks) {
    SigUnitService &u = m.payload.unit_service;
    m.address = be24(o, 3);
    u.source = addr(be24(o, 14), field(o, 100, 12), wacn_64_96(o));
    m.extended = 1;
    if (m.key != 0x1D) {
        u.status[0] = o[17];
        u.status[1] = o[18];
        u.message = be16(o, 17);
        if (blocks == 1) {
            u.source_id = be24(o, 14);
            u.target = site_filled(m.address);
            return;
        }
    } else {
        u.tx_time = o[20];
        u.silent = bit(o, 168);
        u.tx_multiplier = static_cast<u8>(field(o, 174, 2));
    }
    u.source_id = be24(o, 22);
    u.target = addr(be24(o, 29), field(o, 220, 12), field(o, 200, 20));
}

bool unit_data(SignallingMessage &m, const u8 *o, u32 blocks) {
    SigUnitData &d = m.payload.unit_data;
    m.address = be24(o, 3);
    d.one = 1;
    if (blocks == 1) {
        d.kind = o[16];
        d.flag = bit(o, 120);
        d.source_id = be24(o, 12);
        d.word = be16(o, 17);
        d.octet = o[19];
        if (bit(o, 121) != 0) {
            d.word2 = be16(o, 8);
            const P25ChannelState *s = cp_chanstate_get();
            if (s->network_type == P25_NET_TRUNKED) {
                d.system = s->site_system_id;
                d.wacn = s->site_wacn;
            }
        }
        d.source = site_filled(d.source_id);
        d.target = site_filled(m.address);
        return true;
    }
    if (blocks != 3) {
        return false;
    }
    m.extended = 1;
    d.kind = o[18];
    d.flag = bit(o, 136);
    d.word = be16(o, 19);
    d.octet = o[21];
    d.source_id = be24(o, 22);
    if (bit(o, 137) != 0) {
        d.wacn = field(o, 256, 20);
        d.system = static_cast<u16>(field(o, 276, 12));
        d.word2 = be16(o, 36);
    }
    d.source = addr(be24(o, 14), field(o, 100, 12), wacn_64_96(o));
    d.target = addr(be24(o, 29), field(o, 220, 12), field(o, 200, 20));
    return true;
}

void registration_site(SigRegistration &r, const u8 *o) {
    r.wacn = wacn_64_96(o);
    r.system = static_cast<u16>(field(o, 100, 12));
}

// Fills the message by key; false: nothing to post.
bool fill(SignallingMessage &m, const P25RxPacket &packet, const u8 *o, u32 blocks) {
    SigPayload &p = m.payload;
    const u32 key = m.key;
    if (key == 0x00 || key == sig_maker_key(0x00)) {
        SigGroupGrant &g = p.group_grant;
        g.source_id = be24(o, 3);
        g.group = be16(o, 18);
        g.channel_t = ch(o, 14);
        g.channel_r = ch(o, 16);
        g.explicit_ = 1;
        g.emergency = bit(o, 64);
        return true;
    }
    if (key == 0x20 || key == sig_maker_key(0x20)) {
        SigResponse &r = p.response;
        r.service_type = static_cast<u8>(field(o, 170, 6));
        r.source = addr(be24(o, 14), field(o, 100, 12), wacn_64_96(o));
        r.source_id = be24(o, 22);
        m.address = be24(o, 3);
        r.target = addr(be24(o, 29), field(o, 220, 12), field(o, 200, 20));
        m.extended = 1;
        r.aiv = 1;
        r.ex = 1;
        return true;
    }
    if (key == sig_maker_key(0x0B)) {
        SigMakerB &b = p.maker_b;
        b.source_id = be24(o, 3);
        b.flag = bit(o, 68);
        b.kind = static_cast<u8>(0x68 | bit(o, 69));
        b.octet = o[17];
        b.value = field(o, 144, 20);
        b.word = static_cast<u16>(field(o, 164, 12));
        b.octets[0] = o[22];
        b.octets[1] = o[23];
        b.one = 1;
        return true;
    }
    if (key == sig_maker_key(0x0C)) {
        SigMakerC &c = p.maker_c;
        c.value_a = be16(o, 12) | static_cast<u32>(o[9]) << 16;
        c.word_a = o[8];
        c.source_id = be24(o, 3);
        c.value_a2 = c.value_a;
        c.word_b = be16(o, 15);
        c.level = static_cast<s16>(o[17] * -10);
        c.scaled = static_cast<u16>(o[18] * 100);
        c.small = static_cast<u8>(field(o, 117, 3));
        for (u32 i = 0; i < 4; ++i) {
            c.flags[i] = bit(o, 112 + i);
        }
        m.address = be24(o, 3);
        std::memset(m.raw, 0, sizeof m.raw);
        std::memcpy(m.raw, o + 3, 3);
        std::memcpy(m.raw + 3, o + 7, 3);
        std::memcpy(m.raw + 6, o + 12, 8);
        return true;
    }
    if (key == sig_maker_key(0x0F)) {
        carried_block(packet, o);
        return false;
    }
    switch (key) {
    case 0x9002: {
        SigGroupGrant &g = p.group_grant;
        g.source_id = be24(o, 3);
        m.address = g.source_id;
        g.group = be16(o, 16);
        g.channel_t = ch(o, 12);
        g.channel_r = ch(o, 14);
        g.explicit_ = 1;
        return true;
    }
    case 0x04: case 0x06: {
        SigUnitGrant &g = p.unit_grant;
        g.emergency = bit(o, 64);
        g.channel_t = ch(o, 22);
        second_channel(g.channel_t, ch(o, 24), g.channel_r, g.explicit_);
        m.address = be24(o, 19);
        g.source_id = be24(o, 3);
        m.extended = 1;
        g.source = addr(be24(o, 16), field(o, 116, 12), field(o, 96, 20));
        g.target = addr(be24(o, 29), field(o, 220, 12), wacn_72_208(o));
        site_if_zero(g.target, m.address);
        site_if_zero(g.source, g.source_id);
        return true;
    }
    case 0x05: {
        SigUnitGrant &g = p.unit_grant;
        m.extended = 1;
        g.emergency = bit(o, 64);
        m.address = be24(o, 3);
        g.source = addr(be24(o, 17), field(o, 124, 12), field(o, 104, 20));
        return true;
    }
    case 0x08: case 0x09: {
        SigTelephone &t = p.telephone;
        t.emergency = bit(o, 64);
        t.channel_t = ch(o, 12);
        t.channel_r = ch(o, 14);
        t.explicit_ = 1;
        t.call_timer = be16(o, 16);
        m.address = be24(o, 3);
        return true;
    }
    case 0x18: case 0x1A: case 0x1C: case 0x1F: case 0x1D:
        unit_service(m, o, blocks);
        return true;
    case 0x1E:
        return unit_data(m, o, blocks);
    case 0x24: {
        SigExtFunction &f = p.ext_function;
        f.function = be16(o, 14);
        f.argument = be24(o, 16);
        f.argument16 = be16(o, 16);
        f.site.system_id = static_cast<u16>(field(o, 100, 12));
        f.site.wacn = wacn_64_96(o);
        m.address = be24(o, 3);
        return true;
    }
    case 0x28: {
        SigRegistration &r = p.registration;
        r.response = static_cast<u8>(field(o, 166, 2));
        r.announce_group = be16(o, 16);
        r.group = be16(o, 18);
        registration_site(r, o);
        m.address = be24(o, 3);
        return true;
    }
    case 0x2A: case 0x2C: {
        SigRegistration &r = p.registration;
        m.address = be24(o, 3);
        r.source_id = be24(o, 14);
        registration_site(r, o);
        if (key == 0x2C) {
            r.response = static_cast<u8>(field(o, 142, 2));
        }
        return true;
    }
    case 0x31: case 0x32: {
        SigAuthData &a = p.auth;
        m.address = be24(o, 3);
        a.wacn = wacn_64_96(o);
        a.system = static_cast<u16>(field(o, 100, 12));
        a.source_id = be24(o, 14);
        if (key == 0x31) {
            std::memcpy(a.octets10, o + 17, 10);
            std::memcpy(a.octets5, o + 27, 5);
        } else {
            std::memcpy(a.octets4, o + 18, 4);
        }
        return true;
    }
    case 0x3A: {
        SigSite &t = p.site;
        t.lra = o[3];
        t.flags[0] = bit(o, 34);
        t.flags[1] = bit(o, 35);
        t.system = static_cast<u16>(field(o, 36, 12));
        t.rfss = o[12];
        t.site_id = o[13];
        t.channel_t = ch(o, 14);
        t.channel_r = ch(o, 16);
        t.explicit_ = 1;
        t.service_class = o[18];
        return true;
    }
    case 0x3B: {
        SigSite &t = p.site;
        t.lra = o[3];
        t.system = static_cast<u16>(field(o, 36, 12));
        t.wacn = field(o, 96, 20);
        t.channel_t = ch(o, 15);
        t.channel_r = ch(o, 17);
        t.explicit_ = 1;
        t.service_class = o[19];
        return true;
    }
    case 0x3C: case 0x3E: {
        SigSite &t = p.site;
        t.lra = o[3];
        for (u32 i = 0; i < 4; ++i) {
            t.flags[i] = bit(o, 32 + i);
        }
        t.wacn = field(o, 136, 20);
        t.system = static_cast<u16>(field(o, 36, 12));
        t.rfss = o[8];
        t.site_id = o[9];
        t.channel_t = ch(o, 12);
        second_channel(t.channel_t, ch(o, 14), t.channel_r, t.explicit_);
        t.service_class = o[16];
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

bool tsbk_mbt_crc_ok(const P25RxPacket *packet) {
    if (packet->count < HEADER + 4 || packet->count > P25RX_PACKET_BYTES) {
        return false;
    }
    const u8 *data = packet->octets + HEADER;
    const u32 len = packet->count - HEADER - 4;
    return crc_crc32_msb(data, len) == bits_get_be32(packet->octets, packet->count - 4);
}

bool tsbk_build_mbt(const P25RxPacket *packet, SignallingMessage *message) {
    if (!tsbk_mbt_crc_ok(packet)) {
        p25log_tsbk_crc_fail();
        return false;
    }
    if (packet->format != FORMAT_TRUNKING) {
        return false;
    }
    const u8 *o = packet->octets;
    SignallingMessage &m = *message;
    m = {};
    m.key = sig_key(o[2], o[7]);
    m.nac = packet->nac;
    const u32 blocks = o[6] & 0x7F;
    const u32 needed = octets_needed(m.key, blocks, o, packet->count);
    if (needed == 0) {
        return false;
    }
    if (packet->count < needed) {
        evlog_record(P25RX_EVLOG_MBT_SHORT, __builtin_return_address(0), m.key, packet->count);
        return false;
    }
    return fill(m, *packet, o, blocks);
}

void tsbk_decode_mbt(const P25RxPacket *packet) {
    SignallingMessage m;
    if (tsbk_build_mbt(packet, &m)) {
        p25rx_raise(P25RX_EV_MESSAGE, reinterpret_cast<uintptr_t>(&m));
    }
}
