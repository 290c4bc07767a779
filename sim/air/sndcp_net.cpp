// sim/air/sndcp_net.cpp: the SNDCP network side on the trunked sites' data channels.
#include "sim/air/sndcp_net.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_p25.h"
#include "sim/air/air.h"
#include "sim/air/air_words.h"
#include "sim/air/site.h"
#include "sim/air/site_data.h"

namespace sim::air {

namespace {

constexpr u8 kSapUserData = 0;
constexpr u8 kSapPacketData = 4;
constexpr u8 kSapSndcp = 6;
constexpr u8 kResponseAck = 0x08;

SndcpNetSettings g_settings;
std::vector<std::vector<u8>> g_received;
struct Where {
    u32 hz;
    u16 nac;
    u32 site;
};
// What the network knows of a unit: the data channel it was last heard on, until when it stays
// on that channel (the Ready time of its last accept after the last PDU either way), and the
// datagrams held for it while it is paged.
struct Unit {
    Where where{};
    u32 ready_ms = 0;
    u64 ready_until_ns = 0;
    bool paged = false;
    u32 pages = 0;                                     // pages sent since the last grant
    std::vector<std::pair<u8, std::vector<u8>>> held;  // nsapi, datagram
};
std::map<u32, Unit> g_units;
// The time a unit takes from the grant to listening on the data channel.
constexpr u64 kTuneNs = 300'000'000;
// Held datagrams are kept for at most this many per unit (the oldest go first).
constexpr size_t kHeldMax = 16;
// A page without a grant is repeated every two seconds, at most four pages in all; then what was
// held is dropped.
constexpr u64 kPageRepeatNs = 2'000'000'000;
constexpr u32 kPagesMax = 4;
KHwEvent g_page_event{};
bool g_page_event_armed = false;

// The Ready durations of the accept's codes 1-14 in ms; 0 and 15 (and above): no timeout.
u32 ready_ms_of(u8 code) {
    static constexpr u32 kMs[15] = {0,     1000,  2000,  4000,  6000,   8000,   10000, 15000,
                                    20000, 25000, 30000, 60000, 120000, 180000, 300000};
    return code >= 1 && code <= 14 ? kMs[code] : 0;
}

void mark_ready(Unit &u, u64 now_ns) {
    u.ready_until_ns = u.ready_ms == 0 ? ~u64{0} : now_ns + u64{u.ready_ms} * 1'000'000;
}

struct Tun {
    int fd = -1;
    u32 unit = 0;
    u8 nsapi = 0;
    KHwEvent poll{};
};
Tun g_tun;
constexpr u64 kTunPollNs = 10'000'000;

std::string hex(const std::vector<u8> &v, size_t from = 0) {
    std::string out;
    char b[3];
    for (size_t i = from; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", v[i]);
        out += b;
    }
    return out;
}

std::string dotted(u32 a) {
    char b[20];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return b;
}

bool address(const std::string &w, u32 *out) {
    u32 parts[4];
    char tail = 0;
    if (std::sscanf(w.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &tail) != 4) {
        return false;
    }
    u32 a = 0;
    for (u32 p : parts) {
        if (p > 255) {
            return false;
        }
        a = a << 8 | p;
    }
    *out = a;
    return true;
}

// The data channel whose uplink hz is, with its site's NAC and index; false when none.
bool data_channel_of(u32 hz, Where *where) {
    for (u32 i = 0; i < sites().size(); ++i) {
        const AirSite &s = sites()[i];
        const u32 down = site_data_hz(s);
        const u32 up = static_cast<u32>(static_cast<s64>(down) + s.tx_offset_hz);
        if ((hz > up ? hz - up : up - hz) <= AIR_TUNE_TOLERANCE_HZ) {
            *where = Where{down, s.nac, i};
            return true;
        }
    }
    return false;
}

void send_pdu(const Where &w, u32 unit, u8 sap, const std::vector<u8> &pdu, u64 at_ns,
              const std::string &what) {
    AirDataHeader h;
    h.outbound = true;
    h.sap = sap;
    h.llid = unit;
    play(w.hz, {air_pdu(w.nac, h, pdu)}, at_ns);
    log_note("sndcp > " + what + " unit=" + std::to_string(unit) + " pdu=" + hex(pdu));
}

void control_pdu(const Where &w, u32 unit, const std::vector<u8> &d, u64 time_ns) {
    if (d.empty()) {
        log_note("sndcp < empty control PDU unit=" + std::to_string(unit));
        return;
    }
    const u8 type = d[0] >> 4;
    const u8 nsapi = d[0] & 0x0F;
    char b[160];
    const u64 at = time_ns + u64{g_settings.delay_ms} * 1'000'000;
    if (type == 0 && d.size() >= 10) {
        const u32 requested = u32{d[2]} << 24 | u32{d[3]} << 16 | u32{d[4]} << 8 | d[5];
        std::snprintf(b, sizeof b,
                      "sndcp < ActivationReq version=%u nsapi=%u nat=%u addr=%s dsut=%u "
                      "mdpco=%02X unit=%u",
                      nsapi, d[1] >> 4, d[1] & 0xF, dotted(requested).c_str(), d[6] >> 4, d[9],
                      unit);
        log_note(b);
        const u8 ctx = d[1] >> 4;
        switch (g_settings.answer) {
        case SndcpNetAnswer::ACCEPT: {
            const u32 a = g_settings.address != 0 ? g_settings.address : requested;
            std::snprintf(b, sizeof b,
                          "ActivationAccept nsapi=%u mtu=%u ready=%u standby=%u addr=%s "
                          "iphc=%u udpc=%u dac=%04X",
                          ctx, g_settings.mtu_code, g_settings.ready_code, g_settings.standby_code,
                          dotted(a).c_str(), g_settings.iphc, g_settings.udpc, g_settings.dac);
            send_pdu(w, unit, kSapSndcp, sndcp_net_accept_pdu(g_settings, ctx, a), at, b);
            Unit &u = g_units[unit];
            u.ready_ms = ready_ms_of(g_settings.ready_code);
            mark_ready(u, at);
            return;
        }
        case SndcpNetAnswer::REJECT:
            std::snprintf(b, sizeof b, "ActivationReject nsapi=%u reason=%u", ctx,
                          g_settings.reject_reason);
            send_pdu(w, unit, kSapSndcp,
                     {static_cast<u8>(0x30 | (ctx & 0xF)), g_settings.reject_reason}, at, b);
            return;
        case SndcpNetAnswer::MUTE:
            log_note("sndcp answers nothing");
            return;
        }
    }
    if (type == 2 && d.size() >= 2) {
        std::snprintf(b, sizeof b, "sndcp < DeactivationReq nsapi=%u type=%u unit=%u", nsapi, d[1],
                      unit);
        log_note(b);
        return;
    }
    log_note("sndcp < control PDU type=" + std::to_string(type) + " unit=" + std::to_string(unit) +
             " pdu=" + hex(d));
}

}  // namespace

namespace {

void arm_page_repeat(void);

void page_repeat(uintptr_t) {
    g_page_event_armed = false;
    bool again = false;
    for (auto &[unit, u] : g_units) {
        if (!u.paged) {
            continue;
        }
        if (u.pages >= kPagesMax) {
            log_note("sndcp gives up paging unit " + std::to_string(unit) + ": " +
                     std::to_string(u.held.size()) + " datagrams dropped");
            u.paged = false;
            u.held.clear();
            continue;
        }
        ++u.pages;
        log_note("sndcp pages unit " + std::to_string(unit) + " again");
        site_data_page_unit(u.where.site, unit);
        again = true;
    }
    if (again) {
        arm_page_repeat();
    }
}

void arm_page_repeat(void) {
    if (g_page_event_armed) {
        return;
    }
    khw_event_init(&g_page_event, "air sndcp page", page_repeat, 0);
    khw_event_at(&g_page_event, khw_now_ns() + kPageRepeatNs);
    g_page_event_armed = true;
}

void send_user_data(u32 unit, const Where &w, u8 nsapi, const std::vector<u8> &datagram, u64 at_ns,
                    const std::string &from) {
    std::vector<u8> pdu(2 + datagram.size());
    pdu[0] = static_cast<u8>(0x40 | (nsapi & 0xF));  // UUserData; octet 1: no compression
    std::copy(datagram.begin(), datagram.end(), pdu.begin() + 2);
    send_pdu(w, unit, kSapUserData, pdu, at_ns, "UUserData nsapi=" + std::to_string(nsapi) + from);
}

// User data for a unit: sent at once while the unit is on its data channel (its Ready time not
// run out); else held and the unit paged on its site's control channel: the grant that follows
// its answer sends what was held.
void user_data_to(u32 unit, u8 nsapi, const std::vector<u8> &datagram, const std::string &from) {
    const auto it = g_units.find(unit);
    if (it == g_units.end()) {
        log_note("sndcp has no data channel for unit " + std::to_string(unit));
        return;
    }
    Unit &u = it->second;
    const u64 now = khw_now_ns();
    if (now < u.ready_until_ns && !u.paged) {
        send_user_data(unit, u.where, nsapi, datagram, now, from);
        mark_ready(u, now);
        return;
    }
    if (u.held.size() >= kHeldMax) {
        u.held.erase(u.held.begin());
        log_note("sndcp dropped the oldest datagram held for unit " + std::to_string(unit));
    }
    u.held.emplace_back(nsapi, datagram);
    if (!u.paged) {
        u.paged = true;
        u.pages = 1;
        log_note("sndcp pages unit " + std::to_string(unit) + " for " +
                 std::to_string(datagram.size()) + " octets of nsapi " + std::to_string(nsapi) +
                 from);
        site_data_page_unit(u.where.site, unit);
        arm_page_repeat();
    }
}

void tun_poll(uintptr_t) {
    if (g_tun.fd < 0) {
        return;
    }
    khw_event_at(&g_tun.poll, khw_now_ns() + kTunPollNs);
    u8 buf[2048];
    for (;;) {
        const ssize_t n = read(g_tun.fd, buf, sizeof buf);
        if (n <= 0) {
            return;
        }
        user_data_to(g_tun.unit, g_tun.nsapi, std::vector<u8>(buf, buf + n), " (far network)");
    }
}

}  // namespace

void sndcp_net_on_grant(u32 unit, u64 at_ns) {
    const auto it = g_units.find(unit);
    if (it == g_units.end()) {
        return;
    }
    Unit &u = it->second;
    const u64 on_channel = at_ns + kTuneNs;
    mark_ready(u, on_channel);
    u.paged = false;
    for (const auto &[nsapi, datagram] : u.held) {
        send_user_data(unit, u.where, nsapi, datagram, on_channel, " (held)");
    }
    u.held.clear();
}

void sndcp_net_set_tun(int fd, u32 unit, u8 nsapi) {
    if (g_tun.fd >= 0) {
        khw_event_cancel(&g_tun.poll);
    }
    g_tun.fd = fd;
    g_tun.unit = unit;
    g_tun.nsapi = nsapi;
    if (fd >= 0) {
        khw_event_init(&g_tun.poll, "air sndcp tun", tun_poll, 0);
        khw_event_at(&g_tun.poll, khw_now_ns() + kTunPollNs);
    }
}

void sndcp_net_set(const SndcpNetSettings &settings) { g_settings = settings; }
SndcpNetSettings sndcp_net_settings(void) { return g_settings; }
void sndcp_net_clear(void) {
    sndcp_net_set_tun(-1, 0, 0);
    g_settings = SndcpNetSettings{};
    g_received.clear();
    g_units.clear();
    if (g_page_event_armed) {
        khw_event_cancel(&g_page_event);
        g_page_event_armed = false;
    }
}
const std::vector<std::vector<u8>> &sndcp_net_received(void) { return g_received; }

std::vector<u8> sndcp_net_accept_pdu(const SndcpNetSettings &s, u8 nsapi, u32 address) {
    return {static_cast<u8>(nsapi & 0xF),
            static_cast<u8>(s.ready_code & 0xF),               // PDUPM 0
            static_cast<u8>((s.standby_code & 0xF) << 4 | 1),  // NAT 1: IPv4, assigned
            static_cast<u8>(address >> 24),
            static_cast<u8>(address >> 16),
            static_cast<u8>(address >> 8),
            static_cast<u8>(address),
            s.iphc,
            0,  // TCPSS, UDPSS
            static_cast<u8>((s.mtu_code & 0xF) << 4 | (s.udpc & 0xF)),
            0,  // MDPCO
            static_cast<u8>(s.dac >> 8),
            static_cast<u8>(s.dac)};  // the data access control the radio's pages are matched with
}

std::array<u8, 12> sndcp_net_ack_header(u32 llid, u8 n_s) {
    std::array<u8, 12> o{};
    o[0] = 0x20 | AIR_FORMAT_RESPONSE;  // outbound
    o[1] = static_cast<u8>(kResponseAck | (n_s & 7));
    o[3] = static_cast<u8>(llid >> 16);
    o[4] = static_cast<u8>(llid >> 8);
    o[5] = static_cast<u8>(llid);
    o[6] = 0x80;  // no source address follows, no blocks
    const u16 crc = air_crc16(std::span<const u8>(o.data(), 10));
    o[10] = static_cast<u8>(crc >> 8);
    o[11] = static_cast<u8>(crc);
    return o;
}

bool sndcp_net_on_packet(u32 hz, const AirPacket &packet, u64 time_ns) {
    Where w{};
    if (!data_channel_of(hz, &w)) {
        return false;
    }
    const std::array<u8, 12> &h = packet.header;
    const u32 unit = u32{h[3]} << 16 | u32{h[4]} << 8 | h[5];
    Unit &u = g_units[unit];
    u.where = w;
    if (u.ready_ms == 0 && u.ready_until_ns == 0) {
        u.ready_ms = ready_ms_of(g_settings.ready_code);
    }
    mark_ready(u, time_ns);
    std::vector<u8> data = air_packet_data(packet);
    const u32 pad = h[7] & 0x1F;
    if (data.size() < 4 + pad) {
        log_note("sndcp < short packet unit=" + std::to_string(unit));
        return true;
    }
    const u32 crc = u32{data[data.size() - 4]} << 24 | u32{data[data.size() - 3]} << 16 |
                    u32{data[data.size() - 2]} << 8 | data[data.size() - 1];
    data.resize(data.size() - 4);
    if (air_crc32(data) != crc) {
        log_note("sndcp < packet crc32 bad unit=" + std::to_string(unit));
        return true;
    }
    data.resize(data.size() - pad);
    if (packet.confirmed()) {
        const u8 n_s = h[8] >> 4 & 7;
        const std::array<u8, 12> ack = sndcp_net_ack_header(unit, n_s);
        AirBlock b{AIR_CLASS_DATA_HEADER, 12, {}};
        std::copy(ack.begin(), ack.end(), b.octets.begin());
        play(w.hz, {AirUnit{w.nac, DSP_DUID_PDU, AIR_PDU_BLOCK_NS, {b}}}, time_ns + 20'000'000);
        log_note("sndcp > ACK ns=" + std::to_string(n_s) + " unit=" + std::to_string(unit));
    }
    const u8 sap = h[1] & 0x3F;
    if (sap == kSapSndcp) {
        control_pdu(w, unit, data, time_ns);
    } else if ((sap == kSapUserData || sap == kSapPacketData) && data.size() >= 2 &&
               (data[0] >> 4 == 4 || data[0] >> 4 == 5)) {
        g_received.emplace_back(data.begin() + 2, data.end());
        if (g_tun.fd >= 0) {
            const std::vector<u8> &d = g_received.back();
            if (write(g_tun.fd, d.data(), d.size()) != static_cast<ssize_t>(d.size())) {
                log_note("sndcp far network refused a datagram");
            }
        }
        char b[128];
        std::snprintf(b, sizeof b, "sndcp < %s nsapi=%u pcomp=%u len=%zu unit=%u",
                      data[0] >> 4 == 4 ? "UUserData" : "CUserData", data[0] & 0xF, data[1] >> 4,
                      data.size() - 2, unit);
        log_note(std::string(b) + " datagram=" + hex(data, 2));
    } else {
        log_note("sndcp < packet sap=" + std::to_string(sap) + " unit=" + std::to_string(unit));
    }
    return true;
}

std::string sndcp_net_command(const std::vector<std::string> &w, bool run) {
    // A refusal is one short line (the control endpoint's peers read one line an answer).
    const std::string usage =
        "sndcp accept [mtu|ready|standby|addr|iphc|udpc|dac V]... | reject R | "
        "mute | delay MS | deactivate U N | send U N HEX";
    if (w.size() < 2) {
        return usage;
    }
    SndcpNetSettings s = g_settings;
    if (w[1] == "accept") {
        s.answer = SndcpNetAnswer::ACCEPT;
        for (size_t i = 2; i < w.size(); i += 2) {
            if (i + 1 >= w.size()) {
                return usage;
            }
            u64 v = 0;
            if (w[i] == "addr") {
                if (!address(w[i + 1], &s.address))
                    return "sndcp accept: bad addr";
                continue;
            }
            if (w[i] == "dac") {
                if (!air_number(w[i + 1], &v) || v > 0xFFFF)
                    return "sndcp accept: bad dac";
                s.dac = static_cast<u16>(v);
                continue;
            }
            if (!air_number(w[i + 1], &v) || v > 0xFF)
                return "sndcp accept: bad value";
            if (w[i] == "mtu")
                s.mtu_code = static_cast<u8>(v);
            else if (w[i] == "ready")
                s.ready_code = static_cast<u8>(v);
            else if (w[i] == "standby")
                s.standby_code = static_cast<u8>(v);
            else if (w[i] == "iphc")
                s.iphc = static_cast<u8>(v);
            else if (w[i] == "udpc")
                s.udpc = static_cast<u8>(v);
            else
                return usage;
        }
    } else if (w[1] == "reject") {
        u64 v = 0;
        if (w.size() != 3 || !air_number(w[2], &v) || v > 0xFF)
            return "sndcp reject REASON";
        s.answer = SndcpNetAnswer::REJECT;
        s.reject_reason = static_cast<u8>(v);
    } else if (w[1] == "mute" && w.size() == 2) {
        s.answer = SndcpNetAnswer::MUTE;
    } else if (w[1] == "delay") {
        u64 v = 0;
        if (w.size() != 3 || !air_number(w[2], &v) || v > 60'000)
            return "sndcp delay MS";
        s.delay_ms = static_cast<u32>(v);
    } else if (w[1] == "deactivate" || w[1] == "send") {
        u64 unit = 0, nsapi = 0;
        const bool send = w[1] == "send";
        if (w.size() != (send ? 5u : 4u) || !air_number(w[2], &unit) || unit > 0xFFFFFF ||
            !air_number(w[3], &nsapi) || nsapi > 15) {
            return send ? "sndcp send UNIT NSAPI HEX" : "sndcp deactivate UNIT NSAPI";
        }
        if (send) {
            const std::string &x = w[4];
            if (x.empty() || x.size() % 2 != 0 || x.size() > 3000 ||
                x.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                return "sndcp send: bad HEX";
            }
            std::vector<u8> datagram;
            for (size_t i = 0; i < x.size(); i += 2) {
                datagram.push_back(
                    static_cast<u8>(std::strtoul(x.substr(i, 2).c_str(), nullptr, 16)));
            }
            if (run) {
                user_data_to(static_cast<u32>(unit), static_cast<u8>(nsapi), datagram, "");
            }
            return "";
        }
        if (run) {
            const auto it = g_units.find(static_cast<u32>(unit));
            if (it == g_units.end()) {
                log_note("sndcp has no data channel for unit " + std::to_string(unit));
                return "";
            }
            send_pdu(it->second.where, static_cast<u32>(unit), kSapSndcp,
                     {static_cast<u8>(0x20 | nsapi), 1}, khw_now_ns(),
                     "DeactivationReq nsapi=" + std::to_string(nsapi) + " type=1");
        }
        return "";
    } else {
        return usage;
    }
    if (run) {
        g_settings = s;
    }
    return "";
}

}  // namespace sim::air
