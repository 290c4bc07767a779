// sim/air/site_tdma.cpp: the sites' two-slot TDMA traffic channels (sim/air/site.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_tdma_model.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_p25.h"
#include "sim/air/air.h"
#include "sim/air/air_words.h"
#include "sim/air/site.h"

namespace sim::air {

namespace {

constexpr u64 kMs = 1'000'000;
constexpr u64 kVoiceUserEvery = 360 * kMs;

bool number(const std::string &w, u64 *out) {
    if (w.empty()) {
        return false;
    }
    char *end = nullptr;
    *out = std::strtoull(w.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

void put24(std::vector<u8> &o, size_t at, u32 v) {
    o[at] = static_cast<u8>(v >> 16);
    o[at + 1] = static_cast<u8>(v >> 8);
    o[at + 2] = static_cast<u8>(v);
}

std::vector<u8> ptt_pdu(u8 opcode, const AirTdmaCall &c) {
    std::vector<u8> o(DSP_TDMA_SACCH_OCTETS, 0);
    o[0] = static_cast<u8>(opcode << 5);
    if (opcode == 1) {
        o[10] = 0x80;  // ALGID: clear
    }
    put24(o, 13, c.source);
    o[16] = static_cast<u8>(c.talkgroup >> 8);
    o[17] = static_cast<u8>(c.talkgroup);
    return o;
}

// A PDU of opcode carrying the group voice channel user message.
std::vector<u8> voice_user_pdu(u8 opcode, const AirTdmaCall &c) {
    std::vector<u8> o(DSP_TDMA_SACCH_OCTETS, 0);
    o[0] = static_cast<u8>(opcode << 5);
    o[1] = 0x01;
    o[2] = 0x00;  // service options
    o[3] = static_cast<u8>(c.talkgroup >> 8);
    o[4] = static_cast<u8>(c.talkgroup);
    put24(o, 5, c.source);
    return o;
}

}  // namespace

AirTsbk site_iden_up_tdma(const AirSite &s) {
    std::array<u8, 8> a{};
    const u32 spacing = s.spacing_hz / 125;
    const u32 mag = s.spacing_hz != 0 ? static_cast<u32>(std::abs(s.tx_offset_hz)) / s.spacing_hz : 0;
    const u32 off = (s.tx_offset_hz >= 0 ? 0x2000u : 0u) | (mag & 0x1FFF);
    // Bits 16-19 identifier, 20-23 channel type 3 (two slots), 24-37 offset, 38-47 spacing.
    const u32 w = (u32{s.tdma_iden} & 0xF) << 28 | 0x3u << 24 | off << 10 | (spacing & 0x3FF);
    const u32 base = s.base_hz / 5;
    for (u32 i = 0; i < 4; ++i) {
        a[i] = static_cast<u8>(w >> (24 - 8 * i));
        a[4 + i] = static_cast<u8>(base >> (24 - 8 * i));
    }
    return air_tsbk(OP_IDEN_UP_TDMA, 0, std::span<const u8, 8>(a));
}

u16 site_colour_code(const AirSite &s) {
    return static_cast<u16>((s.colour_code != 0 ? s.colour_code : s.nac) & 0xFFF);
}

std::vector<AirTdmaBurst> site_tdma_bursts(const AirTdmaCall &c) {
    std::vector<AirTdmaBurst> out;
    out.push_back({0, 0, {}, true, true});
    out.push_back({10 * kMs, DSP_TDMA_PDU_FACCH, ptt_pdu(MAC_PTT_OPCODE, c)});
    u64 at = 10 * kMs + kVoiceUserEvery;
    const u64 end = 10 * kMs + u64{c.duration_ms} * kMs;
    for (; at < end; at += kVoiceUserEvery) {
        out.push_back({at, DSP_TDMA_PDU_SACCH, voice_user_pdu(MAC_ACTIVE_OPCODE, c)});
    }
    out.push_back({end, DSP_TDMA_PDU_FACCH, ptt_pdu(MAC_END_PTT_OPCODE, c)});
    out.push_back({end + kVoiceUserEvery, DSP_TDMA_PDU_SACCH, voice_user_pdu(MAC_HANGTIME_OPCODE, c)});
    out.push_back({end + 2 * kVoiceUserEvery, 0, {}, true, false});
    return out;
}

void site_tdma_call(u32 index, const AirTdmaCall &call) {
    if (index >= sites().size()) {
        return;
    }
    const AirSite &s = sites()[index];
    const u16 colour = call.colour_code != 0 ? static_cast<u16>(call.colour_code & 0xFFF) : site_colour_code(s);
    const u32 hz = site_traffic_hz(s);
    log_note("site " + std::to_string(index) + " tdma call slot " + std::to_string(call.slot) + " tg " +
             std::to_string(call.talkgroup) + " src " + std::to_string(call.source) + " cc " +
             std::to_string(colour) + (tuned_hz() == hz ? "" : " (not heard: tuned elsewhere)"));
    if (tuned_hz() != hz) {
        return;
    }
    for (const AirTdmaBurst &b : site_tdma_bursts(call)) {
        if (b.signal_change) {
            dsp_model_tdma_signal(b.present, b.at_ns);
        } else {
            dsp_model_tdma_burst(call.slot, b.kind, 0, DSP_TDMA_PDU_GOOD, b.octets, colour, b.at_ns);
        }
    }
}

u16 site_tdma_channel(const AirSite &s, u8 slot) {
    return static_cast<u16>((u32{s.tdma_iden} & 0xF) << 12 | ((2u * site_traffic_channel(s) + slot) & 0xFFF));
}

namespace {

// site tdmagrant I SLOT TG SRC / site tdmavoice I SLOT|off
std::string grant_command(const std::vector<std::string> &w, bool run) {
    const bool grant = w[1] == "tdmagrant";
    const std::string usage = grant ? "site tdmagrant I SLOT TG SRC" : "site tdmavoice I SLOT|off";
    if (w.size() != (grant ? 6u : 4u)) {
        return usage;
    }
    u64 index = 0;
    u64 slot = 0xFF;
    if (!number(w[2], &index) || index >= sites().size()) {
        return usage;
    }
    if (!(w[3] == "off" && !grant) && (!number(w[3], &slot) || slot > 1)) {
        return usage;
    }
    if (!grant) {
        if (run) {
            site_set_tdma_voice(static_cast<u32>(index), static_cast<u8>(slot));
        }
        return "";
    }
    u64 tg = 0;
    u64 src = 0;
    if (!number(w[4], &tg) || tg > 0xFFFF || !number(w[5], &src) || src > 0xFFFFFF) {
        return usage;
    }
    if (run) {
        AirSite s = sites()[index];
        if (s.tdma_iden == 0) {
            return "site " + std::to_string(index) + " announces no TDMA identifier";
        }
        s.tdma_voice_slot = static_cast<u8>(slot);
        const AirTsbk t = site_group_grant(s, static_cast<u16>(tg), static_cast<u32>(src), false);
        site_send_later(static_cast<u32>(index), khw_now_ns(), t);
    }
    return "";
}

}  // namespace

std::string site_tdma_command(const std::vector<std::string> &w, bool run) {
    if (w[1] == "tdmagrant" || w[1] == "tdmavoice") {
        return grant_command(w, run);
    }
    u64 index = 0;
    const bool call = w[1] == "tdmacall";
    const std::string usage = call ? "site tdmacall I SLOT TG SRC MS [cc C]" : "site tdma I IDEN [cc C]";
    const size_t fixed = call ? 7 : 4;
    if (w.size() != fixed && w.size() != fixed + 2) {
        return usage;
    }
    u64 v[5] = {};
    for (size_t i = 2; i < fixed; ++i) {
        if (!number(w[i], &v[i - 2])) {
            return usage;
        }
    }
    u64 colour = 0;
    if (w.size() == fixed + 2 && (w[fixed] != "cc" || !number(w[fixed + 1], &colour) || colour > 0xFFF)) {
        return usage;
    }
    index = v[0];
    if (call) {
        if (v[1] > 1 || v[2] > 0xFFFF || v[3] > 0xFFFFFF) {
            return usage;
        }
        if (run) {
            site_tdma_call(static_cast<u32>(index),
                           {static_cast<u8>(v[1]), static_cast<u16>(v[2]), static_cast<u32>(v[3]),
                            static_cast<u32>(v[4]), static_cast<u16>(colour)});
        }
        return "";
    }
    if (v[1] == 0 || v[1] > 15) {
        return usage;
    }
    if (run) {
        site_set_tdma(static_cast<u32>(index), static_cast<u8>(v[1]), static_cast<u16>(colour));
    }
    return "";
}

}  // namespace sim::air
