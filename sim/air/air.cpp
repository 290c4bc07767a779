// sim/air/air.cpp
#include "sim/air/air.h"
#include "sim/air/site.h"
#include "sim/air/sndcp_net.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/hw/line_log.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_hostport.h"

#ifndef AIR_SCENARIO_DIR
#error "AIR_SCENARIO_DIR names the folder of the scenario files"
#endif

namespace sim::air {

namespace {

constexpr u16 RESULT_LOST = 12;  // the block was not delivered
constexpr u16 RESULT_FAIL = DSP_P25_BLOCK_BAD;
constexpr u16 UNKNOWN_DUID = 9;  // no unit carries it
constexpr u64 REPEATER_DELAY_NS = 0;

struct Scheduled {
    AirUnit unit;
    u64 start_ns;
    u64 id;
    bool nid_seen;
};

struct Channel {
    u32 hz = 0;
    s16 rssi = AIR_DEFAULT_RSSI;
    u16 nac = 0;
    bool carrier = false;
    u16 ctcss_dhz = 0;      // the analogue carrier's CTCSS tone, tenths of a hertz (0: none)
    u16 dcs_code = 0;       // its DCS code as the octal number's value (0: none)
    u32 dcs_codeword = 0;
    bool preamble = false;  // 47 went out for the burst on the air
    bool reported = false;  // 43 went out for it
    std::deque<Scheduled> queue;
    u64 last_handed_out = 0;  // id of the unit the receive side last took
    KHwEvent event{};
};

struct AtCommand {
    KHwEvent event{};
    std::string line;
};

struct Air {
    std::vector<std::unique_ptr<Channel>> channels;
    std::vector<std::unique_ptr<AtCommand>> at;
    AirRepeater repeater{};
    bool has_repeater = false;
    u32 override_hz = 0;
    u32 tx_override_hz = 0;
    FpgaRfTuning rf{};
    u64 loaded_ns = 0;
    u64 next_id = 1;
    std::deque<AirFault> faults;
    // Receive service.
    bool start_pending = false;
    bool rx_ended = false;  // the host ended reception: its next start acquires afresh
    u16 handle = 0;
    bool in_hand = false;
    AirUnit unit{};
    size_t cursor = 0;
    // Transmit side.
    bool on_air = false;
    u32 tx_hz = 0;
    u32 rx_hz = 0;
    std::vector<AirCapture> captures;
    // The data words tone generator B sent while on the air, for the other radio's air.
    std::vector<AirCapture> tone_words;
    // Two radios on one air: what this air's sites play, carried to the other radio's air.
    bool carry_sites = false;
    std::vector<std::pair<u32, Scheduled>> carried;  // frequency, unit and its start
    AirPacket packet{};      // a data packet being gathered from its captured pieces
    bool gathering = false;
    // A data packet played on from its captured pieces (talked back, or another radio's): one
    // unit, header and blocks, as a receiver reads a packet.
    AirPacket played_packet{};
    AirUnit played_unit{};
    u64 played_at_ns = 0;  // the header's time: the packet keeps its place on the air
    bool playing_packet = false;
    // Log.
    std::vector<std::string> log;
    std::string log_path;
};

Air g;
std::recursive_mutex g_lock;
std::string g_trace_path;   // the DSP model's trace file, kept across loads
std::string g_tuning_path;  // the RF model's tuning log
using Guard = std::lock_guard<std::recursive_mutex>;

// ---- helpers ----------------------------------------------------------------------------------

// "%u.%06u" of the megahertz, without the C library's formatting (a line for every unit sent).
std::string mhz(u32 hz) {
    std::string s = std::to_string(hz / 1'000'000);
    const std::string frac = std::to_string(hz % 1'000'000);
    s += '.';
    s.append(6 - frac.size(), '0');
    s += frac;
    return s;
}

LineLogFile g_log_file;

std::vector<std::string> g_log_spare;  // storage of dropped log lines, for new ones

void log_line(const std::string &text) {
    const std::string &line =
        line_log_add(&g.log, &g_log_spare, khw_now_ns(), text, AIR_LOG_KEPT_LINES);
    g_log_file.append(g.log_path, line);
}

const char *duid_name(u16 duid) {
    switch (duid) {
    case DSP_DUID_HDU: return "HDU";
    case DSP_DUID_TDU: return "TDU";
    case DSP_DUID_LDU1: return "LDU1";
    case DSP_DUID_TSDU: return "TSDU";
    case DSP_DUID_LDU2: return "LDU2";
    case DSP_DUID_PDU: return "PDU";
    case DSP_DUID_TDULC: return "TDULC";
    default: return "unit";
    }
}

std::vector<u8> octets_of(const AirBlock &b) { return {b.octets.begin(), b.octets.begin() + b.length}; }

// What a unit carries, one line: its first block (the TSDU's and PDU's further blocks follow
// as "+N"; a TSDU's further blocks name their opcodes, "+2 blocks ops=3D,3A").
std::string unit_text(const AirUnit &u) {
    if (u.blocks.empty()) {
        return air_describe(u.nac, u.duid, {});
    }
    std::string s = air_describe(u.nac, u.duid, octets_of(u.blocks[0]));
    if (u.blocks.size() > 1) {
        s += " +" + std::to_string(u.blocks.size() - 1) + " blocks";
        if (u.duid == DSP_DUID_TSDU) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            for (size_t i = 1; i < u.blocks.size(); ++i) {
                const u8 op = u.blocks[i].octets[0] & 0x3F;
                s += i == 1 ? " ops=" : ",";
                s += kDigits[op >> 4];
                s += kDigits[op & 0xF];
            }
        }
    }
    return s;
}

bool near(u32 a, u32 b) { return (a > b ? a - b : b - a) <= AIR_TUNE_TOLERANCE_HZ; }

u32 tuned(void) {
    if (g.override_hz != 0) {
        return g.override_hz;
    }
    return g.rx_hz;
}

Channel *find(u32 hz) {
    for (auto &c : g.channels) {
        if (near(c->hz, hz)) {
            return c.get();
        }
    }
    return nullptr;
}

Channel *tuned_channel(void) {
    const u32 hz = tuned();
    return hz != 0 ? find(hz) : nullptr;
}

// The DSP listens: its program runs and the transmitter is off the air.
bool listening(void) { return dsp_model_download().running && !g.on_air; }

// A receiver that starts listening on a channel (tuned there, its receive started again after an
// end, its transmitter off the air) knows nothing of the burst on it: the DSP acquires it afresh,
// so the burst's next unit reports its preamble and sync again. While transmitting nothing is
// heard.
void reacquire(Channel &c) {
    if (listening()) {
        c.reported = false;
        c.preamble = false;
    }
}

void send(u16 opcode, const std::vector<u8> &payload) {
    dsp_model_send_unsolicited(opcode, payload.data(), static_cast<u32>(payload.size()));
}

void activity(Channel &c, u16 opcode, const char *what) {
    send(opcode, {0, 0});
    log_line("dsp< op " + std::to_string(opcode) + " " + what + " " + mhz(c.hz));
}

void arm(Channel &c);

// The unit on the air now whose NID has come, when the receive side has not taken it yet.
const Scheduled *current_unit(const Channel &c) {
    if (c.queue.empty()) {
        return nullptr;
    }
    const Scheduled &s = c.queue.front();
    const u64 now = khw_now_ns();
    if (s.start_ns <= now && now < s.start_ns + s.unit.duration_ns && s.nid_seen &&
        s.id != c.last_handed_out) {
        return &s;
    }
    return nullptr;
}

// Hands the tuned channel's current unit to a waiting start.
void try_deliver(void) {
    if (!g.start_pending || !listening()) {
        return;
    }
    Channel *c = tuned_channel();
    if (c == nullptr) {
        return;
    }
    const Scheduled *s = current_unit(*c);
    if (s == nullptr) {
        return;
    }
    c->last_handed_out = s->id;
    g.start_pending = false;
    g.in_hand = true;
    g.unit = s->unit;
    g.cursor = 0;
    u16 nac = s->unit.nac;
    u16 duid = s->unit.duid;
    std::string fault;
    if (!g.faults.empty() && g.faults.front() == AirFault::WRONG_NAC) {
        g.faults.pop_front();
        nac ^= 0x001;
        fault = " (fault: wrong NAC)";
    } else if (!g.faults.empty() && g.faults.front() == AirFault::UNKNOWN_DUID) {
        g.faults.pop_front();
        duid = UNKNOWN_DUID;
        fault = " (fault: unknown DUID)";
    }
    std::vector<u8> p(8);
    be16_put(&p[0], g.handle);
    be16_put(&p[2], 0);
    be16_put(&p[4], nac);
    be16_put(&p[6], duid);
    send(DSP_OP_RX_START_CNF, p);
    char b[64];
    std::snprintf(b, sizeof b, "dsp< op 23 NID nac=%03X duid=%u %s", nac, duid, duid_name(duid));
    log_line(b + fault);
}

// The channel's timeline at now: finished units leave (a burst's end reports the loss of sync),
// a unit's start opens a burst (preamble), its NID is decoded AIR_NID_NS later (valid sync on the
// burst's first unit; a waiting start takes it).
void advance(Channel &c) {
    const u64 now = khw_now_ns();
    while (!c.queue.empty() && c.queue.front().start_ns + c.queue.front().unit.duration_ns <= now) {
        const Scheduled done = c.queue.front();
        c.queue.pop_front();
        if (!done.nid_seen) {
            log_line("air " + mhz(c.hz) + " " + unit_text(done.unit) + " (not heard)");
        }
        const u64 end = done.start_ns + done.unit.duration_ns;
        const bool burst_ends = c.queue.empty() || c.queue.front().start_ns > end;
        if (burst_ends && (c.reported || c.preamble)) {
            c.reported = false;
            c.preamble = false;
            if (&c == tuned_channel() && listening()) {
                activity(c, DSP_OP_ACT_LOST, "sync lost");
            }
        }
    }
    if (!c.queue.empty()) {
        Scheduled &s = c.queue.front();
        if (s.start_ns <= now && !s.nid_seen) {
            const bool heard = &c == tuned_channel() && listening();
            if (heard && !c.reported && !c.preamble) {
                c.preamble = true;
                activity(c, DSP_OP_ACT_PREAMBLE, "preamble");
            }
            if (now >= s.start_ns + AIR_NID_NS) {
                s.nid_seen = true;
                log_line("air " + mhz(c.hz) + " " + unit_text(s.unit) + (heard ? "" : " (not heard)"));
                if (heard) {
                    if (!c.reported) {
                        c.reported = true;
                        activity(c, DSP_OP_ACT_SYNC, "sync");
                    }
                    try_deliver();
                }
            }
        }
    }
    arm(c);
}

void arm(Channel &c) {
    if (c.queue.empty()) {
        khw_event_cancel(&c.event);
        return;
    }
    const Scheduled &s = c.queue.front();
    const u64 now = khw_now_ns();
    u64 due = s.start_ns + s.unit.duration_ns;
    if (!s.nid_seen) {
        due = s.start_ns > now ? s.start_ns : s.start_ns + AIR_NID_NS;
    }
    khw_event_at(&c.event, std::max(due, now));
}

void channel_event(uintptr_t data) {
    const Guard guard(g_lock);
    advance(*reinterpret_cast<Channel *>(data));
}

Channel &channel_at(u32 hz) {
    if (Channel *c = find(hz); c != nullptr) {
        return *c;
    }
    auto c = std::make_unique<Channel>();
    c->hz = hz;
    khw_event_init(&c->event, "air channel", channel_event, reinterpret_cast<uintptr_t>(c.get()));
    g.channels.push_back(std::move(c));
    return *g.channels.back();
}

// A site's control channel or traffic channel (what its broadcast and its calls play on).
bool site_frequency(u32 hz) {
    for (const AirSite &s : sites()) {
        if (near(hz, site_cc_hz(s)) || near(hz, site_traffic_hz(s))) {
            return true;
        }
    }
    return false;
}

// Units play from at_ns, never before now, unless the unit keeps its place: a packet played on
// from its pieces starts where its header started, though its last block came later.
void queue_units(Channel &c, std::vector<AirUnit> units, u64 at_ns, bool keep_place = false) {
    u64 t = keep_place ? at_ns : std::max(at_ns, khw_now_ns());
    if (!c.queue.empty()) {
        const Scheduled &last = c.queue.back();
        t = std::max(t, last.start_ns + last.unit.duration_ns);
    }
    const bool carry = g.carry_sites && site_frequency(c.hz);
    for (AirUnit &u : units) {
        if (u.nac == 0) {
            u.nac = c.nac;
        }
        const u64 d = u.duration_ns;
        c.queue.push_back({std::move(u), t, g.next_id++, false});
        if (carry) {
            g.carried.emplace_back(c.hz, c.queue.back());
        }
        t += d;
    }
    advance(c);
}

// ---- the DSP's receive side -------------------------------------------------------------------

void rx_start(u16 handle, u16, u16) {
    const Guard guard(g_lock);
    if (g.rx_ended) {
        g.rx_ended = false;
        if (Channel *c = tuned_channel(); c != nullptr) {
            reacquire(*c);
        }
    }
    g.start_pending = true;
    g.handle = handle;
    g.in_hand = false;
    try_deliver();
}

void rx_block(u16 block_class, u16 discard, u16) {
    const Guard guard(g_lock);
    std::vector<u8> p(20, 0);
    u16 result = 0;
    std::string note;
    if (!g.in_hand || g.cursor >= g.unit.blocks.size()) {
        result = RESULT_LOST;
        note = " (no such block)";
    } else {
        AirBlock b = g.unit.blocks[g.cursor++];
        if (discard != 0) {
            result = RESULT_LOST;
            note = " (discarded)";
        } else if (!g.faults.empty() && g.faults.front() == AirFault::LOST) {
            g.faults.pop_front();
            result = RESULT_LOST;
            note = " (fault: lost)";
        } else if (!g.faults.empty() && g.faults.front() == AirFault::FAIL) {
            g.faults.pop_front();
            result = RESULT_FAIL;
            note = " (fault: decode failure)";
        } else {
            if (!g.faults.empty() && g.faults.front() == AirFault::BAD_CRC && b.length > 0) {
                g.faults.pop_front();
                b.octets[b.length - 1] ^= 0x01;
                note = " (fault: bad CRC)";
            }
            std::copy(b.octets.begin(), b.octets.end(), p.begin() + 2);
        }
    }
    be16_put(&p[0], result);
    send(DSP_OP_RX_BLOCK_CNF, p);
    log_line("dsp< op 24 class " + std::to_string(block_class) + " result " +
             std::to_string(result) + note);
}

void rx_cancel(u16) {
    const Guard guard(g_lock);
    g.rx_ended = true;
    g.start_pending = false;
    g.in_hand = false;
    send(DSP_OP_RX_END, {0, 0});
    log_line("dsp< op 25 receive ended");
}

s16 level(u32 hz) {
    const Guard guard(g_lock);
    const Channel *c = find(hz);
    if (c == nullptr) {
        return DSP_MODEL_NOISE_FLOOR;
    }
    const u64 now = khw_now_ns();
    const bool unit_on = !c->queue.empty() && c->queue.front().start_ns <= now;
    return c->carrier || unit_on ? c->rssi : DSP_MODEL_NOISE_FLOOR;
}

void subaudible(u32 hz, u16 *tone_dhz, u32 *codeword) {
    const Guard guard(g_lock);
    const Channel *c = find(hz);
    *tone_dhz = c != nullptr ? c->ctcss_dhz : 0;
    *codeword = c != nullptr ? c->dcs_codeword : 0;
}

// ---- the DSP's transmit side ------------------------------------------------------------------

u32 unit_length(u16 duid, const std::vector<u8> &o) {
    switch (duid) {
    case DSP_DUID_HDU: return 15;
    case DSP_DUID_LDU1: return 11;
    case DSP_DUID_LDU2: return 14;
    case DSP_DUID_TDULC: return 11;
    case DSP_DUID_TSDU: return 12;
    case DSP_DUID_PDU: {
        if (be16_get(&o[10]) == air_crc16(std::span<const u8>(o.data(), 10))) {
            return 12;  // a header
        }
        u8 checked[17];
        checked[0] = o[0] >> 1;
        std::copy_n(o.begin() + 2, 16, checked + 1);
        return ((o[0] & 1) << 8 | o[1]) == air_crc9(checked) ? 18 : 12;
    }
    default: return 18;
    }
}

u16 block_class_of(u16 duid, u32 length) {
    switch (duid) {
    case DSP_DUID_HDU: return AIR_CLASS_HDU;
    case DSP_DUID_LDU1: return AIR_CLASS_LDU1;
    case DSP_DUID_LDU2: return AIR_CLASS_LDU2;
    case DSP_DUID_TDULC: return AIR_CLASS_TDULC;
    case DSP_DUID_TSDU: return AIR_CLASS_TSBK;
    default: return length == 18 ? AIR_CLASS_CONFIRMED : AIR_CLASS_UNCONFIRMED;
    }
}

u64 duration_of(u16 duid) {
    switch (duid) {
    case DSP_DUID_HDU: return AIR_HDU_NS;
    case DSP_DUID_LDU1: case DSP_DUID_LDU2: return AIR_LDU_NS;
    case DSP_DUID_TDU: return AIR_TDU_NS;
    case DSP_DUID_TDULC: return AIR_TDULC_NS;
    case DSP_DUID_TSDU: return AIR_TSDU1_NS;
    default: return AIR_PDU_BLOCK_NS;
    }
}

// A data packet goes out as its header and then its blocks, one capture each: once the blocks
// the header announced are in, the whole packet is decoded into the log.
void gather(const AirCapture &cap) {
    if (cap.duid != DSP_DUID_PDU) {
        g.gathering = false;
        return;
    }
    if (g.gathering) {
        air_packet_add(&g.packet, cap.octets);
    } else if (!air_packet_start(cap.octets, &g.packet) ||
               (g.packet.header[0] & 0x1F) == AIR_FORMAT_MBT) {
        return;
    }
    g.gathering = !g.packet.complete();
    if (!g.gathering) {
        log_line("tx " + mhz(cap.hz) + " " + air_describe_packet(g.packet));
        if ((g.packet.header[1] & 0x3F) == AIR_SAP_TRUNKING) {
            site_on_packet(cap.hz, g.packet, cap.time_ns);
        } else {
            sndcp_net_on_packet(cap.hz, g.packet, cap.time_ns);
        }
    }
}

// A transmitted unit as the air plays it (one block, or none for a TDU).
AirUnit unit_of(const AirCapture &cap, u16 nac) {
    AirUnit u{nac, cap.duid, duration_of(cap.duid), {}};
    if (!cap.octets.empty()) {
        AirBlock b{block_class_of(cap.duid, static_cast<u32>(cap.octets.size())),
                   static_cast<u8>(cap.octets.size()), {}};
        std::copy(cap.octets.begin(), cap.octets.begin() +
                                          std::min(cap.octets.size(), b.octets.size()),
                  b.octets.begin());
        u.blocks.push_back(b);
    }
    return u;
}

// The unit a capture plays as on this air, and from when: a data packet's header and blocks
// come as one capture each and play as one unit, from the header's time, once the blocks the
// header announced are in (false while they are being gathered).
bool played_unit(const AirCapture &cap, u16 nac, AirUnit *out, u64 *at_ns) {
    *at_ns = cap.time_ns;
    if (cap.duid != DSP_DUID_PDU) {
        g.playing_packet = false;
        *out = unit_of(cap, nac);
        return true;
    }
    if (g.playing_packet) {
        air_packet_add(&g.played_packet, cap.octets);
        const AirUnit block = unit_of(cap, nac);
        g.played_unit.blocks.insert(g.played_unit.blocks.end(), block.blocks.begin(),
                                    block.blocks.end());
        g.played_unit.duration_ns += AIR_PDU_BLOCK_NS;
    } else if (air_packet_start(cap.octets, &g.played_packet) && !g.played_packet.complete()) {
        g.played_unit = unit_of(cap, nac);
        g.played_unit.blocks.front().block_class = AIR_CLASS_DATA_HEADER;
        g.played_at_ns = cap.time_ns;
        g.playing_packet = true;
        return false;
    } else {
        *out = unit_of(cap, nac);
        return true;
    }
    if (!g.played_packet.complete()) {
        return false;
    }
    g.playing_packet = false;
    *out = std::move(g.played_unit);
    *at_ns = g.played_at_ns;
    return true;
}

// The repeater's talk-back of a unit sent on its input.
bool echo(const AirCapture &cap) {
    if (!g.has_repeater || !g.repeater.echo || !near(cap.hz, g.repeater.input_hz)) {
        return false;
    }
    AirUnit unit;
    u64 at = 0;
    if (played_unit(cap, g.repeater.nac != 0 ? g.repeater.nac : cap.nac, &unit, &at)) {
        queue_units(channel_at(g.repeater.output_hz), {std::move(unit)}, at + REPEATER_DELAY_NS,
                    true);
    }
    return true;
}

// With its units carried to another radio, a site repeats what a radio sends on its traffic
// channel's uplink on the traffic channel, as it would for the call's other parties.
bool relay(const AirCapture &cap) {
    if (!g.carry_sites || cap.duid == DSP_DUID_TSDU || cap.duid == DSP_DUID_PDU) {
        return false;
    }
    for (const AirSite &s : sites()) {
        if (near(cap.hz, site_traffic_uplink_hz(s))) {
            queue_units(channel_at(site_traffic_hz(s)), {unit_of(cap, cap.nac)}, cap.time_ns);
            return true;
        }
    }
    return false;
}

void capture(u64 time_ns, u16 nac, u16 duid, std::vector<u8> octets) {
    AirCapture cap{time_ns, g.tx_hz, nac, duid, std::move(octets), {}};
    cap.text = air_describe(nac, duid, cap.octets);
    log_line("tx " + mhz(cap.hz) + " " + cap.text);
    (void)echo(cap);
    (void)relay(cap);
    gather(cap);
    const bool tsdu = duid == DSP_DUID_TSDU;
    const u32 hz = cap.hz;
    std::vector<u8> inbound = tsdu ? cap.octets : std::vector<u8>{};
    g.captures.push_back(std::move(cap));
    if (tsdu) {
        site_on_inbound(hz, inbound, time_ns);
    }
}

// A unit the DSP's transmitter sends (its time is when it goes on the air).
void tx_unit(const DspModelTxUnit &u) {
    const Guard guard(g_lock);
    if (!g.on_air) {
        log_line(std::string("tx ") + duid_name(u.duid) + " off the air (not captured)");
        return;
    }
    std::vector<u8> o = u.octets;
    if (u.duid == DSP_DUID_PDU && o.size() == AIR_BLOCK_OCTETS) {
        o.resize(unit_length(u.duid, o));
    }
    capture(u.time_ns, u.nac, u.duid, std::move(o));
}

void request(const DspModelRequest &r) {
    const Guard guard(g_lock);
    if (r.command == 101) {
        log_line("tx cancel");
    }
}

// ---- the RF model's view ----------------------------------------------------------------------

// The RF model's tuning, or the test's transmit override, changed.
void retune(void) {
    const FpgaRfTuning &t = g.rf;
    Channel *before = tuned_channel();
    const bool was_on_air = g.on_air;
    g.rx_hz = t.rx_valid ? static_cast<u32>(t.rx_hz) : 0;
    g.on_air = g.tx_override_hz != 0 || t.on_air;
    g.tx_hz = g.tx_override_hz != 0 ? g.tx_override_hz : t.tx_valid ? static_cast<u32>(t.tx_hz) : 0;
    if (was_on_air != g.on_air) {
        log_line(g.on_air ? "tx on the air " + mhz(g.tx_hz) : std::string("tx off the air"));
    }
    Channel *now = tuned_channel();
    if (before != nullptr && before != now && (before->reported || before->preamble)) {
        before->reported = false;
        before->preamble = false;
        if (dsp_model_download().running) {
            activity(*before, DSP_OP_ACT_LOST, "sync lost (retuned)");
        }
    }
    if (now != nullptr) {
        if (now != before || (was_on_air && !g.on_air)) {
            reacquire(*now);
        }
        try_deliver();
    }
}

void tuning_changed(const FpgaRfTuning &t) {
    const Guard guard(g_lock);
    g.rf = t;
    retune();
}

const DspModelAir kAir = {rx_start, rx_block, rx_cancel, request, level, subaudible};

// ---- commands ---------------------------------------------------------------------------------

struct Words {
    std::vector<std::string_view> w;
    size_t at = 0;
    bool more() const { return at < w.size(); }
    std::string_view next() { return at < w.size() ? w[at++] : std::string_view(); }
    std::string_view peek() const { return at < w.size() ? w[at] : std::string_view(); }
};

Words split(std::string_view line) {
    Words out;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
        line = line.substr(0, hash);
    }
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            out.w.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

template <typename T>
bool number(std::string_view text, T *value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Hz, or MHz with a dot and up to six decimals.
bool frequency(std::string_view text, u32 *hz) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        return number(text, hz) && *hz != 0;
    }
    u32 whole = 0;
    u32 frac = 0;
    std::string_view f = text.substr(dot + 1);
    if (!number(text.substr(0, dot), &whole) || f.empty() || f.size() > 6 || !number(f, &frac) ||
        whole > 4000) {
        return false;
    }
    for (size_t i = f.size(); i < 6; ++i) {
        frac *= 10;
    }
    *hz = whole * 1'000'000 + frac;
    return *hz != 0;
}

