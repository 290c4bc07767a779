// p25sig/rx/lc_decode.cpp: the 9-octet link-control word of an LDU1 (voice form) or a TDULC
// (terminator form): the link-control record the voice handler copies into the P25 channel
// state, a message for the registry, and the join of a word that announces an extension with
// the extension word (LCO 9) that follows it.
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/rx/tsbk_fields.h"

namespace {

using namespace p25fields;

constexpr u32 LCO_EXTENSION = 9;
constexpr u32 MFID_OTHER_A = 0x90;
constexpr u32 MFID_OTHER_B = 0x18;

// How a decoded word leaves.
enum class Post : u8 { NO, YES, VOICE_FORM, TRUNKED, SAVE_ONLY };

struct Decoded {
    Post post;
    bool call_word;
};

// The message held for completion by an extension word; key SIG_KEY_LC_NONE: none.
SignallingMessage g_saved = {.key = SIG_KEY_LC_NONE, .nac = 0, .address = 0, .extended = 0,
                             .raw = {}, .payload = {}};

void set_call_kind(u32 kind) { cp_chanstate_modify()->rx_call_kind = kind; }

// A word that announces an extension is only saved; otherwise `without` says how it is posted.
Decoded extendable(SignallingMessage &m, u8 extended, Post without) {
    m.extended = extended;
    return {extended != 0 ? Post::SAVE_ONLY : without, true};
}

Decoded standard(u32 lco, const u8 *o, SignallingMessage &m, P25LcRecord *r) {
    SigPayload &p = m.payload;
    switch (lco) {
    case 0: {
        m.key = SIG_KEY_LC_GROUP;
        set_call_kind(1);
        SigLinkControl &l = p.lc;
        l.emergency = bit(o, 16);
        r->emergency = l.emergency;
        l.group = be16(o, 4);
        r->talkgroup = l.group;
        l.source_id = be24(o, 6);
        r->source_id = l.source_id;
        m.extended = o[3] & 1;
        l.ext_word = m.extended;
        if (m.extended == 0) {
            l.source = site_filled(l.source_id);
        }
        return {Post::YES, true};
    }
    case 2: {
        m.key = SIG_KEY_LC_CHANNEL;
        SigGroupGrant &g = p.group_grant;
        g.channel_t = g.channel_r = ch(o, 1);
        g.group = be16(o, 3);
        g.channel2_t = g.channel2_r = ch(o, 5);
        g.group2 = be16(o, 7);
        g.two_grants = 1;
        return {Post::YES, true};
    }
    case 3: case 10: {
        m.key = SIG_KEY_LC_UNIT;
        set_call_kind(2);
        SigLinkControl &l = p.lc;
        l.emergency = bit(o, 16);
        r->emergency = l.emergency;
        m.address = be24(o, 3);
        r->target_id = m.address;
        if (lco == 3) {
            l.source_id = be24(o, 6);
            r->source_id = l.source_id;
            l.source = site_filled(l.source_id);
            return {Post::VOICE_FORM, false};
        }
        m.extended = o[1] & 1;
        if (m.extended == 0) {
            return {Post::NO, false};
        }
        return {Post::VOICE_FORM, false};  // source id and source unit stay 0 until the extension
    }
    case 4: {
        m.key = SIG_KEY_LC_CHANNEL;
        SigGroupGrant &g = p.group_grant;
        g.emergency = bit(o, 16);
        g.group = be16(o, 3);
        g.channel_t = ch(o, 5);
        g.channel_r = ch(o, 7);
        g.explicit_ = 1;
        return {Post::YES, true};
    }
    case 5: {
        m.key = 0x05;
        SigUnitGrant &g = p.unit_grant;
        g.emergency = bit(o, 8);
        m.address = be24(o, 3);
        g.source_id = be24(o, 6);
        m.extended = o[2] & 1;
        if (m.extended != 0) {
            return {Post::SAVE_ONLY, false};
        }
        g.source = site_filled(g.source_id);
        return {Post::VOICE_FORM, false};
    }
    case 6: {
        m.key = SIG_KEY_LC_TELEPHONE;
        set_call_kind(8);
        SigLinkControl &l = p.lc;
        l.emergency = bit(o, 16);
        r->emergency = l.emergency;
        l.call_timer = be16(o, 4);
        m.address = be24(o, 6);
        r->target_id = m.address;
        return {Post::YES, true};
    }
    case 7:
        m.key = 0x0A;
        for (u32 i = 0; i < 10; ++i) {
            p.telephone.digits[i] = static_cast<u8>(field(o, 8 + 4 * i, 4));
        }
        m.address = be24(o, 7);
        return {Post::YES, true};
    case LCO_EXTENSION:
        m.key = SIG_KEY_LC_EXTENSION;
        p.lc.source = {be24(o, 6), static_cast<u16>(field(o, 36, 12)), field(o, 16, 20)};
        return {Post::YES, true};
    case 15:
        m.key = SIG_KEY_LC_UNIT_ADDR;
        m.address = be24(o, 6);
        return {Post::YES, true};
    case 17:
        m.key = 0x2D;
        p.registration.wacn = field(o, 8, 20);
        p.registration.system = static_cast<u16>(field(o, 28, 12));
        p.registration.target_id = be24(o, 5);
        return {Post::YES, true};
    case 19: case 22: {
        m.key = lco == 19 ? 0x1A : 0x1F;
        SigUnitService &u = p.unit_service;
        m.address = be24(o, 3);
        u.source_id = be24(o, 6);
        if ((o[1] & 1) == 0) {
            u.source = site_filled(u.source_id);
        }
        return extendable(m, o[1] & 1, lco == 19 ? Post::TRUNKED : Post::YES);
    }
    case 20: case 26: case 21: case 27: {
        SigUnitService &u = p.unit_service;
        if (lco == 20 || lco == 26) {
            m.key = 0x18;
            u.status[0] = o[1];
            u.status[1] = o[2];
        } else {
            m.key = 0x1C;
            u.message = be16(o, 1);
        }
        m.address = be24(o, 3);
        u.source_id = be24(o, 6);
        return extendable(m, lco >= 26 ? 1 : 0, Post::TRUNKED);
    }
    case 23: case 28: {
        m.key = 0x24;
        SigExtFunction &f = p.ext_function;
        f.function = be16(o, 1);
        f.argument = be24(o, 3);
        f.argument16 = be16(o, 3);
        m.address = be24(o, 6);
        if (lco == 23) {
            f.site = site_filled(0);
        }
        return extendable(m, lco == 28 ? 1 : 0, Post::TRUNKED);
    }
    case 35: case 40: {
        m.key = SIG_KEY_LC_RFSS_STATUS;
        SigSite &t = p.site;
        t.lra = o[1];
        t.rfss = o[4];
        t.site_id = o[5];
        t.service_class = o[8];
        if (lco == 35) {
            t.system = static_cast<u16>(field(o, 20, 12));
            t.channel_t = t.channel_r = ch(o, 6);
        } else {
            t.channel_r = ch(o, 2);
            t.channel_t = ch(o, 6);
            t.explicit_ = 1;
        }
        return {Post::YES, true};
    }
    case 36: case 41: {
        m.key = SIG_KEY_LC_NET_STATUS;
        SigSite &t = p.site;
        if (lco == 36) {
            t.wacn = field(o, 16, 20);
            t.system = static_cast<u16>(field(o, 36, 12));
            t.channel_t = t.channel_r = ch(o, 6);
            t.service_class = o[8];
            t.explicit_ = 0;
        } else {
            t.wacn = field(o, 8, 20);
            t.system = static_cast<u16>(field(o, 28, 12));
            t.channel_t = ch(o, 5);
            t.channel_r = ch(o, 7);
            t.explicit_ = 1;
        }
        return {Post::YES, true};
    }
    default:
        return {Post::NO, false};
    }
}

Decoded other_maker(u32 mfid, u32 lco, const u8 *o, SignallingMessage &m, P25LcRecord *r, u32 form) {
    SigPayload &p = m.payload;
    if (mfid == MFID_OTHER_A && lco == 0) {
        m.key = 0x9047;
        set_call_kind(1);
        SigLinkControl &l = p.lc;
        l.group = be16(o, 4);
        r->talkgroup = l.group;
        l.source_id = be24(o, 6);
        r->source_id = l.source_id;
        m.extended = o[3] & 1;
        l.ext_word = m.extended;
        if (m.extended == 0) {
            l.source = site_filled(l.source_id);
        }
        return {Post::YES, true};
    }
    if (mfid == MFID_OTHER_A && lco == 1) {
        m.key = 0x9048;
        set_call_kind(1);
        p.group_grant.group = be16(o, 3);
        p.group_grant.channel_t = p.group_grant.channel_r = ch(o, 7);
        return {Post::YES, true};
    }
    if (mfid == MFID_OTHER_A && lco == 2) {
        m.key = 0x9049;
        p.lc.form = static_cast<u8>(form);
        p.lc.flag = bit(o, 16);
        return {Post::YES, false};
    }
    if (mfid == MFID_OTHER_B && lco == 50) {
        m.key = 0x1849;
        p.lc.form = static_cast<u8>(form);
        p.lc.flag = 1;
        return {Post::YES, false};
    }
    if (mfid == MAKER_MFID && lco == 0) {
        m.key = sig_maker_key(0x43);
        for (u32 i = 0; i < 8; ++i) {
            p.lc.values[i] = static_cast<u8>(field(o, 16 + 7 * i, 7));
        }
        return {Post::YES, true};
    }
    return {Post::NO, false};
}

// The held message completed by the extension word's unit, system and WACN.
void complete_saved(const SignallingMessage &ext) {
    SignallingMessage &m = g_saved;
    const P25Address a = ext.payload.lc.source;
    m.extended = 1;
    switch (m.key) {
    case 0x05: m.payload.unit_grant.source = a; break;
    case SIG_KEY_LC_UNIT: m.payload.lc.source = a; break;
    case 0x18: case 0x1A: case 0x1C: case 0x1F: m.payload.unit_service.source = a; break;
    case 0x24: m.payload.ext_function.site = a; break;
    case SIG_KEY_LC_GROUP: case 0x9047:
        m.payload.lc.source = a;
        m.payload.lc.ext_word = 2;
        break;
    default: break;
    }
}

}  // namespace

