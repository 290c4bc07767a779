// p25sig/rx/mac_decode.cpp: the MAC PDU decoder of the two-slot TDMA channel.
//
// Positions: the MAC messages of classes 01 and 11 carry the fields of a single trunking block,
// counted so that the message's opcode octet stands where the block has its MFID: position N is
// the message's octet N - 1. The decoder copies each message into a zero-padded block `pos` with
// pos[N] the octet at position N, so a field read never leaves the buffer, and the class 01
// messages reuse the single-block decoder on that block.
#include "p25sig/rx/mac_decode.h"

#include <array>
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/rx/tsbk_fields.h"
#include "platform/regs/dsp_p25.h"

namespace {

using namespace p25fields;

constexpr u8 LEN_MARK = 255;  // a length computed from the message, or none
constexpr u32 MFID_OTHER = 0x90;

constexpr std::array<u8, 256> make_lengths() {
    std::array<u8, 256> t{};
    const struct {
        u8 opcode;
        u8 length;
    } rows[] = {
        {0x01, 7},  {0x02, 8},  {0x03, 7},  {0x05, 16}, {0x21, 14}, {0x22, 15}, {0x25, 15},
        {0x30, 5},  {0x31, 7},  {0x40, 9},  {0x42, 9},  {0x44, 9},  {0x45, 8},  {0x46, 9},
        {0x4A, 9},  {0x4C, 10}, {0x54, 9},  {0x55, 7},  {0x58, 10}, {0x5A, 7},  {0x5C, 10},
        {0x5E, 14}, {0x5F, 7},  {0x60, 9},  {0x61, 9},  {0x64, 9},  {0x67, 9},  {0x6A, 7},
        {0x6D, 7},  {0x73, 9},  {0x74, 9},  {0x75, 9},  {0x78, 9},  {0x79, 9},  {0x7A, 9},
        {0x7B, 11}, {0x7C, 9},  {0x7D, 9},  {0xC0, 11}, {0xC3, 8},  {0xC4, 15}, {0xC5, 12},
        {0xC6, 15}, {0xCC, 14}, {0xD6, 9},  {0xD8, 14}, {0xDA, 11}, {0xDC, 14}, {0xDF, 11},
        {0xE4, 17}, {0xE9, 8},  {0xEA, 11}, {0xFA, 11}, {0xFB, 13}, {0xFC, 11},
        {0x00, LEN_MARK}, {0x11, LEN_MARK}, {0x12, LEN_MARK}, {0xFF, LEN_MARK},
    };
    for (const auto &r : rows) {
        t[r.opcode] = r.length;
    }
    return t;
}
constexpr std::array<u8, 256> kLength = make_lengths();

// Opcode octets stepped over by their length without a message (0x31 too off channel word 2).
bool stepped_over(u8 op) {
    switch (op) {
    case 0x11: case 0x12: case 0x30: case 0x4C: case 0x5E: case 0x61: case 0x67: case 0x6A:
    case 0x73: case 0x74: case 0x75: case 0x78: case 0x79: case 0x7C: case 0x7D: case 0xCC:
    case 0xE9: case 0xEA: case 0xFC:
        return true;
    default:
        return false;
    }
}

// The single-block key of a class 01 message, 0 for none.
u32 block_key(u8 op) {
    switch (op) {
    case 0x40: return 0x00;
    case 0x42: return 0x02;  // laid out as the grant update, posted as the channel words
    case 0x44: case 0x46: return 0x04;
    case 0x45: return 0x05;
    case 0x4A: return 0x0A;
    case 0x54: return 0x14;
    case 0x55: return 0x15;
    case 0x58: return 0x18;
    case 0x5A: return 0x1A;
    case 0x5C: return 0x1C;
    case 0x5F: return 0x1F;
    case 0x60: return 0x20;
    case 0x64: return 0x24;
    case 0x6D: return 0x2D;
    case 0x7A: return 0x3A;
    case 0x7B: return 0x3B;
    default: return 0xFF;
    }
}

// A full address at position n: the 20-bit WACN at bit 8n, the 12-bit system id after it, the
// unit id in the three octets from position n + 4.
P25Address full_address(const u8 *pos, u32 n) {
    return {be24(pos, n + 4), static_cast<u16>(field(pos, 8 * n + 20, 12)), field(pos, 8 * n, 20)};
}

u8 emergency(const u8 *pos) { return static_cast<u8>((pos[2] >> 7) & 1); }

struct Decoder {
    const MacPduRecord &rec;
    MacDecoded &out;
    const P25ChannelState &s;

    SignallingMessage *next(u32 key, const u8 *msg, u32 length) {
        if (out.count >= MAC_MAX_MESSAGES) {
            return nullptr;
        }
        SignallingMessage *m = &out.messages[out.count++];
        *m = {};
        m->key = key;
        m->nac = s.expected_nac;
        std::memcpy(m->raw, msg, length < sizeof m->raw ? length : sizeof m->raw);
        return m;
    }

