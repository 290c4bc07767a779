// p25sig/rx/tsbk_decode.cpp: single trunking signalling blocks. The decoder keeps no state: each
// field comes from the block, from the site identity in the P25 channel state, or is a constant.
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "p25sig/rx/bits.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/rx/tsbk_fields.h"

namespace {

using namespace p25fields;

void grant_group(SigGroupGrant &g, const u8 *o, bool flags) {
    g.source_id = be24(o, 7);
    g.group = be16(o, 5);
    g.channel_t = g.channel_r = ch(o, 3);
    if (flags) {
        g.emergency = bit(o, 16);
        g.protected_ = bit(o, 17);
    }
}

void response_21(SignallingMessage &m, const u8 *o, bool site_source) {
    SigResponse &r = m.payload.response;
    r.service_type = static_cast<u8>(field(o, 18, 6));
    r.reason = o[3];
    r.aiv = bit(o, 16);
    r.additional_info = be24(o, 4);
    if (r.aiv != 0) {
        r.info_octet = o[4];
        r.source_id = be24(o, 4);
        r.info_word = be16(o, 5);
        if (site_source) {
            r.source = site_filled(r.source_id);
        }
    }
    m.address = be24(o, 7);
}

void iden_up(SigIdentifier &id, const u8 *o, u32 opcode) {
    id.base_frequency = be32(o, 6) * 5;
    id.spacing = field(o, 38, 10) * 125;
    id.identifier = static_cast<u8>(field(o, 16, 4));
    id.slots = opcode == 0x33 && field(o, 20, 4) == 3 ? 2 : 1;
    if (opcode == 0x3D) {
        const u32 v = field(o, 29, 9);
        const s32 magnitude = static_cast<s32>(v & 0xFF) * 250000;
        id.tx_offset = (v & 0x100) != 0 ? magnitude : -magnitude;
    } else {
        const u32 v = field(o, 24, 14);
        const s32 magnitude = static_cast<s32>((v & 0x1FFF) * id.spacing);
        id.tx_offset = (v & 0x2000) != 0 ? magnitude : -magnitude;
    }
}

// Fills the payload of m; false when the key is not one the decoder knows.
bool fill(SignallingMessage &m, const u8 *o) {
    const P25ChannelState *s = cp_chanstate_get();
    const bool trunked = s->network_type == P25_NET_TRUNKED;
    SigPayload &p = m.payload;
    const u32 opcode = o[0] & 0x3F;
    switch (m.key) {
    case 0x00: case sig_maker_key(0x00):
        grant_group(p.group_grant, o, true);
        m.address = be24(o, 7);
        return true;
    case 0x9002:
        grant_group(p.group_grant, o, false);
        m.address = be24(o, 7);
        return true;
    case 0x02: case sig_maker_key(0x02): case 0x9003: {
        SigGroupGrant &g = p.group_grant;
        g.group = be16(o, 4);
        g.group2 = be16(o, 8);
        g.channel_t = g.channel_r = ch(o, 2);
        g.channel2_t = g.channel2_r = ch(o, 6);
        g.explicit_ = 0;
        g.two_grants = 1;
        return true;
    }
    case 0x03: {
        SigGroupGrant &g = p.group_grant;
        g.group = be16(o, 8);
        g.channel_t = ch(o, 4);
        g.channel_r = ch(o, 6);
        g.explicit_ = 1;
        g.emergency = bit(o, 16);
        return true;
    }
    case 0x04: case 0x06: {
        SigUnitGrant &g = p.unit_grant;
        g.source_id = be24(o, 7);
        g.channel_t = g.channel_r = ch(o, 2);
        g.explicit_ = 0;
        g.source = {g.source_id, s->site_system_id, s->site_wacn};
        g.target = {be24(o, 4), s->site_system_id, s->site_wacn};
        m.address = be24(o, 4);
        return true;
    }
    case 0x05: {
        SigUnitGrant &g = p.unit_grant;
        g.emergency = bit(o, 16);
        g.source = s->site_identity_pending != 0 ? P25Address{be24(o, 7), 0, 0} : site_filled(be24(o, 7));
        m.address = be24(o, 4);
        return true;
    }
    case 0x08: case 0x09: {
        SigTelephone &t = p.telephone;
        t.channel_t = t.channel_r = ch(o, 3);
        t.call_timer = be16(o, 5);
        t.emergency = bit(o, 16);
        m.address = be24(o, 7);
        return true;
    }
    case 0x0A:
        for (u32 i = 0; i < 10; ++i) {
            p.telephone.digits[i] = static_cast<u8>(field(o, 16 + 4 * i, 4));
        }
        m.address = be24(o, 7);
        return true;
    case 0x14: {
        SigDataChannel &d = p.data_channel;
        d.channel_t = ch(o, 3);
        second_channel(d.channel_t, ch(o, 5), d.channel_r, d.explicit_);
        d.service_options = o[2] & 7;
        d.emergency = bit(o, 16);
        d.protected_ = bit(o, 17);
        m.address = be24(o, 7);
        return true;
    }
    case 0x15: {
        SigDataChannel &d = p.data_channel;
        d.access_control = 0xFFFF;
        d.service_options = o[2] & 7;
        d.emergency = bit(o, 16);
        d.protected_ = bit(o, 17);
        m.address = be24(o, 7);
        return true;
    }
    case 0x16: {
        SigDataChannel &d = p.data_channel;
        d.channel_t = ch(o, 4);
        second_channel(d.channel_t, ch(o, 6), d.channel_r, d.explicit_);
        d.access_control = 0xFFFF;
        d.service_options = o[2] & 7;
        d.emergency = bit(o, 16);
        d.flags[0] = bit(o, 24);
        d.flags[1] = bit(o, 25);
        return true;
    }
    case 0x18: case 0x19: case 0x1A: case 0x1C: case 0x1F: {
        SigUnitService &u = p.unit_service;
        u.source_id = be24(o, 7);
        u.source = site_filled(u.source_id);
        m.address = be24(o, 4);
        if (m.key <= 0x19) {
            u.status[0] = o[2];
            u.status[1] = o[3];
        } else if (m.key == 0x1C) {
            u.message = be16(o, 2);
            u.target = site_filled(0);
        } else if (m.key == 0x1F) {
            u.target = site_filled(m.address);
        }
        return true;
    }
    case 0x1D: {
        SigUnitService &u = p.unit_service;
        m.address = be24(o, 7);
        u.source_id = be24(o, 4);
        u.tx_time = o[2];
        u.tx_multiplier = static_cast<u8>(field(o, 30, 2));
        u.silent = bit(o, 24);
        u.source = site_filled(u.source_id);
        u.target = site_filled(m.address);
        return true;
    }
    case 0x24: {
        SigExtFunction &f = p.ext_function;
        f.function = be16(o, 2);
        f.argument = be24(o, 4);
        f.argument16 = be16(o, 4);
        f.site = site_filled(0);
        m.address = be24(o, 7);
        return true;
    }
    case 0x2A:
        p.registration.source_id = be24(o, 7);
        m.address = be24(o, 4);
        return true;
    case 0x32:
        std::memcpy(p.auth.octets4, o + 3, 4);
        m.address = be24(o, 7);
        return true;
    case 0x20: case sig_maker_key(0x20): case 0x9008: {
        SigResponse &r = p.response;
        r.service_type = static_cast<u8>(field(o, 18, 6));
        r.aiv = bit(o, 16);
        r.ex = m.key == 0x9008 ? 0 : bit(o, 17);
        r.additional_info = be32(o, 3);
        m.address = be24(o, 7);
        r.target = site_filled(m.address);
        if (r.aiv != 0 && r.ex == 0) {
            r.source_id = r.additional_info & 0xFFFFFF;
            r.source = site_filled(r.source_id);
        } else if (r.aiv != 0) {
            r.target.wacn = field(o, 24, 20);
            r.target.system_id = static_cast<u16>(field(o, 44, 12));
        }
        return true;
    }
    case 0x21: case 0x9006:
        response_21(m, o, false);
        return true;
    case 0x27:
        if (trunked) {
            response_21(m, o, true);
            p.response.ex = 0;
        } else {
            m.key = SIG_KEY_CONV_DENY;
            p.conv_deny.target_id = be24(o, 7);
            p.conv_deny.info_word = be16(o, 5);
        }
        return true;
    case sig_maker_key(0x27):
        if (trunked) {
            SigResponse &r = p.response;
            r.service_type = static_cast<u8>(field(o, 18, 6));
            r.reason = o[3];
            r.aiv = bit(o, 16);
            r.ex = 0;
            r.additional_info = be24(o, 4);
            m.address = be24(o, 7);
        }
        return true;
    case 0x28: {
        SigRegistration &r = p.registration;
        r.group = be16(o, 5);
        r.announce_group = be16(o, 3);
        r.response = static_cast<u8>(field(o, 22, 2));
        m.address = be24(o, 7);
        return true;
    }
    case 0x2B: {
        SigRegistration &r = p.registration;
        r.rfss = o[5];
        r.site_id = o[6];
        r.group = be16(o, 3);
        r.response = static_cast<u8>(field(o, 22, 2));
        m.address = be24(o, 7);
        return true;
    }
    case 0x2C: {
        SigRegistration &r = p.registration;
        r.system = static_cast<u16>(field(o, 20, 12));
        r.source_id = be24(o, 4);
        r.response = static_cast<u8>(field(o, 18, 2));
        m.address = be24(o, 7);
        return true;
    }
    case 0x2D:
        p.registration.wacn = s->site_wacn;
        p.registration.system = s->site_system_id;
        p.registration.target_id = be24(o, 4);
        return true;
    case 0x2F:
        p.registration.wacn = field(o, 24, 20);
        p.registration.system = static_cast<u16>(field(o, 44, 12));
        p.registration.source_id = be24(o, 7);
        m.address = be24(o, 7);
        return true;
    case 0x29: {
        SigSite &t = p.site;
        t.channel_r = ch(o, 7);
        t.channel_t = ch(o, 4);
        t.service_class = o[9];
        t.rfss = o[2];
        t.site_id = o[3];
        return true;
    }
    case 0x33: case 0x34: case 0x3D:
        iden_up(p.identifier, o, opcode);
        return true;
    case 0x38: {
        SigSystemService &v = p.system_service;
        v.value = o[2];
        v.services_available = be24(o, 3);
        v.services_supported = be24(o, 6);
        v.priority_level = o[9];
        return true;
    }
    case 0x39: {
        SigSite &t = p.site;
        t.channel1 = ch(o, 4);
        t.channel2 = ch(o, 7);
        t.service_class1 = o[6];
        t.service_class2 = o[9];
        t.rfss = o[2];
        t.site_id = o[3];
        return true;
    }
    case 0x3A: case 0x3B: case 0x3C: {
        SigSite &t = p.site;
        t.channel_t = t.channel_r = ch(o, 7);
        t.lra = o[2];
        t.service_class = o[9];
        t.explicit_ = 0;
        if (m.key == 0x3B) {
            t.wacn = field(o, 24, 20);
            t.system = static_cast<u16>(field(o, 44, 12));
            return true;
        }
        t.system = static_cast<u16>(field(o, 28, 12));
        t.rfss = o[5];
        t.site_id = o[6];
        if (m.key == 0x3A) {
            t.flags[0] = bit(o, 26);
            t.flags[1] = bit(o, 27);
        } else {
            t.wacn = trunked && s->site_identity_pending == 0 ? s->site_wacn : 0;
            for (u32 i = 0; i < 4; ++i) {
                t.flags[i] = bit(o, 24 + i);
            }
        }
        return true;
    }
    case 0x9000: case 0x9001:
        for (u32 i = 0; i < 4; ++i) {
            p.words.words[i] = be16(o, 2 + 2 * i);
        }
        return true;
    case 0x9004:
        p.words.octets[0] = o[2];
        p.words.octets[1] = o[3];
        p.words.words[0] = be16(o, 4);
        m.address = be24(o, 7);
        return true;
    case 0x9007: {
        SigResponse &r = p.response;
        r.service_type = static_cast<u8>(field(o, 18, 6));
        r.reason = o[3];
        r.aiv = 1;
        r.flag_a = bit(o, 17) == 0 ? 1 : 0;
        r.flag_b = bit(o, 16);
        r.additional_info = be24(o, 4);
        m.address = be24(o, 7);
        return true;
    }
    case 0xA422:
        p.a422.source_id = be24(o, 7);
        p.a422.word = be16(o, 5);
        return true;
    case 0xA430: {
        SigA430 &a = p.a430;
        const bool b6 = bit(o, 17) != 0;
        a.word_a = be16(o, 3);
        a.octet_a = o[2] & 0x1F;
        a.value = b6 ? be16(o, 8) : be24(o, 7);
        a.octet_b = b6 ? o[7] : 0;
        a.word_b = be16(o, 5);
        a.flags[0] = bit(o, 16);
        a.flags[1] = bit(o, 18) == 0 ? 1 : 0;
        a.flags[2] = b6 ? 1 : 0;
        return true;
    }
    case sig_maker_key(0x0C): {
        SigMakerC &c = p.maker_c;
        c.source_id = be24(o, 7);
        c.word_b = static_cast<u16>(field(o, 20, 12));
        c.word = static_cast<u16>(field(o, 16, 4) << 8 | o[3]);
        m.address = be24(o, 4);
        return true;
    }
    case sig_maker_key(0x0B): case sig_maker_key(0x0D):
        return true;
    default:
        return false;
    }
}

}  // namespace

bool tsbk_build_osp(u16 nac, const u8 *block, SignallingMessage *message) {
    SignallingMessage &m = *message;
    m = {};
    m.key = sig_key(block[1], block[0]);
    m.nac = nac;
    std::memcpy(m.raw, block, 12);
    return fill(m, block);
}

void tsbk_decode_osp(u16 nac, const u8 *block) {
    SignallingMessage m;
    if (tsbk_build_osp(nac, block, &m)) {
        p25rx_raise(P25RX_EV_MESSAGE, reinterpret_cast<uintptr_t>(&m));
    }
}