void p25rx_decode_link_control(const u8 *lc, P25LcRecord *record, u32 form) {
    const P25ChannelState *s = cp_chanstate_get();
    if ((lc[0] & 0x80) != 0 && s->decrypt_active == 0) {
        return;  // protected and no key for it
    }
    const u32 lco = lc[0] & 0x3F;
    const u32 mfid = (lc[0] & 0x40) != 0 ? 0 : lc[1];
    if (lco != LCO_EXTENSION) {
        g_saved.key = SIG_KEY_LC_NONE;
    }
    SignallingMessage m{};
    std::memcpy(m.raw, lc, 12);
    const Decoded d = mfid == 0 ? standard(lco, lc, m, record)
                                : other_maker(mfid, lco, lc, m, record, form);
    bool post;
    switch (d.post) {
    case Post::YES: post = true; break;
    case Post::VOICE_FORM: post = form == P25LC_FORM_VOICE; break;
    case Post::TRUNKED: post = s->network_type == P25_NET_TRUNKED; break;
    default: post = false; break;
    }
    if (d.post == Post::NO && m.extended == 0) {
        return;
    }
    const SignallingMessage *out = &m;
    if (m.key == SIG_KEY_LC_EXTENSION && mfid == 0) {
        if (g_saved.key != SIG_KEY_LC_NONE) {
            complete_saved(m);
            out = &g_saved;
        }
    } else if (m.extended == 1) {
        g_saved = m;
    }
    if (!post) {
        return;
    }
    if (d.call_word && form == P25LC_FORM_TERMINATOR) {
        p25rx_raise(P25RX_EV_VOICE_LC, 0);
    }
    p25rx_raise(P25RX_EV_MESSAGE, reinterpret_cast<uintptr_t>(out));
}

void p25rx_clear_lc_marker(void) { g_saved.key = SIG_KEY_LC_NONE; }

void p25rx_reset_lc_defaults(void) {
    P25ChannelState *s = cp_chanstate_modify();
    s->rx_talkgroup = 0xFFFF;
    s->rx_lc_value = 0xFFFF;
    s->rx_algid = 0xFFFF;
    s->rx_source_unit = 0;
    s->rx_target_unit = 0;
}

// The data-unit layer runs no receive timer: each unit is asked for when the last one has been
// handled, and the DSP's own receive interface times its requests. Nothing to stop.
void p25rx_stop_rx_timer(void) {}

u32 p25rx_lc_saved_key(void) { return g_saved.key; }