    // A class 01 message through the single-block decoder: block octet 0 the key's opcode,
    // octet 1 MFID 0, the rest the message's positions.
    bool single_block(u32 key, u32 posted_key, const u8 *pos, const u8 *msg, u32 length) {
        u8 block[32];
        std::memcpy(block, pos, sizeof block);
        block[0] = static_cast<u8>(key);
        block[1] = 0;
        SignallingMessage decoded;
        if (!tsbk_build_osp(s.expected_nac, block, &decoded)) {
            return false;
        }
        SignallingMessage *m = next(posted_key, msg, length);
        if (m != nullptr) {
            m->address = decoded.address;
            m->extended = decoded.extended;
            m->payload = decoded.payload;
        }
        return m != nullptr;
    }

    void voice_user(u8 op, const u8 *pos, const u8 *msg, u32 length) {
        if (op == 0x05 || op == 0x25) {
            SignallingMessage *m = next(SIG_KEY_LC_CHANNEL, msg, length);
            if (m == nullptr) {
                return;
            }
            SigGroupGrant &g = m->payload.group_grant;
            g.two_grants = 1;
            if (op == 0x05) {  // service options, channel, group; twice (of three)
                g.channel_t = g.channel_r = ch(pos, 3);
                g.group = be16(pos, 5);
                g.channel2_t = g.channel2_r = ch(pos, 8);
                g.group2 = be16(pos, 10);
            } else {           // service options, channel t, channel r, group; twice
                g.explicit_ = 1;
                g.channel_t = ch(pos, 3);
                g.channel_r = ch(pos, 5);
                g.group = be16(pos, 7);
                g.channel2_t = ch(pos, 10);
                g.channel2_r = ch(pos, 12);
                g.group2 = be16(pos, 14);
            }
            return;
        }
        const u32 key = op == 0x03 ? SIG_KEY_LC_TELEPHONE
                        : (op & 0x1F) == 0x01 ? SIG_KEY_LC_GROUP : SIG_KEY_LC_UNIT;
        SignallingMessage *m = next(key, msg, length);
        if (m == nullptr) {
            return;
        }
        SigLinkControl &l = m->payload.lc;
        l.emergency = emergency(pos);
        switch (op) {
        case 0x01: case 0x21:
            l.group = be16(pos, 3);
            l.source_id = be24(pos, 5);
            if (op == 0x21) {
                l.source = full_address(pos, 8);
                m->extended = 1;
                l.ext_word = 2;
            } else {
                l.source = site_filled(l.source_id);
            }
            out.mismatch_kind = 1;
            break;
        case 0x02: case 0x22:
            m->address = be24(pos, 3);
            l.source_id = be24(pos, 6);
            if (op == 0x22) {
                l.source = full_address(pos, 9);
                m->extended = 1;
            } else {
                l.source = site_filled(l.source_id);
            }
            out.mismatch_kind = 2;
            break;
        default:  // 0x03
            l.call_timer = be16(pos, 3);
            m->address = be24(pos, 5);
            break;
        }
    }