bool hex_octets(std::string_view text, std::vector<u8> *out) {
    if (text.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        u8 v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (ec != std::errc() || end != text.data() + i + 2) {
            return false;
        }
        out->push_back(v);
    }
    return true;
}

// The channel a "play" without "on" plays on: the repeater's output, else the first channel.
u32 default_play_hz(void) {
    if (g.has_repeater) {
        return g.repeater.output_hz;
    }
    return g.channels.empty() ? 0 : g.channels.front()->hz;
}

std::string parse(std::string_view line, bool run, std::string *reply);

// A word of the line as an error shows it: at most 24 characters.
std::string shown(std::string_view word) {
    return word.size() <= 24 ? std::string(word) : std::string(word.substr(0, 24)) + "...";
}

std::string parse_play(Words &w, bool run) {
    const std::string_view what = w.next();
    u32 on = 0;
    u16 nac = 0;
    std::vector<AirUnit> units;
    if (what == "call") {
        AirCall call;
        bool have_for = false;
        while (w.more()) {
            const std::string_view t = w.next();
            if (t.starts_with("tg=")) {
                if (!number(t.substr(3), &call.talkgroup)) return "bad talkgroup";
            } else if (t.starts_with("src=")) {
                if (!number(t.substr(4), &call.source) || call.source > 0xFFFFFF) return "bad source";
            } else if (t.starts_with("lsd=")) {
                if (!number(t.substr(4), &call.lsd)) return "bad low-speed data";
            } else if (t == "for") {
                u32 n = 0;
                if (!number(w.next(), &n)) return "for N s or for N ms";
                const std::string_view unit = w.next();
                if (unit == "s") {
                    call.duration_ms = n * 1000;
                } else if (unit == "ms") {
                    call.duration_ms = n;
                } else {
                    return "for N s or for N ms";
                }
                have_for = true;
            } else if (t == "on") {
                if (!frequency(w.next(), &on)) return "bad frequency";
            } else if (t == "nac") {
                if (!number(w.next(), &nac) || nac > 0xFFF) return "bad NAC";
            } else if (t == "emergency") {
                call.emergency = true;
            } else if (t == "tdulc") {
                call.tdulc = true;
            } else if (t.starts_with("algid=")) {
                u32 a = 0;
                if (!number(t.substr(6), &a) || a > 0xFF) return "bad algorithm id";
                call.algid = static_cast<u8>(a);
            } else if (t.starts_with("kid=")) {
                if (!number(t.substr(4), &call.key_id)) return "bad key id";
            } else {
                return "unknown word " + shown(t);
            }
        }
        if (!have_for) return "play call needs for N s";
        if (!run) return "";
        call.nac = nac;
        units = call_units(call, nac);
    } else if (what == "tsbk" || what == "mbt" || what == "pdu") {
        std::vector<std::vector<u8>> pieces;
        while (w.more()) {
            const std::string_view t = w.next();
            if (t == "on") {
                if (!frequency(w.next(), &on)) return "bad frequency";
                continue;
            }
            if (t == "nac") {
                if (!number(w.next(), &nac) || nac > 0xFFF) return "bad NAC";
                continue;
            }
            std::vector<u8> o;
            if (!hex_octets(t, &o)) return "bad octets " + shown(t);
            pieces.push_back(std::move(o));
        }
        if (what == "tsbk") {
            if (pieces.empty() || pieces.size() > 3) return "one to three TSBKs";
            for (const auto &p : pieces) {
                if (p.size() != 10) return "a TSBK is octets 0-9 (20 hex digits)";
            }
            if (!run) return "";
            std::vector<AirTsbk> t;
            for (const auto &p : pieces) {
                AirTsbk b{};
                std::copy(p.begin(), p.end(), b.begin());
                t.push_back(b);
            }
            units.push_back(air_tsdu(nac, t));
        } else if (what == "pdu") {
            // An unconfirmed outbound data unit: octet 0 the SAP, octets 1-3 the LLID, then data.
            if (pieces.size() != 1 || pieces[0].size() < 4) return "play pdu HEX: SAP, LLID (3 octets), then data";
            if (!run) return "";
            const std::vector<u8> &o = pieces[0];
            AirDataHeader h;
            h.sap = o[0] & 0x3F;
            h.llid = static_cast<u32>(o[1]) << 16 | static_cast<u32>(o[2]) << 8 | o[3];
            units.push_back(air_pdu(nac, h, std::span<const u8>(o).subspan(4)));
        } else {
            if (pieces.size() != 1 || pieces[0].size() < 10) return "play mbt HEX: header octets 0-9, then data";
            if (!run) return "";
            const std::vector<u8> &o = pieces[0];
            AirMbt p;
            p.outbound = (o[0] & 0x20) != 0;
            p.sap = o[1] & 0x3F;
            p.mfid = o[2];
            p.o3 = {o[3], o[4], o[5]};
            p.opcode = o[7] & 0x3F;
            p.o8 = {o[8], o[9]};
            p.data.assign(o.begin() + 10, o.end());
            units.push_back(air_mbt(nac, p));
        }
    } else {
        return "play call, play tsbk, play mbt or play pdu";
    }
    if (on == 0) {
        on = default_play_hz();
        if (on == 0) return "no channel to play on";
    }
    Channel &c = channel_at(on);
    for (AirUnit &u : units) {
        if (u.nac == 0) {
            u.nac = c.nac;
        }
    }
    log_line("play " + std::string(what) + " on " + mhz(c.hz) + ": " + std::to_string(units.size()) +
             " units");
    queue_units(c, std::move(units), khw_now_ns());
    return "";
}

