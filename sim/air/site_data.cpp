// sim/air/site_data.cpp: the trunked sites' data channel service.
#include "sim/air/site_data.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/kernel/kernel.h"
#include "sim/air/air.h"
#include "sim/air/air_words.h"
#include "sim/air/sndcp_net.h"

namespace sim::air {

namespace {

using Args = std::array<u8, 8>;

AirTsbk tsbk(u8 opcode, const Args &a) { return air_tsbk(opcode, 0, std::span<const u8, 8>(a)); }

void put16(Args &a, u32 at, u16 v) {
    a[at] = static_cast<u8>(v >> 8);
    a[at + 1] = static_cast<u8>(v);
}
void put24(Args &a, u32 at, u32 v) {
    a[at] = static_cast<u8>(v >> 16);
    a[at + 1] = static_cast<u8>(v >> 8);
    a[at + 2] = static_cast<u8>(v);
}
u32 be24_at(const std::vector<u8> &o, u32 at) {
    return u32{o[at]} << 16 | u32{o[at + 1]} << 8 | o[at + 2];
}

// A second channel word of all ones: the grant's channel serves both directions.
constexpr u16 kSameChannel = 0xFFFF;

std::map<u32, AirAnswer> g_answer;  // by site index; missing: ACCEPT

AirAnswer answer_of(u32 index) {
    const auto it = g_answer.find(index);
    return it != g_answer.end() ? it->second : AirAnswer::ACCEPT;
}

// The grant to unit on its data channel, the channel brought up first.
void grant(u32 index, u8 options, u32 unit, u64 time_ns) {
    const AirSite &s = sites()[index];
    channel(site_data_hz(s), s.rssi, s.nac);
    carrier(site_data_hz(s), true);
    const u64 at = time_ns + u64{site_answers(index).delay_ms} * 1'000'000;
    site_send_later(index, at, site_data_grant(s, options, unit));
    sndcp_net_on_grant(unit, at);
}

}  // namespace

u16 site_data_channel(const AirSite &s) {
    return s.data_channel != 0 ? s.data_channel : static_cast<u16>((s.channel + 40) & 0xFFF);
}

u32 site_data_hz(const AirSite &s) { return s.base_hz + u32{site_data_channel(s)} * s.spacing_hz; }

u16 site_data_channel_word(const AirSite &s) {
    return static_cast<u16>((u32{s.iden} & 0xF) << 12 | site_data_channel(s));
}

AirTsbk site_data_grant(const AirSite &s, u8 options, u32 unit) {
    Args a{};
    a[0] = static_cast<u8>(options & 0x07);  // service options; no emergency, not protected
    put16(a, 1, site_data_channel_word(s));
    put16(a, 3, kSameChannel);
    put24(a, 5, unit);
    return tsbk(OP_SN_DATA_CHN_GNT, a);
}

AirTsbk site_data_page(u32 unit) {
    Args a{};
    put24(a, 5, unit);
    return tsbk(OP_SN_DATA_PAGE_REQ, a);
}

AirTsbk site_data_announce(const AirSite &s, bool autonomous, bool requested) {
    Args a{};
    a[1] = static_cast<u8>((autonomous ? 0x80 : 0) | (requested ? 0x40 : 0));
    put16(a, 2, site_data_channel_word(s));
    put16(a, 4, kSameChannel);
    return tsbk(OP_SN_DATA_CHN_ANN_EXP, a);
}

bool site_data_describe_inbound(const std::vector<u8> &o, std::string *text) {
    if (o.size() < 10 || o[1] != 0) {
        return false;
    }
    char b[128];
    switch (o[0] & 0x3F) {
    case OP_SN_DATA_CHN_REQ:
        std::snprintf(b, sizeof b, "SN-DATA_CHN_REQ opts=%02X mask=%04X unit=%u", o[2],
                      u32{o[3]} << 8 | o[4], be24_at(o, 7));
        break;
    case OP_SN_DATA_PAGE_RES:
        std::snprintf(b, sizeof b, "SN-DATA_PAGE_RES opts=%02X answer=%02X unit=%u", o[2], o[3],
                      be24_at(o, 7));
        break;
    default:
        return false;
    }
    *text = b;
    return true;
}

bool site_data_describe_answer(const AirTsbk &t, std::string *text) {
    char b[128];
    const u32 address = u32{t[7]} << 16 | u32{t[8]} << 8 | t[9];
    switch (t[0] & 0x3F) {
    case OP_SN_DATA_CHN_GNT:
        std::snprintf(b, sizeof b, "SN-DATA_CHN_GNT opts=%02X ch=%04X unit=%u", t[2],
                      u32{t[3]} << 8 | t[4], address);
        break;
    case OP_SN_DATA_PAGE_REQ:
        std::snprintf(b, sizeof b, "SN-DATA_PAGE_REQ unit=%u", address);
        break;
    case OP_SN_DATA_CHN_ANN_EXP:
        std::snprintf(b, sizeof b, "SN-DATA_CHN_ANN_EXP auto=%u requested=%u ch=%04X",
                      t[3] >> 7 & 1, t[3] >> 6 & 1, u32{t[4]} << 8 | t[5]);
        break;
    default:
        return false;
    }
    *text = b;
    return true;
}

bool site_data_inbound(u32 index, const std::vector<u8> &o, u64 time_ns) {
    if (o.size() < 10 || o[1] != 0 || index >= sites().size()) {
        return false;
    }
    const u8 op = o[0] & 0x3F;
    const std::string who = "site " + std::to_string(index);
    if (op == OP_SN_DATA_CHN_REQ) {
        const AirAnswer a = sites()[index].data_service ? answer_of(index) : AirAnswer::DENY_RSP;
        if (a == AirAnswer::ACCEPT) {
            grant(index, o[2], be24_at(o, 7), time_ns);
        } else if (a == AirAnswer::QUEUE || a == AirAnswer::DENY_RSP) {
            // QUE_RSP or DENY_RSP for the data channel service, the site's reason, to the unit.
            Args x{};
            x[0] = SERVICE_DATA_CHANNEL;
            x[1] = site_answers(index).reason;
            x[5] = o[7];
            x[6] = o[8];
            x[7] = o[9];
            site_send_later(index, time_ns + u64{site_answers(index).delay_ms} * 1'000'000,
                            tsbk(a == AirAnswer::QUEUE ? OP_QUE_RSP : OP_DENY_RSP, x));
        } else {
            log_note(who + " answers nothing");
        }
        return true;
    }
    if (op == OP_SN_DATA_PAGE_RES) {
        if (o[3] == DATA_PAGE_PROCEED && sites()[index].data_service) {
            grant(index, o[2], be24_at(o, 7), time_ns);
        } else {
            log_note(who + " answers nothing");
        }
        return true;
    }
    return false;
}

void site_set_data_answer(u32 index, AirAnswer answer) { g_answer[index] = answer; }

void site_data_clear(void) { g_answer.clear(); }

void site_data_page_unit(u32 index, u32 unit) {
    if (index < sites().size()) {
        site_send_later(index, khw_now_ns(), site_data_page(unit));
    }
}

void site_data_announce_now(u32 index, bool autonomous, bool requested) {
    if (index >= sites().size()) {
        return;
    }
    const AirSite &s = sites()[index];
    channel(site_data_hz(s), s.rssi, s.nac);
    carrier(site_data_hz(s), true);
    site_send_later(index, khw_now_ns(), site_data_announce(s, autonomous, requested));
}

std::string site_data_command(const std::vector<std::string> &w, bool run) {
    u64 index = 0;
    if (w.size() < 3 || !air_number(w[2], &index)) {
        return "site " + air_shown(w[1]) + " I ...";
    }
    const u32 i = static_cast<u32>(index);
    if (w[1] == "data") {
        if (w.size() != 4 || (w[3] != "on" && w[3] != "off")) {
            return "site data I on|off";
        }
        if (run)
            site_set_data_service(i, w[3] == "on");
        return "";
    }
    if (w[1] == "datachn") {
        static const std::pair<const char *, AirAnswer> kWords[] = {
            {"accept", AirAnswer::ACCEPT},
            {"queue", AirAnswer::QUEUE},
            {"denyrsp", AirAnswer::DENY_RSP},
            {"mute", AirAnswer::MUTE}};
        if (w.size() == 4) {
            for (const auto &[name, value] : kWords) {
                if (w[3] == name) {
                    if (run)
                        site_set_data_answer(i, value);
                    return "";
                }
            }
        }
        return "site datachn I accept|queue|denyrsp|mute";
    }
    if (w[1] == "datapage") {
        u64 unit = 0;
        if (w.size() != 4 || !air_number(w[3], &unit) || unit > 0xFFFFFF) {
            return "site datapage I UNIT";
        }
        if (run)
            site_data_page_unit(i, static_cast<u32>(unit));
        return "";
    }
    bool autonomous = false, requested = false;
    for (size_t k = 3; k < w.size(); ++k) {
        if (w[k] == "auto")
            autonomous = true;
        else if (w[k] == "requested")
            requested = true;
        else
            return "site dataann I [auto] [requested]";
    }
    if (run)
        site_data_announce_now(i, autonomous, requested);
    return "";
}

}  // namespace sim::air