    // Class 11, the explicit forms.
    void explicit_form(u8 op, const u8 *pos, const u8 *msg, u32 length) {
        switch (op) {
        case 0xC0: case 0xC3: {
            SignallingMessage *m = next(op == 0xC0 ? 0x00u : u32{SIG_KEY_LC_CHANNEL}, msg, length);
            if (m == nullptr) return;
            SigGroupGrant &g = m->payload.group_grant;
            g.emergency = emergency(pos);
            g.channel_t = ch(pos, 3);
            g.channel_r = ch(pos, 5);
            g.explicit_ = 1;
            g.group = be16(pos, 7);
            if (op == 0xC0) {
                g.source_id = be24(pos, 9);
                m->address = g.source_id;
            }
            return;
        }
        case 0xC4: case 0xC6: {
            SignallingMessage *m = next(0x04, msg, length);
            if (m == nullptr) return;
            SigUnitGrant &g = m->payload.unit_grant;
            g.channel_t = ch(pos, 2);
            second_channel(g.channel_t, ch(pos, 4), g.channel_r, g.explicit_);
            g.source = full_address(pos, 6);
            g.source_id = g.source.unit_id;
            m->address = be24(pos, 13);
            return;
        }
        case 0xC5: {
            SignallingMessage *m = next(0x05, msg, length);
            if (m == nullptr) return;
            m->payload.unit_grant.emergency = emergency(pos);
            m->address = be24(pos, 3);
            m->payload.unit_grant.source = full_address(pos, 6);
            m->extended = 1;
            return;
        }
        case 0xD6:
            (void)single_block(0x16, 0x16, pos, msg, length);
            return;
        case 0xD8: case 0xDA: case 0xDF: case 0xDC: {
            const u32 key = op == 0xD8 ? 0x18 : op == 0xDA ? 0x1A : op == 0xDF ? 0x1F : 0x1C;
            SignallingMessage *m = next(key, msg, length);
            if (m == nullptr) return;
            SigUnitService &u = m->payload.unit_service;
            m->extended = 1;
            if (op == 0xDA || op == 0xDF) {
                m->address = be24(pos, 2);
                u.source = full_address(pos, 5);
            } else {
                if (op == 0xD8) {
                    u.status[0] = pos[3];
                    u.status[1] = pos[4];
                } else {
                    u.message = be16(pos, 3);
                }
                m->address = be24(pos, 5);
                u.source = full_address(pos, 8);
            }
            u.source_id = u.source.unit_id;
            return;
        }
        case 0xE4: {
            SignallingMessage *m = next(0x24, msg, length);
            if (m == nullptr) return;
            SigExtFunction &f = m->payload.ext_function;
            f.function = be16(pos, 3);
            f.argument = be24(pos, 5);
            f.argument16 = be16(pos, 5);
            m->address = be24(pos, 8);
            f.site = full_address(pos, 11);
            m->extended = 1;
            return;
        }
        default: {  // 0xFA, 0xFB: the status broadcasts with their own second channel
            const bool rfss = op == 0xFA;
            if (single_block(rfss ? 0x3A : 0x3B, rfss ? SIG_KEY_LC_RFSS_STATUS : SIG_KEY_LC_NET_STATUS,
                             pos, msg, length)) {
                SigSite &t = out.messages[out.count - 1].payload.site;
                t.channel_r = ch(pos, 9);
                t.service_class = pos[11];
                t.explicit_ = 1;
            }
            return;
        }
        }
    }

    // Class 10: the MFID at position 2. False ends the PDU's decoding.
    bool maker(u8 op, const u8 *pos, const u8 *msg, u32 length) {
        const u8 mfid = pos[2];
        if (mfid == MAKER_MFID) {
            return true;
        }
        if (mfid != MFID_OTHER) {
            return false;
        }
        if (op == 0x80 || op == 0xA0) {
            SignallingMessage *m = next(SIG_KEY_MAKER90_GROUP, msg, length);
            if (m == nullptr) return true;
            SigLinkControl &l = m->payload.lc;
            if (op == 0x80) {
                l.group = be16(pos, 4);
                l.source_id = be24(pos, 6);
                l.source = site_filled(l.source_id);
            } else {
                l.group = be16(pos, 5);
                l.source_id = be24(pos, 7);
                l.source = full_address(pos, 10);
                m->extended = 1;
            }
            out.mismatch_kind = 1;
        } else if (op == 0x83) {
            SignallingMessage *m = next(SIG_KEY_MAKER90_CHANNEL, msg, length);
            if (m == nullptr) return true;
            SigGroupGrant &g = m->payload.group_grant;
            g.group = be16(pos, 4);
            g.channel_t = g.channel_r = ch(pos, 6);
        }
        return true;
    }

    void release(const u8 *pos) {
        const u32 target = be24(pos, 3);
        const u16 colour = be16(pos, 6) & 0xFFF;
        if (target != s.tx_group || colour != s.expected_nac || (pos[2] & 0xC0) == 0) {
            return;
        }
        out.release = 1;
        out.release_flags = pos[2];
        SignallingMessage *m = next(SIG_KEY_MAC_RELEASE, pos + 1, 7);
        if (m != nullptr) {
            m->address = target;
        }
    }

    // The MAC messages of an idle, active or hangtime PDU from octet 1.
    void messages(u32 octets) {
        u32 at = 1;
        while (at < octets) {
            const u8 *msg = rec.octets + at;
            const u32 remaining = octets - at;
            const u32 length = mac_message_length(msg, remaining);
            if (length == 0 || length > remaining) {
                return;
            }
            u8 pos[32] = {};
            std::memcpy(pos + 1, msg, length);
            const u8 op = msg[0];
            const u8 cls = static_cast<u8>(op >> 6);
            if (cls == 2) {
                if (!maker(op, pos, msg, length)) {
                    return;
                }
            } else if (op == 0x31) {
                if (rec.channel_word == 2) {
                    release(pos);
                }
            } else if (stepped_over(op)) {
                // nothing
            } else if (op == 0x01 || op == 0x02 || op == 0x03 || op == 0x05 || op == 0x21 ||
                       op == 0x22 || op == 0x25) {
                voice_user(op, pos, msg, length);
            } else if (op == 0x42) {
                (void)single_block(0x02, SIG_KEY_LC_CHANNEL, pos, msg, length);
            } else if (cls == 1 && block_key(op) != 0xFF) {
                const u32 key = block_key(op);
                const u32 posted = key == 0x3A ? SIG_KEY_LC_RFSS_STATUS
                                   : key == 0x3B ? SIG_KEY_LC_NET_STATUS : key;
                (void)single_block(key, posted, pos, msg, length);
            } else if (cls == 3 && kLength[op] != 0 && kLength[op] != LEN_MARK) {
                explicit_form(op, pos, msg, length);
            } else {
                return;  // an opcode octet this channel does not know
            }
            at += length;
        }
    }