void at_event(uintptr_t data) {
    const Guard guard(g_lock);
    auto *a = reinterpret_cast<AtCommand *>(data);
    std::string reply;
    const std::string error = parse(a->line, true, &reply);
    log_line("at: " + a->line + (error.empty() ? "" : " (" + error + ")"));
}

// The last n lines of a text file (the DSP trace, the RF tuning log), reaching into the older
// file PATH.1 of a log kept to a size (platform/hw/line_log.h) when the current one has fewer.
std::string tail_of_file(const std::string &path, size_t n) {
    std::deque<std::string> last;
    for (const std::string &p : {path + ".1", path}) {
        std::ifstream in(p);
        for (std::string l; std::getline(in, l);) {
            last.push_back(std::move(l));
            if (last.size() > n) {
                last.pop_front();
            }
        }
    }
    std::string out;
    for (const std::string &l : last) {
        out += l + "\n";
    }
    return out;
}

std::string read_log(size_t n) {
    std::string out;
    const size_t from = g.log.size() > n ? g.log.size() - n : 0;
    for (size_t i = from; i < g.log.size(); ++i) {
        out += g.log[i] + "\n";
    }
    return out;
}

std::string read_captures(void) {
    std::string out;
    for (const AirCapture &c : g.captures) {
        char b[48];
        std::snprintf(b, sizeof b, "%" PRIu64 ".%06" PRIu64 " ", c.time_ns / 1'000'000'000,
                      (c.time_ns / 1'000) % 1'000'000);
        out += b + mhz(c.hz) + " " + c.text + "\n";
    }
    return out;
}

std::string read_channels(void) {
    std::string out;
    const u32 t = tuned();
    for (const auto &c : g.channels) {
        char b[128];
        std::snprintf(b, sizeof b, "%s nac=%03X rssi=%d carrier=%s queued=%zu%s\n",
                      mhz(c->hz).c_str(), c->nac, c->rssi, c->carrier ? "on" : "off",
                      c->queue.size(), t != 0 && near(c->hz, t) ? " tuned" : "");
        out += b;
    }
    return out;
}

std::string parse(std::string_view line, bool run, std::string *reply) {
    Words w = split(line);
    if (!w.more()) {
        return "";  // blank or comment
    }
    const std::string_view op = w.next();
    if (op == "channel") {
        u32 hz = 0;
        s16 rssi = AIR_DEFAULT_RSSI;
        u16 nac = 0;
        if (!frequency(w.next(), &hz)) return "channel HZ [rssi TENTHS] [nac N]";
        while (w.more()) {
            const std::string_view t = w.next();
            if (t == "rssi") {
                if (!number(w.next(), &rssi)) return "bad rssi";
            } else if (t == "nac") {
                if (!number(w.next(), &nac) || nac > 0xFFF) return "bad NAC";
            } else {
                return "unknown word " + shown(t);
            }
        }
        if (run) channel(hz, rssi, nac);
        return "";
    }
    if (op == "carrier") {
        u32 hz = 0;
        if (!frequency(w.next(), &hz)) return "carrier HZ on|off";
        const std::string_view v = w.next();
        if ((v != "on" && v != "off") || w.more()) return "carrier HZ on|off";
        if (run) carrier(hz, v == "on");
        return "";
    }
    if (op == "analog") {
        u32 hz = 0;
        AirAnalog a;
        if (!frequency(w.next(), &hz)) return "analog HZ [level TENTHS] [ctcss HZ] [dcs OCTAL] [carrier on|off]";
        while (w.more()) {
            const std::string_view t = w.next();
            if (t == "level") {
                s16 v = 0;
                if (!number(w.next(), &v)) return "bad level";
                a.level = v;
                a.set_level = true;
            } else if (t == "ctcss") {
                const std::string_view v = w.next();
                const double f = std::strtod(std::string(v).c_str(), nullptr);
                if (f < 0 || f > 300) return "bad ctcss";
                a.ctcss_dhz = static_cast<u16>(f * 10 + 0.5);
                a.set_ctcss = true;
            } else if (t == "dcs") {
                const std::string v(w.next());
                char *end = nullptr;
                const unsigned long code = std::strtoul(v.c_str(), &end, 8);
                if (v.empty() || *end != 0 || code > 0777) return "bad dcs (octal, 0 to 777)";
                a.dcs_code = static_cast<u16>(code);
                a.set_dcs = true;
            } else if (t == "carrier") {
                const std::string_view v = w.next();
                if (v != "on" && v != "off") return "carrier on|off";
                a.carrier = v == "on";
                a.set_carrier = true;
            } else {
                return "unknown word " + shown(t);
            }
        }
        if (run) analog(hz, a);
        return "";
    }
    if (op == "repeater") {
        AirRepeater r;
        while (w.more()) {
            const std::string_view t = w.next();
            if (t == "in") {
                if (!frequency(w.next(), &r.input_hz)) return "bad input frequency";
            } else if (t == "out") {
                if (!frequency(w.next(), &r.output_hz)) return "bad output frequency";
            } else if (t == "nac") {
                if (!number(w.next(), &r.nac) || r.nac > 0xFFF) return "bad NAC";
            } else if (t == "echo") {
                const std::string_view v = w.next();
                if (v != "on" && v != "off") return "echo on|off";
                r.echo = v == "on";
            } else {
                return "unknown word " + shown(t);
            }
        }
        if (r.input_hz == 0 || r.output_hz == 0) return "repeater in HZ out HZ [nac N] [echo on|off]";
        if (run) repeater(r);
        return "";
    }
    if (op == "play") {
        return parse_play(w, run);
    }
    if (op == "inject") {
        const std::string_view v = w.next();
        AirFault f{};
        if (v == "lost") f = AirFault::LOST;
        else if (v == "fail") f = AirFault::FAIL;
        else if (v == "nac") f = AirFault::WRONG_NAC;
        else if (v == "duid") f = AirFault::UNKNOWN_DUID;
        else if (v == "crc") f = AirFault::BAD_CRC;
        else return "inject lost|fail|nac|duid|crc";
        if (run) inject(f);
        return "";
    }
    if (op == "tune") {
        u32 hz = 0;
        const std::string_view v = w.next();
        if (v != "0" && !frequency(v, &hz)) return "tune HZ (0: the RF model's)";
        if (run) set_tuned_override(hz);
        return "";
    }
    if (op == "withhold") {
        u32 opcode = 0;
        if (!number(w.next(), &opcode) || opcode >= DSP_OPCODES) return "withhold OPCODE [off]";
        const std::string_view v = w.next();
        if (!v.empty() && v != "on" && v != "off") return "withhold OPCODE [on|off]";
        if (run) {
            dsp_model_knobs().withhold_opcode.set(opcode, v != "off");
            log_line("dsp " + std::string(v == "off" ? "sends" : "withholds") + " opcode " +
                     std::to_string(opcode));
        }
        return "";
    }
    if (op == "at") {
        u32 ms = 0;
        if (!number(w.next(), &ms)) return "at MS COMMAND";
        const size_t rest = w.at < w.w.size() ? static_cast<size_t>(w.w[w.at].data() - line.data()) : line.size();
        const std::string_view cmd = line.substr(rest);
        if (split(cmd).w.empty()) return "at MS COMMAND";
        if (is_read_command(cmd)) return "at takes no read command";
        if (split(cmd).w[0] == "at") return "at takes no at";
        if (const std::string e = parse(cmd, false, nullptr); !e.empty()) return e;
        if (run) {
            auto a = std::make_unique<AtCommand>();
            a->line = std::string(cmd);
            khw_event_init(&a->event, "air at", at_event, reinterpret_cast<uintptr_t>(a.get()));
            khw_event_at(&a->event, std::max(g.loaded_ns + u64{ms} * 1'000'000, khw_now_ns()));
            g.at.push_back(std::move(a));
        }
        return "";
    }
    if (op == "log") {
        size_t n = 20;
        if (w.more() && !number(w.next(), &n)) return "log [N]";
        if (run && reply != nullptr) *reply = read_log(n);
        return "";
    }
    if (op == "trace" || op == "tuning") {
        size_t n = 20;
        if (w.more() && !number(w.next(), &n)) return std::string(op) + " [N]";
        const std::string &path = op == "trace" ? g_trace_path : g_tuning_path;
        if (path.empty()) return "no " + std::string(op) + " file on this board";
        if (run && reply != nullptr) {
            line_log_flush_all();  // the lines still held in memory first
            *reply = tail_of_file(path, n);
        }
        return "";
    }
    if (op == "captures") {
        if (run && reply != nullptr) *reply = read_captures();
        return "";
    }
    if (op == "site") {  // the trunked sites' control channels (sim/air/site.h)
        std::vector<std::string> words;
        for (std::string_view v : w.w) {
            words.emplace_back(v);
        }
        return site_command(words, run);
    }
    if (op == "sndcp") {  // the SNDCP network side on the data channels (sim/air/sndcp_net.h)
        std::vector<std::string> words;
        for (std::string_view v : w.w) {
            words.emplace_back(v);
        }
        return sndcp_net_command(words, run);
    }
    if (op == "channels") {
        if (run && reply != nullptr) *reply = read_channels();
        return "";
    }
    return "unknown command " + shown(op);
}

void reset_air(void) {
    sites_clear();
    sndcp_net_clear();
    for (auto &c : g.channels) {
        khw_event_cancel(&c->event);
    }
    for (auto &a : g.at) {
        khw_event_cancel(&a->event);
    }
    const std::string path = g.log_path;
    g = Air();
    g.log_path = path;
}

// ---- the bus to another radio's air -------------------------------------------------------------

constexpr u16 AIR_DUID_TONE_WORD = 0x4000;  // on the bus: a data word of tone B (2 octets)

struct Bus {
    int fd = -1;
    size_t sent = 0;  // captures already handed over
    KHwEvent event{};
};
Bus g_bus;

// ---- tone generator B's data words --------------------------------------------------------------

// A word tone generator B sent: on the air, it goes to the other radio's air with the bus.
void tone_b_word(u16 word, u64 time_ns) {
    const Guard guard(g_lock);
    if (!g.on_air || g_bus.fd < 0) {
        return;
    }
    g.tone_words.push_back(
        AirCapture{time_ns, g.tx_hz, 0, AIR_DUID_TONE_WORD, {u8(word >> 8), u8(word)}, {}});
}

// The other radio's word: heard by this radio's word receiver when it listens on that frequency,
// or on the output of the repeater whose input it is.
void tone_word_remote(const AirCapture &c) {
    if (c.octets.size() != 2) {
        return;
    }
    u32 hz = c.hz;
    u64 at = c.time_ns;
    {
        const Guard guard(g_lock);
        if (g.has_repeater && near(hz, g.repeater.input_hz)) {
            hz = g.repeater.output_hz;
            at += REPEATER_DELAY_NS;
        }
        if (!near(hz, g.rx_hz) || g.on_air) {
            return;
        }
    }
    const u64 now = khw_now_ns();
    dsp_model_word_rx({static_cast<u16>(c.octets[0] << 8 | c.octets[1])}, at > now ? at - now : 0);
}


bool write_all(int fd, const u8 *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);  // a closed peer is no signal
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, u8 *p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

constexpr size_t BUS_UNIT_HEAD = 18;  // time u64, hz u32, nac u16, duid u16, length u16
constexpr u32 BUS_FRAME_MAX = 1u << 20;
constexpr u16 BUS_PLAYED = 0x8000;  // DUID flag: a unit a site played (not a radio's capture)

std::vector<u8> bus_frame(void) {
    const Guard guard(g_lock);
    if (g_bus.sent > g.captures.size()) {
        g_bus.sent = 0;  // the air was loaded afresh
    }
    std::vector<u8> f(4);
    const auto put_unit = [&f](const AirCapture &c) {
        u8 h[BUS_UNIT_HEAD];
        be32_put(h, static_cast<u32>(c.time_ns >> 32));
        be32_put(h + 4, static_cast<u32>(c.time_ns));
        be32_put(h + 8, c.hz);
        be16_put(h + 12, c.nac);
        be16_put(h + 14, c.duid);
        be16_put(h + 16, static_cast<u16>(c.octets.size()));
        f.insert(f.end(), h, h + sizeof h);
        f.insert(f.end(), c.octets.begin(), c.octets.end());
    };
    for (; g_bus.sent < g.captures.size(); ++g_bus.sent) {
        put_unit(g.captures[g_bus.sent]);
    }
    // Tone generator B's words, each a unit of its own.
    for (const AirCapture &c : g.tone_words) {
        put_unit(c);
    }
    g.tone_words.clear();
    // What the sites played: the DUID's flag, then the unit's time on the air (u32 ns) and its
    // blocks (class, length, octets).
    for (const auto &[hz, s] : g.carried) {
        std::vector<u8> body(4);
        be32_put(body.data(), static_cast<u32>(s.unit.duration_ns));
        for (const AirBlock &b : s.unit.blocks) {
            const u8 n = std::min<u8>(b.length, static_cast<u8>(AIR_BLOCK_OCTETS));
            body.push_back(static_cast<u8>(b.block_class));
            body.push_back(n);
            body.insert(body.end(), b.octets.begin(), b.octets.begin() + n);
        }
        u8 h[BUS_UNIT_HEAD];
        be32_put(h, static_cast<u32>(s.start_ns >> 32));
        be32_put(h + 4, static_cast<u32>(s.start_ns));
        be32_put(h + 8, hz);
        be16_put(h + 12, s.unit.nac);
        be16_put(h + 14, static_cast<u16>(s.unit.duid | BUS_PLAYED));
        be16_put(h + 16, static_cast<u16>(body.size()));
        f.insert(f.end(), h, h + sizeof h);
        f.insert(f.end(), body.begin(), body.end());
    }
    g.carried.clear();
    be32_put(f.data(), static_cast<u32>(f.size() - 4));
    return f;
}

// A unit another air's site played, from its frame body; false when the body is malformed.
bool played_unit(u16 nac, u16 duid, const u8 *p, size_t n, AirUnit *u) {
    if (n < 4) {
        return false;
    }
    *u = AirUnit{nac, duid, be32_get(p), {}};
    for (size_t at = 4; at < n;) {
        if (n - at < 2 || p[at + 1] > AIR_BLOCK_OCTETS || n - at - 2 < p[at + 1]) {
            return false;
        }
        AirBlock b{p[at], p[at + 1], {}};
        std::copy(p + at + 2, p + at + 2 + b.length, b.octets.begin());
        u->blocks.push_back(b);
        at += 2 + size_t{b.length};
    }
    return true;
}

void bus_stop(const char *why) {
    if (g_bus.fd >= 0) {
        khw_event_cancel(&g_bus.event);
        g_bus.fd = -1;
        const Guard guard(g_lock);
        log_line(std::string("bus ") + why);
    }
}

// The barrier: this quantum's own units out, the other radio's in, played a quantum later.
void bus_event(uintptr_t) {
    const int fd = g_bus.fd;
    if (fd < 0) return;
    const std::vector<u8> out = bus_frame();
    u8 len[4];
    if (!write_all(fd, out.data(), out.size()) || !read_all(fd, len, sizeof len)) {
        bus_stop("closed");
        return;
    }
    const u32 n = be32_get(len);
    if (n > BUS_FRAME_MAX) {
        bus_stop("frame too long");
        return;
    }
    std::vector<u8> in(n);
    if (!read_all(fd, in.data(), n)) {
        bus_stop("closed");
        return;
    }
    for (size_t at = 0; at < in.size();) {
        if (in.size() - at < BUS_UNIT_HEAD) {
            bus_stop("bad frame");
            return;
        }
        const u8 *h = &in[at];
        const size_t octets = be16_get(h + 16);
        if (in.size() - at - BUS_UNIT_HEAD < octets) {
            bus_stop("bad frame");
            return;
        }
        const u64 time_ns = (u64{be32_get(h)} << 32 | be32_get(h + 4)) + AIR_NID_NS;
        const u16 duid = be16_get(h + 14);
        if ((duid & BUS_PLAYED) != 0) {
            AirUnit u{};
            if (!played_unit(be16_get(h + 12), static_cast<u16>(duid & ~BUS_PLAYED), h + BUS_UNIT_HEAD,
                             octets, &u)) {
                bus_stop("bad frame");
                return;
            }
            const Guard guard(g_lock);
            queue_units(channel_at(be32_get(h + 8)), {std::move(u)}, std::max(time_ns, khw_now_ns()));
        } else {
            AirCapture c{time_ns, be32_get(h + 8), be16_get(h + 12), duid,
                         std::vector<u8>(h + BUS_UNIT_HEAD, h + BUS_UNIT_HEAD + octets), {}};
            if (duid == AIR_DUID_TONE_WORD) {
                tone_word_remote(c);
            } else {
                play_remote(c);
            }
        }
        at += BUS_UNIT_HEAD + octets;
    }
    khw_event_at(&g_bus.event, khw_now_ns() + AIR_NID_NS);
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

bool load(std::string_view text, std::string *error) {
    const Guard guard(g_lock);
    reset_air();
    g.loaded_ns = khw_now_ns();
    size_t n = 0;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, eol - at);
        ++n;
        std::string reply;
        if (!is_read_command(line)) {
            if (const std::string e = parse(line, true, &reply); !e.empty()) {
                if (error != nullptr) {
                    *error = "line " + std::to_string(n) + ": " + e;
                }
                return false;
            }
        }
        at = eol + 1;
    }
    return true;
}

bool load_file(const std::string &path, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        if (error != nullptr) {
            *error = "cannot read the file";
        }
        const Guard guard(g_lock);
        reset_air();
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    return load(s.str(), error);
}

std::string scenario_dir(void) { return AIR_SCENARIO_DIR; }
std::string default_scenario(void) { return scenario_dir() + "/default.air"; }

void attach(void) {
    const Guard guard(g_lock);
    dsp_model_set_air(&kAir);
    dsp_model_set_tx_listener(tx_unit);
    dsp_model_set_tone_b_listener(tone_b_word);
    fpga_rf_model_set_listener(tuning_changed);
    tuning_changed(fpga_rf_model_tuning());
}

void bus_attach(int fd) {
    bus_stop("replaced");
    khw_event_init(&g_bus.event, "air bus", bus_event, 0);
    g_bus.fd = fd;
    g_bus.sent = g.captures.size();
    khw_event_at(&g_bus.event, khw_now_ns() + AIR_NID_NS);
}

void bus_detach(void) { bus_stop("detached"); }

void bus_carry_sites(bool on) {
    const Guard guard(g_lock);
    g.carry_sites = on;
    g.carried.clear();
}

void detach(void) {
    bus_stop("detached");
    const Guard guard(g_lock);
    dsp_model_set_air(nullptr);
    dsp_model_set_tx_listener(nullptr);
    dsp_model_set_tone_b_listener(nullptr);
    fpga_rf_model_set_listener(nullptr);
    reset_air();
}

void set_log_file(const std::string &path) {
    const Guard guard(g_lock);
    g_log_file.close();
    g.log_path = path;
}

void set_log_limit(size_t bytes) {
    const Guard guard(g_lock);
    g_log_file.set_limit(bytes);
}

void set_read_files(const std::string &dsp_trace, const std::string &tuning_log) {
    const Guard guard(g_lock);
    g_trace_path = dsp_trace;
    g_tuning_path = tuning_log;
}

std::string check_command(std::string_view line) {
    const Guard guard(g_lock);
    if (split(line).w.empty()) {
        return "an empty command";
    }
    return parse(line, false, nullptr);
}

bool command(std::string_view line, std::string *reply) {
    const Guard guard(g_lock);
    std::string out;
    const std::string e = parse(line, true, &out);
    if (reply != nullptr) {
        *reply = e.empty() ? out : e;
    }
    return e.empty();
}

bool is_read_command(std::string_view line) {
    const Words w = split(line);
    return !w.w.empty() && (w.w[0] == "log" || w.w[0] == "captures" || w.w[0] == "channels" ||
                            w.w[0] == "trace" || w.w[0] == "tuning");
}

void channel(u32 hz, s16 rssi_tenths, u16 nac) {
    const Guard guard(g_lock);
    Channel &c = channel_at(hz);
    c.rssi = rssi_tenths;
    c.nac = nac;
}

u32 dcs_codeword(u32 code) {
    const u32 d = (code & 0x1FF) | 0x800;
    u32 r = d;
    for (int i = 0; i < 12; ++i) {
        r = (r & 1) != 0 ? (r ^ 0xC75) >> 1 : r >> 1;
    }
    return d | r << 12;
}

void analog(u32 hz, const AirAnalog &a) {
    const Guard guard(g_lock);
    Channel &c = channel_at(hz);
    std::string text = "air " + mhz(hz) + " analog";
    if (a.set_level) {
        c.rssi = a.level;
        text += " level " + std::to_string(a.level);
    }
    if (a.set_ctcss) {
        c.ctcss_dhz = a.ctcss_dhz;
        text += " ctcss " + std::to_string(a.ctcss_dhz / 10) + "." + std::to_string(a.ctcss_dhz % 10);
    }
    if (a.set_dcs) {
        c.dcs_code = a.dcs_code;
        c.dcs_codeword = a.dcs_code != 0 ? dcs_codeword(a.dcs_code) : 0;
        char oct[8];
        std::snprintf(oct, sizeof oct, "%03o", a.dcs_code);
        text += std::string(" dcs ") + oct;
    }
    if (a.set_carrier) {
        c.carrier = a.carrier;
        text += a.carrier ? " carrier on" : " carrier off";
    }
    log_line(text);
}

void carrier(u32 hz, bool on) {
    const Guard guard(g_lock);
    channel_at(hz).carrier = on;
    log_line("air " + mhz(hz) + " carrier " + (on ? "on" : "off"));
}

void play(u32 hz, std::vector<AirUnit> units, u64 at_ns) {
    const Guard guard(g_lock);
    queue_units(channel_at(hz), std::move(units), at_ns);
}

void play_remote(const AirCapture &unit) {
    const Guard guard(g_lock);
    AirCapture cap = unit;
    cap.time_ns = std::max(cap.time_ns, khw_now_ns());
    log_line("remote " + mhz(cap.hz) + " " + air_describe(cap.nac, cap.duid, cap.octets));
    if (echo(cap) || relay(cap)) {
        return;
    }
    if (cap.duid == DSP_DUID_TSDU) {
        site_on_inbound(cap.hz, cap.octets, cap.time_ns);
        return;
    }
    AirUnit played;
    u64 at = 0;
    if (played_unit(cap, cap.nac, &played, &at)) {
        queue_units(channel_at(cap.hz), {std::move(played)}, at, true);
    }
}

std::vector<AirUnit> call_units(const AirCall &call, u16 nac) {
    std::vector<AirUnit> units;
    AirVoiceHeader h;
    h.talkgroup = call.talkgroup;
    h.algid = call.algid;
    h.key_id = call.key_id;
    if (call.algid != AIR_ALGID_CLEAR) {
        // An encrypted call's message indicator: fixed bytes, the same in every LDU2.
        for (u8 i = 0; i < h.mi.size(); ++i) {
            h.mi[i] = static_cast<u8>(0x11 * (i + 1));
        }
    }
    units.push_back(air_hdu(nac, h));
    const u32 frames = std::max<u32>(2, (call.duration_ms + 179) / 180);
    const u8 options = call.emergency ? 0x80 : 0x00;
    for (u32 i = 0; i < frames; ++i) {
        if (i % 2 == 0) {
            units.push_back(air_ldu1(nac, air_lc_group(call.talkgroup, call.source, options), call.lsd));
        } else {
            units.push_back(air_ldu2(nac, h.mi, h.algid, h.key_id, call.lsd));
        }
    }
    units.push_back(call.tdulc ? air_tdulc(nac, air_lc_call_termination(call.source)) : air_tdu(nac));
    return units;
}

void inject(AirFault fault) {
    const Guard guard(g_lock);
    static const char *const names[] = {"lost", "fail", "wrong NAC", "unknown DUID", "bad CRC"};
    g.faults.push_back(fault);
    log_line(std::string("inject ") + names[static_cast<u32>(fault)]);
}

void set_tuned_override(u32 hz) {
    const Guard guard(g_lock);
    Channel *before = tuned_channel();
    g.override_hz = hz;
    log_line(hz != 0 ? "tune " + mhz(hz) : std::string("tune: the RF model's"));
    if (before != nullptr && before != tuned_channel() && (before->reported || before->preamble)) {
        before->reported = false;
        before->preamble = false;
        if (dsp_model_download().running) {
            activity(*before, DSP_OP_ACT_LOST, "sync lost (retuned)");
        }
    }
    if (Channel *now = tuned_channel(); now != nullptr) {
        reacquire(*now);
    }
    try_deliver();
}

void set_transmit_override(u32 hz) {
    const Guard guard(g_lock);
    g.tx_override_hz = hz;
    retune();
}

u32 tuned_hz(void) {
    const Guard guard(g_lock);
    return tuned();
}

void repeater(const AirRepeater &r) {
    const Guard guard(g_lock);
    g.repeater = r;
    g.has_repeater = true;
    Channel &out = channel_at(r.output_hz);
    out.nac = r.nac;
    log_line("repeater in " + mhz(r.input_hz) + " out " + mhz(r.output_hz) + " echo " +
             (r.echo ? "on" : "off"));
}

const std::vector<AirCapture> &captures(void) { return g.captures; }

void log_note(const std::string &text) {
    const Guard guard(g_lock);
    log_line(text);
}

std::vector<std::string> log_lines(void) {
    const Guard guard(g_lock);
    return g.log;
}

}  // namespace sim::air
