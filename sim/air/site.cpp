// sim/air/site.cpp: the trunked sites' control channels.
#include "sim/air/site.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include <nettle/aes.h>

#include "platform/kernel/kernel.h"
#include "sim/air/air.h"
#include "sim/air/air_words.h"
#include "sim/air/site_data.h"

namespace sim::air {

namespace {

struct Running {
    AirSite site;
    KHwEvent tick{};
    u32 position = 0;  // the next TSBK of the cycle
    bool silent = false;
    u32 loss_every = 0;
    u64 tsdus = 0;
    u64 tsbks = 0;
    AirSiteAnswers answers;
    std::vector<std::pair<u64, AirTsbk>> pending;  // answers by the time they are due
    std::vector<std::pair<u64, AirUnit>> pending_units;  // packets, each in place of a TSDU
    // The authentication demand out: the registration request it answered, seed and challenge.
    bool demanded = false;
    std::vector<u8> auth_request;
    std::array<u8, 10> seed{};
    std::array<u8, 5> challenge{};
    u64 random = 0x9E3779B97F4A7C15ull;
    std::vector<AirTsbk> cycle;  // the broadcast cycle as of g_view_version cycle_version
    u64 cycle_version = 0;
};

// Stable addresses: the hardware events point into the records.
std::deque<std::unique_ptr<Running>> g_sites;
std::vector<AirSite> g_view;
u64 g_view_version = 1;  // counts the changes of g_view: a site's cycle is built again after one

using Args = std::array<u8, 8>;

AirTsbk tsbk(u8 opcode, const Args &a) { return air_tsbk(opcode, 0, std::span<const u8, 8>(a)); }

void put16(Args &a, u32 at, u16 v) {
    a[at] = static_cast<u8>(v >> 8);
    a[at + 1] = static_cast<u8>(v);
}

// Octets 2..9 of the block are args[0..7]; the decoder's bit offsets count from octet 0.
AirTsbk net_status(const AirSite &s) {
    Args a{};
    a[0] = s.lra;
    // WACN: block bits 24-43; system id: bits 44-55.
    const u64 v = (u64{s.wacn & 0xFFFFF} << 12) | (s.system_id & 0xFFF);
    for (u32 i = 0; i < 4; ++i) {
        a[1 + i] = static_cast<u8>(v >> (24 - 8 * i));
    }
    put16(a, 5, site_channel_word(s));
    a[7] = s.service_class;
    return tsbk(OP_NET_STS_BCST, a);
}

AirTsbk iden_up(const AirSite &s) {
    Args a{};
    const u32 spacing = s.spacing_hz / 125;
    const u32 base = s.base_hz / 5;
    if (s.vu_iden) {
        // Bits 16-19 identifier, 20-23 bandwidth, 24-37 offset (sign 0x2000, in spacings),
        // 38-47 spacing.
        const u32 mag = spacing != 0 ? static_cast<u32>(std::abs(s.tx_offset_hz)) / s.spacing_hz : 0;
        const u32 off = (s.tx_offset_hz >= 0 ? 0x2000u : 0u) | (mag & 0x1FFF);
        const u32 w = (u32{s.iden} & 0xF) << 28 | 0x4u << 24 | off << 10 | (spacing & 0x3FF);
        a[0] = static_cast<u8>(w >> 24);
        a[1] = static_cast<u8>(w >> 16);
        a[2] = static_cast<u8>(w >> 8);
        a[3] = static_cast<u8>(w);
    } else {
        // Bits 16-19 identifier, 20-28 bandwidth, 29-37 offset (sign 0x100, 250 kHz units),
        // 38-47 spacing.
        const u32 mag = static_cast<u32>(std::abs(s.tx_offset_hz)) / 250'000;
        const u32 off = (s.tx_offset_hz >= 0 ? 0x100u : 0u) | (mag & 0xFF);
        const u32 w = (u32{s.iden} & 0xF) << 28 | 0x64u << 19 | off << 10 | (spacing & 0x3FF);
        a[0] = static_cast<u8>(w >> 24);
        a[1] = static_cast<u8>(w >> 16);
        a[2] = static_cast<u8>(w >> 8);
        a[3] = static_cast<u8>(w);
    }
    a[4] = static_cast<u8>(base >> 24);
    a[5] = static_cast<u8>(base >> 16);
    a[6] = static_cast<u8>(base >> 8);
    a[7] = static_cast<u8>(base);
    return tsbk(s.vu_iden ? OP_IDEN_UP_VU : OP_IDEN_UP, a);
}

// RFSS_STS_BCST and ADJ_STS_BCST share a layout: LRA, four flag bits (block bits 24-27) and the
// system id (bits 28-39), RFSS, site, channel, service class.
Args site_args(const AirSite &s, u8 flags) {
    Args a{};
    a[0] = s.lra;
    a[1] = static_cast<u8>((flags & 0xF) << 4 | ((s.system_id >> 8) & 0xF));
    a[2] = static_cast<u8>(s.system_id);
    a[3] = s.rfss;
    a[4] = s.site;
    put16(a, 5, site_channel_word(s));
    a[7] = s.service_class;
    return a;
}

AirTsbk rfss_status(const AirSite &s) {
    // Bit 27 (the last flag bit): the site's network connection is active.
    return tsbk(OP_RFSS_STS_BCST, site_args(s, s.connected ? 0x1 : 0x0));
}

AirTsbk system_service(const AirSite &s) {
    Args a{};
    a[0] = s.registration_period;
    const u32 data = s.data_service ? SITE_DATA_SERVICE_BITS : 0;
    a[1] = 0x00;  // services available
    a[2] = static_cast<u8>(data >> 8);
    a[3] = 0x3F;
    a[4] = 0x00;  // services supported
    a[5] = static_cast<u8>(data >> 8);
    a[6] = 0x3F;
    a[7] = 4;  // request priority level
    return tsbk(OP_SYS_SRV_BCST, a);
}

AirTsbk adjacent(const AirSite &other) {
    // Flags C F V A: conventional 0, failure 0, valid 1, active network connection.
    return tsbk(OP_ADJ_STS_BCST, site_args(other, static_cast<u8>(0x2 | (other.connected ? 1 : 0))));
}

AirTsbk secondary(const AirSite &s) {
    Args a{};
    a[0] = s.rfss;
    a[1] = s.site;
    put16(a, 2, site_channel_word(s));
    a[4] = s.service_class;
    put16(a, 5, site_channel_word(s));
    a[7] = s.service_class;
    return tsbk(OP_SCCB, a);
}

}  // namespace

u32 site_cc_hz(const AirSite &s) { return s.base_hz + u32{s.channel} * s.spacing_hz; }

u16 site_channel_word(const AirSite &s) {
    return static_cast<u16>((u32{s.iden} & 0xF) << 12 | (s.channel & 0xFFF));
}

std::vector<AirTsbk> site_cycle(const std::vector<AirSite> &all, u32 i) {
    const AirSite &s = all[i];
    std::vector<AirTsbk> c;
    c.push_back(net_status(s));
    c.push_back(iden_up(s));
    if (s.tdma_iden != 0) {
        c.push_back(site_iden_up_tdma(s));
    }
    c.push_back(rfss_status(s));
    c.push_back(system_service(s));
    for (u32 k = 0; k < all.size(); ++k) {
        if (k != i) {
            c.push_back(adjacent(all[k]));
        }
    }
    c.push_back(secondary(s));
    while (c.size() % 3 != 0) {
        c.push_back(net_status(s));
    }
    return c;
}

u32 site_add(const AirSite &s) {
    const u32 index = static_cast<u32>(g_sites.size());
    auto r = std::make_unique<Running>();
    r->site = s;
    g_view.push_back(s);
    ++g_view_version;
    g_sites.push_back(std::move(r));
    Running &run = *g_sites.back();
    khw_event_init(&run.tick, "air site", [](uintptr_t data) {
        const u32 i = static_cast<u32>(data);
        if (i >= g_sites.size()) {
            return;
        }
        Running &me = *g_sites[i];
        khw_event_at(&me.tick, khw_now_ns() + SITE_TSDU_NS);
        if (me.silent) {
            return;
        }
        ++me.tsdus;
        if (me.loss_every != 0 && me.tsdus % me.loss_every == 0) {
            return;
        }
        if (me.cycle_version != g_view_version) {
            me.cycle = site_cycle(g_view, i);
            me.cycle_version = g_view_version;
        }
        const std::vector<AirTsbk> &cycle = me.cycle;
        std::vector<AirTsbk> three;
        const u64 now = khw_now_ns();
        for (auto it = me.pending_units.begin(); it != me.pending_units.end(); ++it) {
            if (it->first <= now) {
                const AirUnit unit = it->second;
                me.pending_units.erase(it);
                play(site_cc_hz(me.site), {unit}, now);
                return;
            }
        }
        for (auto it = me.pending.begin(); it != me.pending.end() && three.size() < 3;) {
            if (it->first <= now) {
                three.push_back(it->second);
                it = me.pending.erase(it);
            } else {
                ++it;
            }
        }
        while (three.size() < 3) {
            three.push_back(cycle[me.position % cycle.size()]);
            ++me.position;
        }
        me.tsbks += 3;
        play(site_cc_hz(me.site), {air_tsdu(me.site.nac, three)}, khw_now_ns());
    }, index);
    channel(site_cc_hz(s), s.rssi, s.nac);
    carrier(site_cc_hz(s), true);
    khw_event_at(&run.tick, khw_now_ns() + 1'000'000);
    return index;
}

void site_silence(u32 index, bool silent) {
    if (index >= g_sites.size()) {
        return;
    }
    Running &r = *g_sites[index];
    r.silent = silent;
    carrier(site_cc_hz(r.site), !silent);
}

void site_loss(u32 index, u32 every_nth) {
    if (index < g_sites.size()) {
        g_sites[index]->loss_every = every_nth;
    }
}

void site_set_tdma(u32 index, u8 iden, u16 colour_code) {
    if (index >= g_sites.size()) {
        return;
    }
    Running &r = *g_sites[index];
    r.site.tdma_iden = iden;
    r.site.colour_code = colour_code;
    g_view[index].tdma_iden = iden;
    g_view[index].colour_code = colour_code;
    ++g_view_version;
}

void site_set_tdma_voice(u32 index, u8 slot) {
    if (index < g_sites.size()) {
        g_sites[index]->site.tdma_voice_slot = slot;
        g_view[index].tdma_voice_slot = slot;
        ++g_view_version;
    }
}

void site_set_rssi(u32 index, s16 rssi) {
    if (index >= g_sites.size()) {
        return;
    }
    Running &r = *g_sites[index];
    r.site.rssi = rssi;
    g_view[index].rssi = rssi;
    ++g_view_version;
    channel(site_cc_hz(r.site), rssi, r.site.nac);
}

void site_set_registration_period(u32 index, u8 octet) {
    if (index >= g_sites.size()) {
        return;
    }
    g_sites[index]->site.registration_period = octet;
    g_view[index].registration_period = octet;
    ++g_view_version;
}

void site_set_identity(u32 index, u8 rfss, u8 site, u8 service_class) {
    if (index >= g_sites.size()) {
        return;
    }
    for (AirSite *s : {&g_sites[index]->site, &g_view[index]}) {
        s->rfss = rfss;
        s->site = site;
        s->service_class = service_class;
    }
    ++g_view_version;
}

void site_set_data_service(u32 index, bool on) {
    if (index >= g_sites.size()) {
        return;
    }
    g_sites[index]->site.data_service = on;
    g_view[index].data_service = on;
    ++g_view_version;
}

void sites_clear(void) {
    site_clear_peers();
    site_data_clear();
    for (auto &r : g_sites) {
        khw_event_cancel(&r->tick);
    }
    g_sites.clear();
    g_view.clear();
    ++g_view_version;
}

const std::vector<AirSite> &sites(void) { return g_view; }

u64 site_tsbks_sent(u32 index) { return index < g_sites.size() ? g_sites[index]->tsbks : 0; }

void site_set_answers(u32 index, const AirSiteAnswers &answers) {
    if (index < g_sites.size()) {
        g_sites[index]->answers = answers;
    }
}

AirSiteAnswers site_answers(u32 index) {
    return index < g_sites.size() ? g_sites[index]->answers : AirSiteAnswers{};
}

namespace {

u32 be24_at(const std::vector<u8> &o, u32 at) {
    return u32{o[at]} << 16 | u32{o[at + 1]} << 8 | o[at + 2];
}
void put24(Args &a, u32 at, u32 v) {
    a[at] = static_cast<u8>(v >> 16);
    a[at + 1] = static_cast<u8>(v >> 8);
    a[at + 2] = static_cast<u8>(v);
}

std::string describe_inbound(const std::vector<u8> &o) {
    char b[128];
    if (std::string data; site_data_describe_inbound(o, &data)) {
        return data;
    }
    const u8 op = o[0] & 0x3F;
    if (o[1] == 0 && op == OP_U_REG) {
        const u32 ws = be24_at(o, 3) << 8 | o[6];
        std::snprintf(b, sizeof b, "U_REG_REQ wacn=%05X sys=%03X unit=%u", ws >> 12, ws & 0xFFF,
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_GRP_AFF) {
        std::snprintf(b, sizeof b, "GRP_AFF_REQ tg=%u sys=%03X unit=%u",
                      u32{o[5]} << 8 | o[6], (u32{o[3]} << 8 | o[4]) & 0xFFF, be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_LOC_REG_REQ) {
        std::snprintf(b, sizeof b, "LOC_REG_REQ lra=%u tg=%u unit=%u", o[4], u32{o[5]} << 8 | o[6],
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_U_DE_REG_REQ) {
        const u32 ws = be24_at(o, 3) << 8 | o[6];
        std::snprintf(b, sizeof b, "U_DE_REG_REQ wacn=%05X sys=%03X unit=%u", ws >> 12,
                      ws & 0xFFF, be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_EMRG_ALRM_REQ) {
        std::snprintf(b, sizeof b, "EMRG_ALRM_REQ tg=%u unit=%u", u32{o[5]} << 8 | o[6],
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_CALL_ALRT) {
        std::snprintf(b, sizeof b, "CALL_ALRT_REQ target=%u unit=%u", be24_at(o, 4), be24_at(o, 7));
    } else if (o[1] == 0 && (op == OP_STS_UPDT || op == OP_STS_Q_RSP)) {
        std::snprintf(b, sizeof b, "%s status=%02X%02X target=%u unit=%u",
                      op == OP_STS_UPDT ? "STS_UPDT_REQ" : "STS_Q_RSP", o[2], o[3], be24_at(o, 4),
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_STS_Q) {
        std::snprintf(b, sizeof b, "STS_Q_REQ target=%u unit=%u", be24_at(o, 4), be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_MSG_UPDT) {
        std::snprintf(b, sizeof b, "MSG_UPDT_REQ msg=%u target=%u unit=%u", u32{o[2]} << 8 | o[3],
                      be24_at(o, 4), be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_EXT_FNCT) {
        std::snprintf(b, sizeof b, "EXT_FNCT_RSP fn=%04X arg=%06X unit=%u", u32{o[2]} << 8 | o[3],
                      be24_at(o, 4), be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_ACK_RSP_U) {
        std::snprintf(b, sizeof b, "ACK_RSP_U svc=%02X target=%u unit=%u", o[2] & 0x3F,
                      be24_at(o, 4), be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_GRP_V_REQ) {
        std::snprintf(b, sizeof b, "GRP_V_REQ opts=%02X tg=%u unit=%u", o[2], u32{o[5]} << 8 | o[6],
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_UU_V_REQ) {
        std::snprintf(b, sizeof b, "UU_V_REQ opts=%02X target=%u unit=%u", o[2], be24_at(o, 4),
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_UU_ANS_RSP) {
        std::snprintf(b, sizeof b, "UU_ANS_RSP opts=%02X answer=%02X target=%u unit=%u", o[2], o[3],
                      be24_at(o, 4), be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_TELE_INT_ANS) {
        std::snprintf(b, sizeof b, "TELE_INT_ANS_RSP opts=%02X answer=%02X unit=%u", o[2], o[3],
                      be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_AUTH_RSP) {
        std::snprintf(b, sizeof b, "AUTH_RSP flag=%u res=%02X%02X%02X%02X unit=%u", o[2] & 1, o[3],
                      o[4], o[5], o[6], be24_at(o, 7));
    } else if (o[1] == 0 && op == OP_CAN_SRV_REQ) {
        std::snprintf(b, sizeof b, "CAN_SRV_REQ svc=%02X reason=%02X unit=%u", o[2] & 0x3F, o[3],
                      be24_at(o, 7));
    } else {
        std::snprintf(b, sizeof b, "ISP op=%02X mfid=%02X", op, o[1]);
    }
    return b;
}

std::string describe_answer(const AirTsbk &t) {
    char b[128];
    if (std::string data; site_data_describe_answer(t, &data)) {
        return data;
    }
    const u8 op = t[0] & 0x3F;
    const u32 address = u32{t[7]} << 16 | u32{t[8]} << 8 | t[9];
    static const char *const kWords[4] = {"accept", "fail", "deny", "refuse"};
    switch (op) {
    case OP_GRP_V_CH_GRANT:
        std::snprintf(b, sizeof b, "GRP_V_CH_GRANT opts=%02X ch=%04X tg=%u src=%u", t[2],
                      u32{t[3]} << 8 | t[4], u32{t[5]} << 8 | t[6], address);
        break;
    case OP_U_REG:
        std::snprintf(b, sizeof b, "U_REG_RSP %s unit=%u wuid=%u", kWords[t[2] >> 4 & 3],
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_GRP_AFF:
        std::snprintf(b, sizeof b, "GRP_AFF_RSP %s tg=%u unit=%u", kWords[t[2] & 3],
                      u32{t[5]} << 8 | t[6], address);
        break;
    case OP_LOC_REG_RSP:
        std::snprintf(b, sizeof b, "LOC_REG_RSP %s tg=%u rfss=%u site=%u unit=%u", kWords[t[2] & 3],
                      u32{t[3]} << 8 | t[4], t[5], t[6], address);
        break;
    case OP_U_DE_REG_ACK: {
        const u32 ws = u32{t[3]} << 24 | u32{t[4]} << 16 | u32{t[5]} << 8 | t[6];
        std::snprintf(b, sizeof b, "U_DE_REG_ACK wacn=%05X sys=%03X unit=%u", ws >> 12,
                      ws & 0xFFF, address);
        break;
    }
    case OP_TELE_INT_CH_GRANT:
        std::snprintf(b, sizeof b, "TELE_INT_CH_GRANT ch=%04X unit=%u", u32{t[3]} << 8 | t[4], address);
        break;
    case OP_TELE_INT_ANS: {
        char digits[11];
        u32 n = 0;
        for (u32 i = 0; i < 10; ++i) {
            const u8 d = static_cast<u8>(t[2 + i / 2] >> (i % 2 == 0 ? 4 : 0) & 0xF);
            if (d == 15) {
                break;
            }
            digits[n++] = d <= 9 ? static_cast<char>('0' + d) : d == 10 ? '*' : d == 11 ? '#' : '?';
        }
        digits[n] = '\0';
        std::snprintf(b, sizeof b, "TELE_INT_ANS_REQ digits=%s target=%u", digits, address);
        break;
    }
    case OP_UU_V_CH_GRANT:
        std::snprintf(b, sizeof b, "UU_V_CH_GRANT ch=%04X target=%u src=%u", u32{t[2]} << 8 | t[3],
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_UU_ANS_REQ:
        std::snprintf(b, sizeof b, "UU_ANS_REQ opts=%02X target=%u src=%u", t[2],
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_CALL_ALRT:
        std::snprintf(b, sizeof b, "CALL_ALRT target=%u source=%u",
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_STS_UPDT:
        std::snprintf(b, sizeof b, "STS_UPDT status=%02X%02X target=%u source=%u", t[2], t[3],
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_STS_Q:
        std::snprintf(b, sizeof b, "STS_Q target=%u source=%u",
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_MSG_UPDT:
        std::snprintf(b, sizeof b, "MSG_UPDT msg=%u target=%u source=%u", u32{t[2]} << 8 | t[3],
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_EXT_FNCT:
        std::snprintf(b, sizeof b, "EXT_FNCT_CMD fn=%04X arg=%06X target=%u", u32{t[2]} << 8 | t[3],
                      u32{t[4]} << 16 | u32{t[5]} << 8 | t[6], address);
        break;
    case OP_QUE_RSP:
    case OP_DENY_RSP:
        std::snprintf(b, sizeof b, "%s svc=%02X reason=%02X unit=%u",
                      op == OP_QUE_RSP ? "QUE_RSP" : "DENY_RSP", t[2] & 0x3F, t[3], address);
        break;
    default:
        std::snprintf(b, sizeof b, "ACK_RSP_FNE svc=%02X unit=%u", t[2] & 0x3F, address);
        break;
    }
    return b;
}

// ACK_RSP_FNE, QUE_RSP or DENY_RSP for the request's service, to the requesting unit.
AirTsbk service_answer(AirAnswer kind, u8 service, u8 reason, const std::vector<u8> &o) {
    Args a{};
    a[0] = service & 0x3F;
    a[5] = o[7];
    a[6] = o[8];
    a[7] = o[9];
    if (kind == AirAnswer::ACK) {
        return tsbk(OP_ACK_RSP_FNE, a);
    }
    a[1] = reason;
    return tsbk(kind == AirAnswer::QUEUE ? OP_QUE_RSP : OP_DENY_RSP, a);
}

bool is_service_answer(AirAnswer a) {
    return a == AirAnswer::ACK || a == AirAnswer::QUEUE || a == AirAnswer::DENY_RSP;
}

}  // namespace

bool site_answer_for(const AirSite &site, const AirSiteAnswers &answers, const std::vector<u8> &o,
                     AirTsbk *answer) {
    if (o.size() < 10 || o[1] != 0) {
        return false;
    }
    const u8 op = o[0] & 0x3F;
    AirAnswer kind = AirAnswer::MUTE;
    switch (op) {
    case OP_U_REG: kind = answers.reg; break;
    case OP_GRP_AFF: kind = answers.aff; break;
    case OP_LOC_REG_REQ: kind = answers.loc; break;
    case OP_U_DE_REG_REQ: kind = answers.dereg; break;
    case OP_CAN_SRV_REQ: kind = answers.ack_cancel ? AirAnswer::ACK : AirAnswer::MUTE; break;
    case OP_EMRG_ALRM_REQ: kind = answers.alarm; break;
    case OP_CALL_ALRT: kind = answers.page; break;
    case OP_STS_UPDT:
    case OP_MSG_UPDT: kind = answers.status; break;
    case OP_GRP_V_REQ:
        if (answers.voice != AirAnswer::ACCEPT) {
            kind = answers.voice;
            break;
        }
        // The requested talkgroup granted, the requesting unit as source.
        *answer = site_group_grant(site, static_cast<u16>(u32{o[5]} << 8 | o[6]), be24_at(o, 7),
                                   (o[2] & 0x80) != 0);
        return true;
    default: return false;
    }
    if (op == OP_CALL_ALRT && kind == AirAnswer::ACK) {
        // The acknowledge names the called unit in its additional information (AIV set).
        Args a{};
        a[0] = static_cast<u8>(0x80 | op);
        a[2] = o[4];
        a[3] = o[5];
        a[4] = o[6];
        a[5] = o[7];
        a[6] = o[8];
        a[7] = o[9];
        *answer = tsbk(OP_ACK_RSP_FNE, a);
        return true;
    }
    if (kind == AirAnswer::MUTE) {
        return false;
    }
    if (is_service_answer(kind)) {
        *answer = service_answer(kind, op, answers.reason, o);
        return true;
    }
    const u8 value = static_cast<u8>(kind) & 3;
    Args a{};
    switch (op) {
    case OP_U_REG: {
        const u32 unit = be24_at(o, 7);
        const u32 wuid = answers.assigned_unit != 0 ? answers.assigned_unit : unit;
        // Response value in block bits 18-19, system id in bits 20-31, the unit's id, its
        // working id.
        a[0] = static_cast<u8>(value << 4 | (site.system_id >> 8 & 0xF));
        a[1] = static_cast<u8>(site.system_id);
        put24(a, 2, unit);
        put24(a, 5, wuid);
        *answer = tsbk(OP_U_REG, a);
        return true;
    }
    case OP_GRP_AFF:
        // Response value in block bits 22-23, the announcement group, the group, the unit.
        a[0] = value;
        put16(a, 1, 0);
        a[3] = o[5];
        a[4] = o[6];
        a[5] = o[7];
        a[6] = o[8];
        a[7] = o[9];
        *answer = tsbk(OP_GRP_AFF, a);
        return true;
    case OP_LOC_REG_REQ:
        // Response value in block bits 22-23, the group, the site's RFSS and site id, the unit.
        a[0] = value;
        a[1] = o[5];
        a[2] = o[6];
        a[3] = site.rfss;
        a[4] = site.site;
        a[5] = o[7];
        a[6] = o[8];
        a[7] = o[9];
        *answer = tsbk(OP_LOC_REG_RSP, a);
        return true;
    case OP_U_DE_REG_REQ: {
        // The site's WACN in block bits 24-43 and system id in 44-55, the unit.
        const u32 ws = site.wacn << 12 | (site.system_id & 0xFFF);
        a[1] = static_cast<u8>(ws >> 24);
        a[2] = static_cast<u8>(ws >> 16);
        a[3] = static_cast<u8>(ws >> 8);
        a[4] = static_cast<u8>(ws);
        a[5] = o[7];
        a[6] = o[8];
        a[7] = o[9];
        *answer = tsbk(OP_U_DE_REG_ACK, a);
        return true;
    }
    default: return false;
    }
}

AirTsbk site_call_alert_tsbk(u32 from, u32 to) {
    Args a{};
    put24(a, 2, to);
    put24(a, 5, from);
    return tsbk(OP_CALL_ALRT, a);
}

void site_call_alert(u32 index, u32 from, u32 to) {
    if (index >= g_sites.size()) {
        return;
    }
    Running &r = *g_sites[index];
    const AirTsbk t = site_call_alert_tsbk(from, to);
    log_note("site " + std::to_string(index) + " > " + describe_answer(t));
    r.pending.emplace_back(khw_now_ns(), t);
}

AirTsbk site_unit_service_tsbk(u8 opcode, u32 from, u32 to, u16 value) {
    Args a{};
    a[0] = static_cast<u8>(value >> 8);
    a[1] = static_cast<u8>(value);
    put24(a, 2, to);
    put24(a, 5, from);
    return tsbk(opcode, a);
}

AirTsbk site_ext_function_tsbk(u32 to, u16 function, u32 argument) {
    Args a{};
    a[0] = static_cast<u8>(function >> 8);
    a[1] = static_cast<u8>(function);
    put24(a, 2, argument);
    put24(a, 5, to);
    return tsbk(OP_EXT_FNCT, a);
}

namespace {

void send_ahead(u32 index, const AirTsbk &t) {
    if (index >= g_sites.size()) {
        return;
    }
    log_note("site " + std::to_string(index) + " > " + describe_answer(t));
    g_sites[index]->pending.emplace_back(khw_now_ns(), t);
}

}  // namespace

void site_status_update(u32 index, u32 from, u32 to, u16 status) {
    send_ahead(index, site_unit_service_tsbk(OP_STS_UPDT, from, to, status));
}
void site_status_query(u32 index, u32 from, u32 to) {
    send_ahead(index, site_unit_service_tsbk(OP_STS_Q, from, to, 0));
}
void site_message_update(u32 index, u32 from, u32 to, u16 message) {
    send_ahead(index, site_unit_service_tsbk(OP_MSG_UPDT, from, to, message));
}
void site_ext_function(u32 index, u32 to, u16 function, u32 argument) {
    send_ahead(index, site_ext_function_tsbk(to, function, argument));
}

namespace {

std::map<u32, AirPeerScript> g_peers;

void send_later(u32 index, u64 at_ns, const AirTsbk &t, const std::string &who) {
    Running &r = *g_sites[index];
    log_note(who + " > " + describe_answer(t));
    r.pending.emplace_back(at_ns, t);
}

// UU_V_REQ: the called unit is paged and answers by its script.
void unit_request(u32 index, const std::vector<u8> &o, u64 time_ns) {
    Running &r = *g_sites[index];
    const u32 target = be24_at(o, 4);
    const u32 source = be24_at(o, 7);
    const u64 paged = time_ns + u64{r.answers.delay_ms} * 1'000'000;
    send_later(index, paged, site_unit_page(target, source), "site " + std::to_string(index));
    const auto it = g_peers.find(target);
    const AirPeerScript script = it != g_peers.end() ? it->second : AirPeerScript{};
    char line[96];
    if (script.answer == AirPeerAnswer::SILENT) {
        std::snprintf(line, sizeof line, "unit %u answers nothing", target);
        log_note(line);
        return;
    }
    std::snprintf(line, sizeof line, "unit %u > UU_ANS_RSP answer=%02X target=%u", target,
                  static_cast<u32>(script.answer), source);
    log_note(line);
    const u64 answered = paged + u64{script.delay_ms} * 1'000'000;
    if (script.answer == AirPeerAnswer::PROCEED) {
        channel(site_traffic_hz(r.site), r.site.rssi, r.site.nac);
        send_later(index, answered, site_unit_grant(r.site, target, source), "site " + std::to_string(index));
    } else {
        send_later(index, answered, service_answer(AirAnswer::DENY_RSP, OP_UU_V_REQ, r.answers.reason, o),
                   "site " + std::to_string(index));
    }
}

// UU_ANS_RSP from the radio: proceed is granted, the radio as target and the caller as source.
void unit_answer(u32 index, const std::vector<u8> &o, u64 time_ns) {
    Running &r = *g_sites[index];
    if (o[3] != static_cast<u8>(AirPeerAnswer::PROCEED)) {
        log_note("site " + std::to_string(index) + " answers nothing");
        return;
    }
    channel(site_traffic_hz(r.site), r.site.rssi, r.site.nac);
    send_later(index, time_ns + u64{r.answers.delay_ms} * 1'000'000,
               site_unit_grant(r.site, be24_at(o, 7), be24_at(o, 4)), "site " + std::to_string(index));
}

}  // namespace

void site_send_later(u32 index, u64 at_ns, const AirTsbk &t) {
    if (index < g_sites.size()) {
        send_later(index, at_ns, t, "site " + std::to_string(index));
    }
}

void site_set_peer(u32 unit, const AirPeerScript &script) { g_peers[unit] = script; }

AirTsbk site_phone_page(u32 to, const std::string &digits) {
    Args a{};
    for (u32 i = 0; i < 10; ++i) {
        u8 d = 15;
        if (i < digits.size()) {
            const char c = digits[i];
            d = c >= '0' && c <= '9' ? static_cast<u8>(c - '0') : c == '*' ? 10 : c == '#' ? 11 : 15;
        }
        a[i / 2] = static_cast<u8>(a[i / 2] | (i % 2 == 0 ? d << 4 : d));
    }
    put24(a, 5, to);
    return tsbk(OP_TELE_INT_ANS, a);
}

AirTsbk site_phone_grant(const AirSite &s, u32 unit) {
    Args a{};
    put16(a, 1, static_cast<u16>((u32{s.iden} & 0xF) << 12 | site_traffic_channel(s)));
    put24(a, 5, unit);
    return tsbk(OP_TELE_INT_CH_GRANT, a);
}

void site_phone_call(u32 index, u32 to, const std::string &digits) {
    if (index >= g_sites.size()) {
        return;
    }
    send_later(index, khw_now_ns(), site_phone_page(to, digits), "site " + std::to_string(index));
}

bool site_dial_digits(const std::vector<u8> &data, std::string *digits) {
    if (data.size() < 3 || data[0] != OP_TELE_INT_DIAL_REQ || data[1] > 34 ||
        data.size() < 3 + (u32{data[1]} + 1) / 2) {
        return false;
    }
    digits->clear();
    for (u32 i = 0; i < data[1]; ++i) {
        const u8 d = static_cast<u8>(data[3 + i / 2] >> (i % 2 == 0 ? 4 : 0) & 0xF);
        digits->push_back(d <= 9 ? static_cast<char>('0' + d) : d == 10 ? '*' : d == 11 ? '#' : d == 14 ? 'P' : '?');
    }
    return true;
}

void site_on_packet(u32 hz, const AirPacket &packet, u64 time_ns) {
    for (u32 i = 0; i < g_sites.size(); ++i) {
        Running &r = *g_sites[i];
        const u32 uplink = static_cast<u32>(static_cast<s64>(site_cc_hz(r.site)) + r.site.tx_offset_hz);
        if ((hz > uplink ? hz - uplink : uplink - hz) > AIR_TUNE_TOLERANCE_HZ || r.silent) {
            continue;
        }
        std::vector<u8> data = air_packet_data(packet);
        if (data.size() < 4) {
            return;
        }
        const u32 crc = u32{data[data.size() - 4]} << 24 | u32{data[data.size() - 3]} << 16 |
                        u32{data[data.size() - 2]} << 8 | data[data.size() - 1];
        data.resize(data.size() - 4);
        const bool crc_ok = air_crc32(data) == crc;
        std::string digits;
        if (!site_dial_digits(data, &digits)) {
            log_note("site " + std::to_string(i) + " < packet on SAP 61 not a dial request");
            return;
        }
        const u32 unit = u32{packet.header[3]} << 16 | u32{packet.header[4]} << 8 | packet.header[5];
        log_note("site " + std::to_string(i) + " < TELE_INT_DIAL_REQ digits=" + digits + " unit=" +
                 std::to_string(unit) + (crc_ok ? " crc32 ok" : " crc32 bad"));
        if (!crc_ok) {
            return;
        }
        channel(site_traffic_hz(r.site), r.site.rssi, r.site.nac);
        send_later(i, time_ns + u64{r.answers.delay_ms} * 1'000'000, site_phone_grant(r.site, unit),
                   "site " + std::to_string(i));
        return;
    }
}
void site_clear_peers(void) { g_peers.clear(); }

AirTsbk site_unit_grant(const AirSite &s, u32 target, u32 source) {
    Args a{};
    put16(a, 0, static_cast<u16>((u32{s.iden} & 0xF) << 12 | site_traffic_channel(s)));
    put24(a, 2, target);
    put24(a, 5, source);
    return tsbk(OP_UU_V_CH_GRANT, a);
}

AirTsbk site_unit_page(u32 target, u32 source) {
    Args a{};
    put24(a, 2, target);
    put24(a, 5, source);
    return tsbk(OP_UU_ANS_REQ, a);
}

void site_unit_call(u32 index, u32 from, u32 to) {
    if (index >= g_sites.size()) {
        return;
    }
    send_later(index, khw_now_ns(), site_unit_page(to, from), "site " + std::to_string(index));
}

AirUnit site_auth_demand(const AirSite &s, u32 unit, std::span<const u8, 10> seed,
                         std::span<const u8, 5> challenge) {
    AirMbt p;
    p.opcode = OP_AUTH_DMD;
    p.o3 = {static_cast<u8>(unit >> 16), static_cast<u8>(unit >> 8), static_cast<u8>(unit)};
    p.o8 = {static_cast<u8>(s.wacn >> 12), static_cast<u8>(s.wacn >> 4)};
    p.data = {static_cast<u8>((s.wacn & 0xF) << 4 | (s.system_id >> 8 & 0xF)),
              static_cast<u8>(s.system_id), static_cast<u8>(unit >> 16), static_cast<u8>(unit >> 8),
              static_cast<u8>(unit)};
    for (u8 v : seed) {
        p.data.push_back(v);
    }
    for (u8 v : challenge) {
        p.data.push_back(v);
    }
    return air_mbt(s.nac, p);
}

std::array<u8, 4> site_auth_answer(std::span<const u8, 16> key, std::span<const u8, 10> seed,
                                   std::span<const u8, 5> challenge) {
    u8 block[16] = {};
    u8 session[16];
    aes128_ctx c;
    aes128_set_encrypt_key(&c, key.data());
    std::memcpy(block, seed.data(), seed.size());
    aes128_encrypt(&c, 16, session, block);
    aes128_set_encrypt_key(&c, session);
    std::memset(block, 0, sizeof block);
    std::memcpy(block, challenge.data(), challenge.size());
    u8 out[16];
    aes128_encrypt(&c, 16, out, block);
    return {out[0], out[1], out[2], out[3]};
}

namespace {

std::string hex_of(std::span<const u8> v) {
    std::string out;
    char b[3];
    for (u8 x : v) {
        std::snprintf(b, sizeof b, "%02X", x);
        out += b;
    }
    return out;
}

// A registration request while authentication is on gets the demand; the answer to the demand
// gets the verdict.
void auth_inbound(u32 i, const std::vector<u8> &o, u64 time_ns) {
    Running &r = *g_sites[i];
    const std::string who = "site " + std::to_string(i);
    const u64 due = time_ns + u64{r.answers.delay_ms} * 1'000'000;
    const u32 unit = be24_at(o, 7);
    if ((o[0] & 0x3F) == OP_U_REG) {
        for (u8 &x : r.seed) {
            r.random = r.random * 6364136223846793005ull + 1442695040888963407ull;
            x = static_cast<u8>(r.random >> 56);
        }
        for (u8 &x : r.challenge) {
            r.random = r.random * 6364136223846793005ull + 1442695040888963407ull;
            x = static_cast<u8>(r.random >> 56);
        }
        r.demanded = true;
        r.auth_request = o;
        log_note(who + " > AUTH_DMD unit=" + std::to_string(unit) + " seed=" + hex_of(r.seed) +
                 " challenge=" + hex_of(r.challenge) + " keylen=16");
        r.pending_units.emplace_back(due, site_auth_demand(r.site, unit, r.seed, r.challenge));
        return;
    }
    if (!r.demanded) {
        log_note(who + " answers nothing");
        return;
    }
    const std::array<u8, 4> want = site_auth_answer(r.answers.auth_key, r.seed, r.challenge);
    const bool right = std::equal(want.begin(), want.end(), o.begin() + 3);
    log_note(who + " auth answer " + (right ? "right" : "wrong"));
    if (r.answers.auth_withhold) {
        log_note(who + " withholds the verdict");
        return;
    }
    r.demanded = false;
    AirTsbk answer{};
    if (right) {
        if (!site_answer_for(r.site, r.answers, r.auth_request, &answer)) {
            log_note(who + " answers nothing");
            return;
        }
    } else {
        Args a{};
        a[0] = AUTH_SERVICE;
        a[1] = AUTH_REASON_FAILED;
        a[5] = o[7];
        a[6] = o[8];
        a[7] = o[9];
        answer = tsbk(OP_DENY_RSP, a);
    }
    log_note(who + " > " + describe_answer(answer));
    r.pending.emplace_back(due, answer);
}

}  // namespace

void site_on_inbound(u32 hz, const std::vector<u8> &octets, u64 time_ns) {
    if (octets.size() < 12) {
        return;
    }
    for (u32 i = 0; i < g_sites.size(); ++i) {
        Running &r = *g_sites[i];
        const u32 uplink = static_cast<u32>(static_cast<s64>(site_cc_hz(r.site)) + r.site.tx_offset_hz);
        if ((hz > uplink ? hz - uplink : uplink - hz) > AIR_TUNE_TOLERANCE_HZ || r.silent) {
            continue;
        }
        log_note("site " + std::to_string(i) + " < " + describe_inbound(octets));
        if (site_data_inbound(i, octets, time_ns)) {
            return;
        }
        if (octets[1] == 0 && (octets[0] & 0x3F) == OP_UU_V_REQ) {
            unit_request(i, octets, time_ns);
            return;
        }
        if (octets[1] == 0 && (octets[0] & 0x3F) == OP_UU_ANS_RSP) {
            unit_answer(i, octets, time_ns);
            return;
        }
        if (octets[1] == 0 && (octets[0] & 0x3F) == OP_TELE_INT_ANS) {
            if (octets[3] != static_cast<u8>(AirPeerAnswer::PROCEED)) {
                log_note("site " + std::to_string(i) + " answers nothing");
                return;
            }
            channel(site_traffic_hz(r.site), r.site.rssi, r.site.nac);
            send_later(i, time_ns + u64{r.answers.delay_ms} * 1'000'000,
                       site_phone_grant(r.site, be24_at(octets, 7)), "site " + std::to_string(i));
            return;
        }
        if (octets[1] == 0 && ((octets[0] & 0x3F) == OP_AUTH_RSP ||
                               ((octets[0] & 0x3F) == OP_U_REG && r.answers.auth))) {
            auth_inbound(i, octets, time_ns);
            return;
        }
        AirTsbk answer{};
        if (!site_answer_for(r.site, r.answers, octets, &answer)) {
            log_note("site " + std::to_string(i) + " answers nothing");
            return;
        }
        log_note("site " + std::to_string(i) + " > " + describe_answer(answer));
        r.pending.emplace_back(time_ns + u64{r.answers.delay_ms} * 1'000'000, answer);
        return;
    }
}

u16 site_traffic_channel(const AirSite &s) {
    return s.traffic_channel != 0 ? s.traffic_channel : static_cast<u16>((s.channel + 20) & 0xFFF);
}

u32 site_traffic_hz(const AirSite &s) { return s.base_hz + u32{site_traffic_channel(s)} * s.spacing_hz; }

u32 site_traffic_uplink_hz(const AirSite &s) {
    return static_cast<u32>(static_cast<s64>(site_traffic_hz(s)) + s.tx_offset_hz);
}

AirTsbk site_group_grant(const AirSite &s, u16 talkgroup, u32 source, bool emergency) {
    Args a{};
    a[0] = emergency ? 0x80 : 0x00;  // service options
    const u16 ch = s.tdma_voice_slot <= 1 && s.tdma_iden != 0
                       ? site_tdma_channel(s, s.tdma_voice_slot)
                       : static_cast<u16>((u32{s.iden} & 0xF) << 12 | site_traffic_channel(s));
    put16(a, 1, ch);
    put16(a, 3, talkgroup);
    put24(a, 5, source);
    return tsbk(OP_GRP_V_CH_GRANT, a);
}

std::vector<AirUnit> site_call_units(const AirSite &s, const AirSiteCall &call) {
    AirCall c;
    c.talkgroup = call.talkgroup;
    c.source = call.source;
    c.duration_ms = call.duration_ms;
    c.emergency = call.emergency;
    std::vector<AirUnit> units = call_units(c, s.nac);
    units.pop_back();  // the TDU
    if (call.end == AirCallEnd::TDULC) {
        units.push_back(air_tdulc(s.nac, air_lc_call_termination(0xFFFFFF)));
    } else if (call.end == AirCallEnd::TDU) {
        units.push_back(air_tdu(s.nac));
    }
    return units;
}

void site_group_call(u32 index, const AirSiteCall &call) {
    if (index >= g_sites.size()) {
        return;
    }
    Running &r = *g_sites[index];
    const u64 now = khw_now_ns();
    const AirTsbk grant = site_group_grant(r.site, call.talkgroup, call.source, call.emergency);
    r.pending.emplace_back(now, grant);
    Args u{};
    const u16 ch = static_cast<u16>((u32{r.site.iden} & 0xF) << 12 | site_traffic_channel(r.site));
    put16(u, 0, ch);
    put16(u, 2, call.talkgroup);
    put16(u, 4, ch);
    put16(u, 6, call.talkgroup);
    r.pending.emplace_back(now + 500'000'000, tsbk(OP_GRP_V_CH_GRANT_UPDT, u));
    log_note("site " + std::to_string(index) + " > " + describe_answer(grant));
    channel(site_traffic_hz(r.site), r.site.rssi, r.site.nac);
    play(site_traffic_hz(r.site), site_call_units(r.site, call), now + 300'000'000);
}

namespace {

bool num(const std::string &w, u64 *out) {
    if (w.empty()) {
        return false;
    }
    char *end = nullptr;
    const bool neg = w[0] == '-';
    const unsigned long long v = std::strtoull(w.c_str() + (neg ? 1 : 0), &end, 0);
    if (end == nullptr || *end != '\0') {
        return false;
    }
    *out = neg ? static_cast<u64>(-static_cast<long long>(v)) : v;
    return true;
}

// "851.0125" (MHz) or a plain number of Hz.
bool hz(const std::string &w, u64 *out) {
    const size_t dot = w.find('.');
    if (dot == std::string::npos) {
        return num(w, out);
    }
    u64 mhz = 0;
    if (!num(w.substr(0, dot), &mhz)) {
        return false;
    }
    std::string frac = w.substr(dot + 1);
    if (frac.size() > 6) {
        return false;
    }
    frac.append(6 - frac.size(), '0');
    // The fraction's digits are decimal, whatever zeros lead them (num would read them as octal).
    u64 f = 0;
    for (char c : frac) {
        if (c < '0' || c > '9') {
            return false;
        }
        f = f * 10 + static_cast<u64>(c - '0');
    }
    *out = mhz * 1'000'000 + f;
    return true;
}

}  // namespace

std::string site_answer_command(const std::vector<std::string> &w, bool run);
std::string site_call_command(const std::vector<std::string> &w, bool run);
std::string site_unit_service_command(const std::vector<std::string> &w, bool run);

std::string site_command(const std::vector<std::string> &w, bool run) {
    if (w.size() < 2) {
        return "site add ... | site silence I on|off | site loss I N | site rssi I T";
    }
    if (w[1] == "add") {
        AirSite s;
        for (size_t i = 2; i < w.size(); ++i) {
            const std::string &k = w[i];
            if (k == "vu") {
                s.vu_iden = true;
                continue;
            }
            if (k == "noconnect") {
                s.connected = false;
                continue;
            }
            if (i + 1 >= w.size()) {
                return "site add: " + air_shown(k) + " needs a value";
            }
            u64 v = 0;
            const std::string &val = w[++i];
            const bool ok = (k == "base") ? hz(val, &v) : num(val, &v);
            if (!ok) {
                return "site add: bad " + air_shown(k);
            }
            if (k == "sys") s.system_id = static_cast<u16>(v & 0xFFF);
            else if (k == "wacn") s.wacn = static_cast<u32>(v & 0xFFFFF);
            else if (k == "rfss") s.rfss = static_cast<u8>(v);
            else if (k == "site") s.site = static_cast<u8>(v);
            else if (k == "nac") s.nac = static_cast<u16>(v & 0xFFF);
            else if (k == "iden") s.iden = static_cast<u8>(v & 0xF);
            else if (k == "base") s.base_hz = static_cast<u32>(v);
            else if (k == "spacing") s.spacing_hz = static_cast<u32>(v);
            else if (k == "ch") s.channel = static_cast<u16>(v & 0xFFF);
            else if (k == "rssi") s.rssi = static_cast<s16>(static_cast<s64>(v));
            else if (k == "lra") s.lra = static_cast<u8>(v);
            else if (k == "class") s.service_class = static_cast<u8>(v);
            else return "site add: unknown " + air_shown(k);
        }
        if (s.spacing_hz == 0 || s.spacing_hz % 125 != 0 || s.base_hz % 5 != 0) {
            return "site add: base must be a multiple of 5 Hz, spacing of 125 Hz";
        }
        if (run) {
            site_add(s);
        }
        return "";
    }
    if (w[1] == "reg" || w[1] == "aff" || w[1] == "loc" || w[1] == "dereg" || w[1] == "alarm" ||
        w[1] == "page" || w[1] == "voice" || w[1] == "status") {
        return site_answer_command(w, run);
    }
    if (w[1] == "alert") {
        u64 index = 0, from = 0, to = 0;
        if (w.size() != 5 || !num(w[2], &index) || !num(w[3], &from) || !num(w[4], &to) ||
            from > 0xFFFFFF || to > 0xFFFFFF) {
            return "site alert I FROM TO";
        }
        if (run) site_call_alert(static_cast<u32>(index), static_cast<u32>(from), static_cast<u32>(to));
        return "";
    }
    if (w[1] == "call") {
        return site_call_command(w, run);
    }
    if (w[1] == "sts" || w[1] == "stsq" || w[1] == "msg" || w[1] == "extfn") {
        return site_unit_service_command(w, run);
    }
    if (w[1] == "tdma" || w[1] == "tdmacall" || w[1] == "tdmagrant" || w[1] == "tdmavoice") {
        return site_tdma_command(w, run);
    }
    if (w[1] == "data" || w[1] == "datachn" || w[1] == "datapage" || w[1] == "dataann") {
        return site_data_command(w, run);
    }
    if (w[1] == "uucall") {
        u64 index = 0, from = 0, to = 0;
        if (w.size() != 5 || !num(w[2], &index) || !num(w[3], &from) || !num(w[4], &to) ||
            from > 0xFFFFFF || to > 0xFFFFFF) {
            return "site uucall I FROM TO";
        }
        if (run) site_unit_call(static_cast<u32>(index), static_cast<u32>(from), static_cast<u32>(to));
        return "";
    }
    if (w[1] == "phone") {
        u64 index = 0, to = 0;
        if (w.size() != 5 || !num(w[2], &index) || !num(w[3], &to) || to > 0xFFFFFF || w[4].size() > 10 ||
            w[4].find_first_not_of("0123456789*#") != std::string::npos) {
            return "site phone I TO DIGITS (at most 10 of 0-9 * #)";
        }
        if (run) site_phone_call(static_cast<u32>(index), static_cast<u32>(to), w[4]);
        return "";
    }
    if (w[1] == "peer") {
        u64 unit = 0, ms = 1000;
        AirPeerScript p;
        if (w.size() < 4 || w.size() > 5 || !num(w[2], &unit) || unit > 0xFFFFFF ||
            (w.size() == 5 && !num(w[4], &ms))) {
            return "site peer UNIT proceed|deny|silent [MS]";
        }
        if (w[3] == "proceed") p.answer = AirPeerAnswer::PROCEED;
        else if (w[3] == "deny") p.answer = AirPeerAnswer::DENY;
        else if (w[3] == "silent") p.answer = AirPeerAnswer::SILENT;
        else return "site peer UNIT proceed|deny|silent [MS]";
        p.delay_ms = static_cast<u32>(ms);
        if (run) site_set_peer(static_cast<u32>(unit), p);
        return "";
    }
    if (w[1] == "auth") {
        u64 index = 0;
        const char *usage = "site auth I KEY [withhold] (KEY: 32 hex digits) or site auth I off";
        if (w.size() < 4 || w.size() > 5 || !num(w[2], &index)) {
            return usage;
        }
        AirSiteAnswers a = site_answers(static_cast<u32>(index));
        if (w[3] == "off" && w.size() == 4) {
            a.auth = false;
        } else {
            if (w[3].size() != 32 || w[3].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
                (w.size() == 5 && w[4] != "withhold")) {
                return usage;
            }
            for (u32 k = 0; k < 16; ++k) {
                a.auth_key[k] = static_cast<u8>(std::strtoul(w[3].substr(2 * k, 2).c_str(), nullptr, 16));
            }
            a.auth = true;
            a.auth_withhold = w.size() == 5;
        }
        if (run) site_set_answers(static_cast<u32>(index), a);
        return "";
    }
    if (w[1] == "ident") {
        u64 index = 0, rfss = 0, site = 0, klass = 0;
        if (w.size() != 6 || !num(w[2], &index) || !num(w[3], &rfss) || !num(w[4], &site) || !num(w[5], &klass) ||
            rfss > 0xFF || site > 0xFF || klass > 0xFF) {
            return "site ident I RFSS SITE CLASS";
        }
        if (run) {
            site_set_identity(static_cast<u32>(index), static_cast<u8>(rfss), static_cast<u8>(site),
                              static_cast<u8>(klass));
        }
        return "";
    }
    u64 index = 0;
    if (w.size() < 4 || !num(w[2], &index)) {
        return "site " + air_shown(w[1]) + " I ...";
    }
    if (w[1] == "silence") {
        if (w[3] != "on" && w[3] != "off") {
            return "site silence I on|off";
        }
        if (run) site_silence(static_cast<u32>(index), w[3] == "on");
        return "";
    }
    u64 v = 0;
    if (!num(w[3], &v)) {
        return "site " + air_shown(w[1]) + ": bad value";
    }
    if (w[1] == "loss") {
        if (run) site_loss(static_cast<u32>(index), static_cast<u32>(v));
        return "";
    }
    if (w[1] == "rssi") {
        if (run) site_set_rssi(static_cast<u32>(index), static_cast<s16>(static_cast<s64>(v)));
        return "";
    }
    if (w[1] == "period") {
        if (v > 0xFF) {
            return "site period: bad value";
        }
        if (run) site_set_registration_period(static_cast<u32>(index), static_cast<u8>(v));
        return "";
    }
    if (w[1] == "reason") {
        if (v > 0xFF) {
            return "site reason: bad value";
        }
        if (run) {
            AirSiteAnswers a = site_answers(static_cast<u32>(index));
            a.reason = static_cast<u8>(v);
            site_set_answers(static_cast<u32>(index), a);
        }
        return "";
    }
    if (w[1] == "delay") {
        if (run) {
            AirSiteAnswers a = site_answers(static_cast<u32>(index));
            a.delay_ms = static_cast<u32>(v);
            site_set_answers(static_cast<u32>(index), a);
        }
        return "";
    }
    return "site: unknown " + air_shown(w[1]);
}

namespace {

bool answer_word(const std::string &w, AirAnswer *out) {
    static const std::pair<const char *, AirAnswer> kWords[] = {
        {"accept", AirAnswer::ACCEPT}, {"fail", AirAnswer::FAIL},   {"deny", AirAnswer::DENY},
        {"refuse", AirAnswer::REFUSE}, {"ack", AirAnswer::ACK},     {"queue", AirAnswer::QUEUE},
        {"denyrsp", AirAnswer::DENY_RSP}, {"mute", AirAnswer::MUTE}};
    for (const auto &[name, value] : kWords) {
        if (w == name) {
            *out = value;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string site_answer_command(const std::vector<std::string> &w, bool run) {
    u64 index = 0;
    AirAnswer answer{};
    if (w.size() < 4 || !num(w[2], &index) || !answer_word(w[3], &answer)) {
        return "site " + air_shown(w[1]) + " I accept|fail|deny|refuse|ack|queue|denyrsp|mute" +
               (w[1] == "reg" ? " [id U]" : "");
    }
    u64 id = 0;
    if (w[1] == "reg" && w.size() >= 6 && w[4] == "id") {
        if (w.size() != 6 || !num(w[5], &id) || id > 0xFFFFFF) {
            return "site reg: bad id";
        }
    } else if (w.size() != 4) {
        return "site " + air_shown(w[1]) + ": too many words";
    }
    if ((w[1] == "alarm" || w[1] == "page" || w[1] == "status") && !is_service_answer(answer) &&
        answer != AirAnswer::MUTE) {
        return "site " + w[1] + " I ack|queue|denyrsp|mute";
    }
    if (w[1] == "voice" && answer != AirAnswer::ACCEPT && answer != AirAnswer::QUEUE &&
        answer != AirAnswer::DENY_RSP && answer != AirAnswer::MUTE) {
        return "site voice I accept|queue|denyrsp|mute";
    }
    if (run) {
        AirSiteAnswers a = site_answers(static_cast<u32>(index));
        if (w[1] == "reg") {
            a.reg = answer;
            a.assigned_unit = static_cast<u32>(id);
        } else if (w[1] == "aff") {
            a.aff = answer;
        } else if (w[1] == "loc") {
            a.loc = answer;
        } else if (w[1] == "alarm") {
            a.alarm = answer;
        } else if (w[1] == "page") {
            a.page = answer;
        } else if (w[1] == "status") {
            a.status = answer;
        } else if (w[1] == "voice") {
            a.voice = answer;
        } else {
            a.dereg = answer;
        }
        site_set_answers(static_cast<u32>(index), a);
    }
    return "";
}

std::string site_call_command(const std::vector<std::string> &w, bool run) {
    const std::string usage = "site call I tg G src S [ms D] [end tdulc|tdu|silence] [emergency]";
    u64 index = 0;
    if (w.size() < 3 || !num(w[2], &index)) {
        return usage;
    }
    AirSiteCall c;
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string &k = w[i];
        if (k == "emergency") {
            c.emergency = true;
            continue;
        }
        if (i + 1 >= w.size()) {
            return usage;
        }
        const std::string &v = w[++i];
        u64 n = 0;
        if (k == "end") {
            if (v == "tdulc") c.end = AirCallEnd::TDULC;
            else if (v == "tdu") c.end = AirCallEnd::TDU;
            else if (v == "silence") c.end = AirCallEnd::SILENCE;
            else return usage;
        } else if (!num(v, &n)) {
            return "site call: bad " + air_shown(k);
        } else if (k == "tg" && n <= 0xFFFF) {
            c.talkgroup = static_cast<u16>(n);
        } else if (k == "src" && n <= 0xFFFFFF) {
            c.source = static_cast<u32>(n);
        } else if (k == "ms" && n <= 600'000) {
            c.duration_ms = static_cast<u32>(n);
        } else {
            return "site call: bad " + air_shown(k);
        }
    }
    if (run) {
        site_group_call(static_cast<u32>(index), c);
    }
    return "";
}

std::string site_unit_service_command(const std::vector<std::string> &w, bool run) {
    const bool query = w[1] == "stsq";
    const size_t words = query ? 5 : 6;
    u64 v[4] = {};
    bool ok = w.size() == words;
    for (size_t i = 2; ok && i < words; ++i) {
        ok = num(w[i], &v[i - 2]);
    }
    if (w[1] == "extfn") {
        if (!ok || v[1] > 0xFFFFFF || v[2] > 0xFFFF || v[3] > 0xFFFFFF) {
            return "site extfn I TO F A";
        }
    } else if (!ok || v[1] > 0xFFFFFF || v[2] > 0xFFFFFF || (!query && v[3] > 0xFFFF)) {
        return "site " + air_shown(w[1]) + " I FROM TO" + (query ? "" : w[1] == "sts" ? " S" : " N");
    }
    if (!run) {
        return "";
    }
    const u32 index = static_cast<u32>(v[0]);
    if (w[1] == "sts") {
        site_status_update(index, static_cast<u32>(v[1]), static_cast<u32>(v[2]), static_cast<u16>(v[3]));
    } else if (query) {
        site_status_query(index, static_cast<u32>(v[1]), static_cast<u32>(v[2]));
    } else if (w[1] == "msg") {
        site_message_update(index, static_cast<u32>(v[1]), static_cast<u32>(v[2]), static_cast<u16>(v[3]));
    } else {
        site_ext_function(index, static_cast<u32>(v[1]), static_cast<u16>(v[2]), static_cast<u32>(v[3]));
    }
    return "";
}

}  // namespace sim::air