    u16 colour_code() const { return be16(rec.octets, DSP_TDMA_COLOUR_OCTET) & 0xFFF; }

    void run(u32 current_slot) {
        if (rec.kind > DSP_TDMA_PDU_ESYNC) {
            return;  // logged only
        }
        if (rec.kind != DSP_TDMA_PDU_ESYNC && rec.slot != current_slot) {
            return;
        }
        if (rec.status != DSP_TDMA_PDU_GOOD) {
            if (rec.status == DSP_TDMA_PDU_FAILED && rec.channel_word == 2) {
                out.failed_check = 1;
            }
            return;
        }
        const u8 *o = rec.octets;
        if (rec.kind == DSP_TDMA_PDU_ESYNC) {
            out.esync = 1;
            out.algid = o[0];
            out.key_id = be16(o, 1);
            for (u32 i = 0; i < 4; ++i) {
                out.mi[i] = be16(o, 3 + 2 * i);
            }
            return;
        }
        const u8 opcode = static_cast<u8>(o[0] >> 5);
        const u32 octets = rec.kind == DSP_TDMA_PDU_FACCH ? DSP_TDMA_FACCH_OCTETS : DSP_TDMA_SACCH_OCTETS;
        switch (opcode) {
        case MAC_PDU_PTT: {
            out.colour_code = colour_code();
            if (out.colour_code != s.expected_nac) {
                return;
            }
            out.pdu_opcode = opcode;
            for (u32 i = 0; i < 4; ++i) {
                out.mi[i] = be16(o, 1 + 2 * i);
            }
            out.algid = o[10];
            out.key_id = be16(o, 11);
            out.source_id = be24(o, 13);
            out.group = be16(o, 16);
            out.mismatch_kind = out.group != 0 ? 1 : 2;
            SignallingMessage *m = next(SIG_KEY_VOICE_HEADER, o, octets);
            m->address = out.source_id;
            m->payload.voice = {out.algid, out.key_id, out.group, 0};
            return;
        }
        case MAC_PDU_END_PTT: {
            out.colour_code = colour_code();
            if (out.colour_code != s.expected_nac) {
                return;
            }
            out.pdu_opcode = opcode;
            out.source_id = be24(o, 13);
            out.group = be16(o, 16);
            SignallingMessage *m = next(SIG_KEY_MAC_END_PTT, o, octets);
            m->address = out.source_id;
            m->payload.lc.source_id = out.source_id;
            m->payload.lc.group = out.group;
            return;
        }
        case MAC_PDU_IDLE: case MAC_PDU_ACTIVE: case MAC_PDU_HANGTIME:
            out.pdu_opcode = opcode;
            messages(octets);
            return;
        default:
            return;  // 0 and 5 are ignored, 7 is not used
        }
    }
};

}  // namespace

u32 mac_message_length(const u8 *msg, u32 remaining) {
    const u8 op = msg[0];
    if ((op >> 6) == 2) {
        if (remaining < 3) {
            return remaining;  // too short for its own length octet: the rest
        }
        if (msg[1] == MFID_OTHER && (op == 0x80 || op == 0x83)) {
            return op == 0x80 ? 8 : 7;
        }
        const u32 n = msg[2] & 0x3Fu;
        return n <= 2 || n > remaining ? remaining : n;
    }
    const u8 length = kLength[op];
    if (length != LEN_MARK) {
        return length;
    }
    if (op != 0x11 && op != 0x12) {
        return 0;
    }
    const u32 count = remaining >= 3 ? (msg[2] & 3u) : 0;  // the two bits from bit 22
    return op == 0x11 ? 2 * (2 + count) : 5 + 3 * count;
}

void mac_record_from_words(const u32 *values, const u16 *words, MacPduRecord *record) {
    record->slot = values[0];
    record->kind = values[1];
    record->channel_word = values[2];
    record->status = values[3];
    for (u32 i = 0; i < 12; ++i) {
        record->octets[2 * i] = static_cast<u8>(words[i] >> 8);
        record->octets[2 * i + 1] = static_cast<u8>(words[i]);
    }
}

void mac_decode_pdu(const MacPduRecord *record, u32 current_slot, MacDecoded *out) {
    std::memset(out, 0, sizeof *out);
    Decoder d{*record, *out, *cp_chanstate_get()};
    d.run(current_slot);
}
