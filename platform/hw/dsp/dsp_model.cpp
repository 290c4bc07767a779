// platform/hw/dsp/dsp_model.cpp: the DSP behind the host port: download, handshake, frames,
// requests and replies, unsolicited messages, the trace and the fault knobs.
#include "platform/hw/dsp/dsp_model.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <unordered_map>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_crypto_model.h"
#include "platform/hw/dsp/dsp_tdma_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/hw/dsp/dsp_vann_model.h"
#include "platform/hw/line_log.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_analog.h"
#include "platform/regs/dsp_audio.h"
#include "platform/regs/dsp_crypto.h"
#include "platform/regs/dsp_diag.h"
#include "platform/regs/dsp_hostport.h"
#include "platform/regs/dsp_p25.h"

namespace {

using Frame = std::array<u8, DSP_FRAME_BYTES>;

enum class Mode : u8 {
    RESET,     // run line low or never started: nothing but the download opens
    DOWNLOAD,  // the image FIFO
    LOADED,    // download closed: the handshake block
    RUNNING,   // the program runs: frames both ways
};

struct Scheduled {
    u64 due_ns;
    u64 seq;
    std::vector<Frame> frames;
    std::string trace;  // printed when the message goes out
};

struct Model {
    Mode mode = Mode::RESET;
    bool run_line = false;
    // Download.
    u32 fill = 0;
    u64 drain_last_ns = 0;
    u32 words = 0;
    u32 words_before_run = 0;
    bool run_seen_in_download = false;
    bool word_after_run = false;
    std::vector<u32> handshake;
    bool echoed = false;
    bool link_reset_armed = false;
    // Host to DSP.
    std::array<u32, DSP_FRAME_WORDS> in_words{};
    u32 in_count = 0;
    std::vector<u8> request;
    bool collecting = false;
    // DSP to host.
    std::deque<Frame> out;
    bool presented = false;
    u32 read_index = 0;
    std::vector<Scheduled> scheduled;
    u64 seq = 0;
    // Behaviour.
    std::vector<DspModelRxUnit> rx_units;
    size_t rx_next = 0;
    const DspModelRxUnit *rx_unit = nullptr;
    const DspModelAir *air = nullptr;
    u64 word_stream = 0;  // the request word's random numbers (0: not seeded yet)
    // The P25 transmitter: on from a first start (99) until its end (30).
    bool tx_on = false;
    u16 tx_nac = 0;
    u16 tx_duid = 0;
    u16 tx_simplex = 0;
    u16 home_option = 0xFFFF;  // command 164's option; 0xFFFF never sent
    u64 air_free_ns = 0;  // when the unit on the air ends
    std::vector<DspModelTxUnit> tx_units;
    DspModelTxListener tx_listener = nullptr;
    // Measurement.
    std::vector<std::pair<u32, s16>> rssi;  // frequency, level
    u32 rx_frequency = 0;
    bool thresholds = false;
    u16 band = 0;
    u16 pairs = 0;
    std::array<s16, 10> pair_words{};
    u16 bits = 0;
    std::array<u16, 5> thr_words{};
    u32 reports = 0;
    KHwEvent report_event{};
    // Audio graph.
    DspModelAudio audio;
    // Diagnostics: what commands 94 and 95 answer.
    DspModelDiag diag;
    // Analogue receive: the subaudible decoders (commands 47/51 and 49/53) and their last reports.
    DspModelAnalog analog;
    KHwEvent subaud_event{};
    // Records.
    DspModelKnobs knobs;
    std::vector<DspModelRequest> requests;   // the most recent ones
    std::unordered_map<u16, u32> request_counts;  // every request, by command
    std::vector<u16> frame_headers;
    LineLogLines trace{DSP_MODEL_TRACE_KEPT_LINES};
    std::string trace_path;
    KHwEvent present_event{};
    KHwEvent burst_end_event{};  // the end of a signalling or packet burst the host left
    KHwEvent send_event{};
};

Model g;

// Cipher key material never reaches the trace: these commands and opcodes show lengths only.
bool is_key_command(u16 cmd) {
    switch (cmd) {
    case 105: case 106: case 107: case 108: case 109: case 110: case 112: case 113: case 114:
    case 115: case 116: case 118: case 125: case 126:
        return true;
    default:
        return false;
    }
}
bool is_key_opcode(u16 op) { return op >= 33 && op <= 42; }

const char *command_name(u16 cmd) {
    switch (cmd) {
    case 0: return "start check";
    case 4: return "transmit step 1";
    case 5: return "receive";
    case 6: return "transmit audio";
    case 8: return "run program";
    case 7: return "audio restart";
    case 14: return "tone A record";
    case 15: return "tone B record";
    case 19: return "tone B update";
    case 71: return "tone windows";
    case 127: return "tone sequence";
    case 26: return "connection list";
    case 35: return "audio run";
    case 38: return "audio state 38";
    case 39: return "audio state 39";
    case 80: return "tone B";
    case 36: return "audio path mode";
    case 42: return "thresholds stop";
    case 43: return "RF readings";
    case 46: return "thresholds start";
    case 74: return "threshold detector";
    case 75: return "threshold restart";
    case 84: return "job start";
    case 85: return "job stop";
    case 89: return "no GPS";
    case 93: return "echo probe";
    case 94: return "peak readings";
    case 95: return "free resources";
    case 96: return "RxStartReq";
    case 97: return "RxBlockReq";
    case 98: return "RxCancelReq";
    case 99: return "TxStartReq";
    case 100: return "TxBlockReq";
    case 101: return "TxCancelReq";
    case 103: return "receive timing";
    case 104: return "request service reset";
    case 105: return "request block";
    case 106: return "cipher end";
    case 107: return "encrypt data";
    case 108: return "key cipher data";
    case 109: return "keystream request";
    case 110: return "MAC data";
    case 111: return "message indicator";
    case 123: return "transmit simplex";
    case DSP_CMD_HOME_OPTION: return "home option";
    case 140: return "state words";
    case 141: return "request word";
    case DSP_CRYPTO_CMD_RANDOM64: return "random 64";
    default: return "command";
    }
}

const char *opcode_name(u16 op) {
    switch (op) {
    case 1: return "measurement 1";
    case 2: return "measurement 2";
    case 3: return "measurement 3";
    case 4: return "measurement 4";
    case 5: return "threshold result";
    case 15: return "tone B more";
    case 16: return "tone B done";
    case 74: return "signalling words";
    case 75: return "signalling trace";
    case 22: return "receive restored";
    case 23: return "RxStartCnf";
    case 24: return "RxBlockCnf";
    case 25: return "RxEnd";
    case 26: return "transmit prepare";
    case 27: return "transmit ready";
    case 28: return "TxStartCnf";
    case 29: return "TxBlockCnf";
    case 30: return "TxEnd";
    case 32: return "block done";
    case 33: return "encrypt answer";
    case 34: return "key cipher answer";
    case 35: return "keystream answer";
    case 36: return "MAC answer";
    case 43: return "activity sync";
    case 46: return "activity lost";
    case 47: return "activity preamble";
    case 55: return "DSP fatal";
    case 56: return "DSP print";
    case 57: return "job ready";
    case 58: return "job declined";
    case 76: return "link echo";
    case 101: return "DSP status";
    case 103: return "word done";
    default: return "opcode";
    }
}

// Appends the bytes in upper-case hexadecimal.
void append_hex(std::string *s, const u8 *p, u32 n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (u32 i = 0; i < n; ++i) {
        *s += kDigits[p[i] >> 4];
        *s += kDigits[p[i] & 0xF];
    }
}

LineLogFile g_trace_file;

void trace_line(const std::string &text) {
    g_trace_file.append(g.trace_path, g.trace.add(khw_now_ns(), text));
}

// Cuts a message into frames as the link does: 30 bytes a piece, first kind 0, then kind 3.
std::vector<Frame> cut(const u8 *msg, u32 length) {
    std::vector<Frame> frames;
    u32 done = 0;
    do {
        const u32 n = std::min<u32>(length - done, DSP_PIECE_BYTES);
        Frame f{};
        const bool last = done + n >= length;
        be16_put(f.data(), dsp_piece_header(n, done == 0 ? DSP_PIECE_FIRST : DSP_PIECE_CONT, last));
        std::copy_n(msg + done, n, f.data() + 2);
        frames.push_back(f);
        done += n;
    } while (done < length);
    return frames;
}

void present(void) {
    if (!g.presented && !g.out.empty()) {
        g.presented = true;
        g.read_index = 0;
        kirq_raise(DSP_HP_VECTOR);
    }
}

void present_event(uintptr_t) { present(); }

void arm_send_event(void) {
    if (g.scheduled.empty()) {
        khw_event_cancel(&g.send_event);
        return;
    }
    const auto first = std::min_element(g.scheduled.begin(), g.scheduled.end(),
                                        [](const Scheduled &a, const Scheduled &b) {
                                            return a.due_ns != b.due_ns ? a.due_ns < b.due_ns
                                                                        : a.seq < b.seq;
                                        });
    khw_event_at(&g.send_event, first->due_ns);
}

void send_event(uintptr_t) {
    const u64 now = khw_now_ns();
    // (due, seq) orders every pair: a plain sort keeps the order of sending.
    std::sort(g.scheduled.begin(), g.scheduled.end(),
                     [](const Scheduled &a, const Scheduled &b) {
                         return a.due_ns != b.due_ns ? a.due_ns < b.due_ns : a.seq < b.seq;
                     });
    size_t n = 0;
    while (n < g.scheduled.size() && g.scheduled[n].due_ns <= now) {
        Scheduled &s = g.scheduled[n];
        if (!s.trace.empty()) {
            trace_line(s.trace);
        }
        for (const Frame &f : s.frames) {
            g.out.push_back(f);
        }
        ++n;
    }
    g.scheduled.erase(g.scheduled.begin(), g.scheduled.begin() + static_cast<long>(n));
    if (!khw_event_armed(&g.present_event)) {
        present();
    }
    arm_send_event();
}

void schedule(std::vector<Frame> frames, u64 delay_ns, std::string trace) {
    g.scheduled.push_back({khw_now_ns() + delay_ns, g.seq++, std::move(frames), std::move(trace)});
    arm_send_event();
}

void schedule_message(const std::vector<u8> &msg, u64 delay_ns) {
    schedule(cut(msg.data(), static_cast<u32>(msg.size())), delay_ns,
             dsp_model_describe(false, msg.data(), static_cast<u32>(msg.size())));
}

void unsolicited(u16 opcode, const std::vector<u8> &payload, u64 delay_ns) {
    if (g.knobs.withhold_opcode.test(opcode)) {
        trace_line("dsp>host withheld opcode " + std::to_string(opcode));
        return;
    }
    if (g.knobs.late_opcode.test(opcode)) {
        delay_ns += g.knobs.late_ns;
    }
    std::vector<u8> msg(DSP_UNSOL_HEAD + payload.size());
    be16_put(&msg[0], DSP_MSG_UNSOLICITED);
    be16_put(&msg[4], opcode);
    be16_put(&msg[6], static_cast<u16>(payload.size()));
    std::copy(payload.begin(), payload.end(), msg.begin() + DSP_UNSOL_HEAD);
    schedule_message(msg, delay_ns);
}

std::vector<u8> words(std::initializer_list<u16> w) {
    std::vector<u8> out(w.size() * 2);
    size_t i = 0;
    for (u16 v : w) {
        be16_put(&out[i], v);
        i += 2;
    }
    return out;
}

// Command 76: the tuned frequency minus the test signal's, in DSP units, clamped to s16.
s16 frequency_error_units(void) {
    const FpgaRfTuning t = fpga_rf_model_tuning();
    if (g.knobs.test_signal_hz == 0 || !t.rx_valid) {
        return 0;
    }
    const s64 hz = static_cast<s64>(t.rx_hz) - static_cast<s64>(g.knobs.test_signal_hz);
    const s64 scaled = hz * 32767;
    s64 units = (scaled + (scaled < 0 ? -5137 : 5137)) / 10275;
    units = units > 32767 ? 32767 : units < -32768 ? -32768 : units;
    return static_cast<s16>(units);
}

s16 level_now(void) {
    const u32 f = g.rx_frequency != 0 ? g.rx_frequency
                                      : static_cast<u32>(fpga_rf_model_tuning().rx_valid
                                                             ? fpga_rf_model_tuning().rx_hz
                                                             : 0);
    for (const auto &[hz, level] : g.rssi) {
        if (hz == f && f != 0) {
            return level;
        }
    }
    if (g.air != nullptr && g.air->level != nullptr && f != 0) {
        return g.air->level(f);
    }
    return DSP_MODEL_NOISE_FLOOR;
}

// The threshold bits with their hysteresis: a bit sets at the pair's high value and clears below
// its low value.
void update_bits(s16 level) {
    for (u32 i = 0; i < g.pairs; ++i) {
        const s16 low = g.pair_words[2 * i];
        const s16 high = g.pair_words[2 * i + 1];
        if (level >= high) {
            g.bits = static_cast<u16>(g.bits | 1u << i);
        } else if (level < low) {
            g.bits = static_cast<u16>(g.bits & ~(1u << i));
        }
    }
}

void report_event(uintptr_t) {
    if (g.mode != Mode::RUNNING || !g.thresholds) {
        return;
    }
    const s16 level = level_now();
    update_bits(level);
    unsolicited(1, words({g.bits, static_cast<u16>(level)}), 0);
    ++g.reports;
    khw_event_at(&g.report_event, khw_now_ns() + DSP_MODEL_REPORT_NS);
}

// The tuned receive frequency (the test's override, else the RF model's).
u32 tuned_now(void) {
    return g.rx_frequency != 0 ? g.rx_frequency
                               : static_cast<u32>(fpga_rf_model_tuning().rx_valid
                                                      ? fpga_rf_model_tuning().rx_hz
                                                      : 0);
}

// The subaudible decoders: every DSP_MODEL_SUBAUD_NS while one is on, each reports a change of its
// match (opcode 6 tone, 7 code; 1 match, 0 none).
void subaud_check(void) {
    DspModelAnalog &a = g.analog;
    u16 tone = 0;
    u32 codeword = 0;
    const u32 f = tuned_now();
    const bool carrier = level_now() > DSP_MODEL_NOISE_FLOOR;
    if (carrier && g.air != nullptr && g.air->subaudible != nullptr && f != 0) {
        g.air->subaudible(f, &tone, &codeword);
    }
    if (a.tone_on) {
        const bool match = carrier && tone != 0 &&
                           std::abs(static_cast<int>(tone) - static_cast<int>(a.tone_dhz)) <=
                               DSP_AN_TONE_TOLERANCE_DHZ;
        if (match != a.tone_match || !a.tone_reported) {
            a.tone_match = match;
            a.tone_reported = true;
            unsolicited(DSP_AN_OP_RX_TONE, words({match ? DSP_AN_MATCH : DSP_AN_NO_MATCH}), 0);
            trace_line(std::string("subaudible tone ") + (match ? "match" : "no match"));
        }
    }
    if (a.code_on) {
        const bool match = carrier && codeword != 0 && codeword == a.codeword;
        if (match != a.code_match || !a.code_reported) {
            a.code_match = match;
            a.code_reported = true;
            unsolicited(DSP_AN_OP_RX_CODE, words({match ? DSP_AN_MATCH : DSP_AN_NO_MATCH}), 0);
            trace_line(std::string("subaudible code ") + (match ? "match" : "no match"));
        }
    }
}

// The squelch threshold detector: armed by command 75 (which answers the carrier at once), it
// sends opcode 5 again whenever the tuned channel's carrier comes or goes.
void threshold_check(void) {
    DspModelAnalog &a = g.analog;
    const bool carrier = level_now() > DSP_MODEL_NOISE_FLOOR;
    if (a.threshold_armed && carrier != a.threshold_carrier) {
        a.threshold_carrier = carrier;
        unsolicited(5, words({static_cast<u16>(carrier ? 1 : 0)}), 0);
        trace_line(std::string("squelch threshold ") + (carrier ? "carrier" : "no carrier"));
    }
}

void subaud_event(uintptr_t) {
    if (g.mode != Mode::RUNNING ||
        (!g.analog.tone_on && !g.analog.code_on && !g.analog.threshold_armed)) {
        return;
    }
    threshold_check();
    subaud_check();
    khw_event_at(&g.subaud_event, khw_now_ns() + DSP_MODEL_SUBAUD_NS);
}

void subaud_arm(void) {
    if (!khw_event_armed(&g.subaud_event)) {
        khw_event_at(&g.subaud_event, khw_now_ns() + DSP_MODEL_SUBAUD_NS);
    }
}

// What the program does with a request: fills the result and out arguments and adds its
// unsolicited messages (opcode, payload), sent after the reply.
struct ConnPair {
    u32 source;
    u32 sink;
};

std::vector<ConnPair> conn_pairs() {
    std::vector<ConnPair> v;
    for (const auto &[src, snk] : g.audio.connections) {
        v.push_back({src, snk});
    }
    return v;
}

// The audio commands: each keeps its state in g.audio; true when the command was one of them.
bool audio_command(const DspModelRequest &req) {
    static const std::vector<u8> none;
    const std::vector<u8> &a0 = req.args.empty() ? none : req.args[0].data;
    DspModelAudio &au = g.audio;
    const u16 c = req.command;
    if (c == 7) {
        ++au.resets;
    } else if (c == 26) {
        au.connections.clear();
        const u16 n = a0.size() >= 2 ? be16_get(a0.data()) : 0;
        const std::vector<u8> &list = req.args.size() > 1 ? req.args[1].data : none;
        for (u32 i = 0; i < n && 2 * i + 2 <= list.size(); ++i) {
            const u16 w = be16_get(&list[2 * i]);
            au.connections.push_back({static_cast<u16>(w >> 8), static_cast<u16>(w & 0xFF)});
        }
        ++au.lists;
    } else if (c >= 27 && c <= 39) {
        au.words[c - 27].clear();
        for (const auto &arg : req.args) {
            au.words[c - 27].insert(au.words[c - 27].end(), arg.data.begin(), arg.data.end());
        }
        if (c == 35 && a0.size() >= 2) {
            au.path_running = be16_get(a0.data()) != 0;
        }
    } else if (c == 14) {
        au.tone_a = a0;
    } else if (c == 15) {
        au.tone_b = a0;
    } else if (c >= 16 && c <= 18) {
        ++au.tone_cmds[c - 16];
    } else if (c == 19) {
        au.tone_b_update.clear();
        for (const auto &arg : req.args) {
            au.tone_b_update.insert(au.tone_b_update.end(), arg.data.begin(), arg.data.end());
        }
    } else if (c == 80) {
        au.tone_b_on = a0.size() >= 2 && be16_get(a0.data()) != 0;
    } else if (c == DSP_AUDIO_CMD_LEVEL) {
        au.level = a0.size() >= 2 ? be16_get(a0.data()) : 0;
    } else {
        return false;
    }
    return true;
}

// The scripted receive source (no air installed).
void scripted_rx(const DspModelRequest &req, std::vector<std::pair<u16, std::vector<u8>>> &unsol) {
    static const std::vector<u8> none;
    const std::vector<u8> &a0 = req.args.empty() ? none : req.args[0].data;
    if (req.command == 96) {  // RxStartReq: the next scripted unit's NID
        if (g.rx_next < g.rx_units.size()) {
            g.rx_unit = &g.rx_units[g.rx_next++];
            const u16 handle = a0.size() >= 2 ? be16_get(a0.data()) : 1;
            unsol.push_back({23, words({handle, 0, g.rx_unit->nac, g.rx_unit->duid})});
        }
    } else if (req.command == 97) {  // RxBlockReq {1, block, flag, value}: the block's nine words
        const u16 block = a0.size() >= 4 ? be16_get(a0.data() + 2) : 0;
        std::vector<u8> cnf(20, 0);
        if (g.rx_unit != nullptr && block < g.rx_unit->blocks.size()) {
            for (u32 i = 0; i < 9; ++i) {
                be16_put(&cnf[2 + 2 * i], g.rx_unit->blocks[block][i]);
            }
        } else {
            be16_put(&cnf[0], 14);  // no such block: an error
        }
        unsol.push_back({24, cnf});
    } else {
        unsol.push_back({25, words({0})});
    }
}

// The air's receive interface: RxStartReq {handle, value, flag, pad}, RxBlockReq {1, class,
// discard, last}, RxCancelReq {handle}.
void air_rx(const DspModelRequest &req) {
    static const std::vector<u8> none;
    const std::vector<u8> &a0 = req.args.empty() ? none : req.args[0].data;
    const auto w = [&](u32 at) -> u16 { return a0.size() >= at + 2 ? be16_get(&a0[at]) : u16{0}; };
    if (req.command == 96 && g.air->rx_start != nullptr) {
        g.air->rx_start(w(0), w(2), a0.size() >= 5 ? a0[4] : u16{0});
    } else if (req.command == 97 && g.air->rx_block != nullptr) {
        g.air->rx_block(w(2), w(4), w(6));
    } else if (req.command == 98 && g.air->rx_cancel != nullptr) {
        g.air->rx_cancel(w(0));
    }
}

// The P25 transmitter (platform/regs/dsp_p25.h). A unit goes on the air as soon as the one
// before it has ended; its confirmation (29) comes when it starts, so a host that answers within
// one unit keeps the units back to back.
u64 air_time_ns(u16 duid) {
    switch (duid) {
    case DSP_DUID_HDU: return 82'500'000;
    case DSP_DUID_LDU1: case DSP_DUID_LDU2: return 180'000'000;
    case DSP_DUID_TDU: return 15'000'000;
    case DSP_DUID_TDULC: return 45'000'000;
    case DSP_DUID_TSDU: return 33'000'000;
    default: return 20'000'000;  // a packet block
    }
}

u32 tx_octets(u16 duid) {
    switch (duid) {
    case DSP_DUID_HDU: return DSP_P25_TX_OCTETS_HDU;
    case DSP_DUID_LDU1: return DSP_P25_TX_OCTETS_LDU1;
    case DSP_DUID_LDU2: return DSP_P25_TX_OCTETS_LDU2;
    case DSP_DUID_TSDU: return DSP_P25_TX_OCTETS_TSBK;
    case DSP_DUID_TDU: return 0;
    default: return DSP_P25_TX_OCTETS_MAX;
    }
}

// The unit goes on the air: answers the delay until it starts.
u64 tx_air(u16 duid, std::vector<u8> octets) {
    const u64 now = khw_now_ns();
    const u64 start = std::max(now, g.air_free_ns);
    g.air_free_ns = start + air_time_ns(duid);
    DspModelTxUnit unit{start, g.tx_nac, duid, std::move(octets)};
    if (g.tx_listener != nullptr) {
        g.tx_listener(unit);
    }
    g.tx_units.push_back(std::move(unit));
    return start - now;
}

// The transmission ends once the air is free: 30, then the receive path comes back (22).
void tx_finish(void) {
    const u64 now = khw_now_ns();
    const u64 end = std::max(now, g.air_free_ns) - now + DSP_MODEL_UNSOL_GAP_NS;
    g.tx_on = false;
    unsolicited(DSP_OP_TX_END, words({0}), end);
    unsolicited(DSP_OP_RX_RESTORED, words({0}), end + DSP_P25_RESTORE_NS);
}

void tx_start(const std::vector<u8> &rec) {
    if (rec.size() < DSP_P25_TX_START_BYTES) {
        return;
    }
    g.tx_nac = be16_get(&rec[DSP_P25_TXS_NAC]);
    g.tx_duid = be16_get(&rec[DSP_P25_TXS_DUID]);
    const bool restart = be16_get(&rec[DSP_P25_TXS_RESTART]) != 0;
    u64 at = DSP_MODEL_UNSOL_GAP_NS;
    if (!g.tx_on && !restart) {
        g.tx_on = true;
        unsolicited(DSP_OP_TX_PREPARE, words({0}), at);
        at += DSP_P25_PREPARE_NS;
        unsolicited(DSP_OP_TX_READY, words({0}), at);
        at += DSP_MODEL_UNSOL_GAP_NS;
    }
    unsolicited(DSP_OP_TX_START_CNF, words({1, DSP_P25_OK}), at);
    if (g.tx_duid == DSP_DUID_TDU) {
        tx_air(DSP_DUID_TDU, {});
        tx_finish();
    }
}

// A single block or a packet needs no terminator: once its last unit is off the air and the
// host has handed over nothing more, the transmitter drops (30, then 22). A voice transmission
// ends only with its terminator or a cancel.
void burst_end_event(uintptr_t) {
    if (g.tx_on && khw_now_ns() >= g.air_free_ns) {
        tx_finish();
    }
}

void tx_block(const std::vector<u8> &rec) {
    if (rec.size() < DSP_P25_TX_BLOCK_BYTES) {
        return;
    }
    const u16 duid = be16_get(&rec[DSP_P25_TXB_DUID]);
    std::vector<u8> octets(tx_octets(duid));
    for (u32 i = 0; i < octets.size(); ++i) {
        octets[i] = static_cast<u8>(be16_get(&rec[DSP_P25_TXB_WORDS + 2 * i]) & 0xFF);
    }
    const u64 delay = tx_air(duid, std::move(octets));
    unsolicited(DSP_OP_TX_BLOCK_CNF, words({1, DSP_P25_OK}), delay + DSP_MODEL_UNSOL_GAP_NS);
    if (duid == DSP_DUID_TSDU || duid == DSP_DUID_PDU) {
        khw_event_at(&g.burst_end_event, g.air_free_ns);
    } else {
        khw_event_cancel(&g.burst_end_event);
    }
}

// splitmix64 over a counter seeded from the host's entropy at the first use in each start.
u64 next_random(void) {
    if (g.word_stream == 0) {
        std::random_device rd;
        g.word_stream = (u64{rd()} << 32 | rd()) | 1;
    }
    u64 z = (g.word_stream += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void behave(DspModelRequest &req, std::vector<u8> &result,
            std::vector<std::pair<u16, std::vector<u8>>> &unsol) {
    auto arg = [&](size_t i) -> std::vector<u8> & {
        static std::vector<u8> none;
        return i < req.args.size() ? req.args[i].data : none;
    };
    const bool audible = dsp_model_audible();
    if (audio_command(req)) {
        if (dsp_model_audible() != audible) {
            trace_line(audible ? "audio silent" : "audio audible");
        }
        return;
    }
    switch (req.command) {
    case 0:
        if (result.size() >= 2) {
            be16_put(result.data(), 1);
        }
        break;
    case 42:
        g.thresholds = false;
        g.bits = 0;
        break;
    case 43: {
        s16 level = level_now();
        if (g.knobs.tune_peak_setting >= 0) {
            const s32 away = std::abs(static_cast<s32>(fpga_rf_model_rx_setting()) -
                                      g.knobs.tune_peak_setting);
            level = static_cast<s16>(std::max(0, 2000 - 8 * away));
        }
        for (size_t i = 0; i < req.args.size() && i < 2; ++i) {
            if (req.args[i].data.size() >= 2) {
                be16_put(req.args[i].data.data(), i == 0 ? g.bits : static_cast<u16>(level));
            }
        }
        break;
    }
    case 46: {  // band, five (low, high) pairs, five kinds, count
        g.band = arg(0).size() >= 2 ? be16_get(arg(0).data()) : 0;
        g.pairs = arg(3).size() >= 2 ? std::min<u16>(be16_get(arg(3).data()), 5) : 0;
        for (u32 i = 0; i < 10; ++i) {
            g.pair_words[i] = arg(1).size() >= 2 * i + 2
                                  ? static_cast<s16>(be16_get(arg(1).data() + 2 * i))
                                  : s16{0};
        }
        g.bits = 0;
        g.thresholds = true;
        if (!khw_event_armed(&g.report_event)) {
            khw_event_at(&g.report_event, khw_now_ns() + DSP_MODEL_REPORT_NS);
        }
        break;
    }
    case 74:
        for (u32 i = 0; i < 5; ++i) {
            g.thr_words[i] = arg(0).size() >= 2 * i + 2 ? be16_get(arg(0).data() + 2 * i) : 0;
        }
        break;
    case 75:
        g.analog.threshold_armed = true;
        g.analog.threshold_carrier = level_now() > DSP_MODEL_NOISE_FLOOR;
        unsol.push_back({5, words({static_cast<u16>(g.analog.threshold_carrier ? 1 : 0)})});
        subaud_arm();
        break;
    case 84:
        unsol.push_back({g.knobs.job_declines ? 58 : 57, words({0})});
        break;
    case 76:
        if (result.size() >= 2) {
            be16_put(result.data(), static_cast<u16>(frequency_error_units()));
        }
        break;
    case DSP_DIAG_CMD_ECHO: {  // each word comes back plus the echo offset
        std::vector<u8> echo = arg(0);
        for (size_t i = 0; i + 1 < echo.size(); i += 2) {
            be16_put(echo.data() + i,
                     static_cast<u16>(be16_get(echo.data() + i) + DSP_DIAG_ECHO_OFFSET));
        }
        unsol.push_back({DSP_DIAG_OP_ECHO, echo});
        break;
    }
    case DSP_AN_CMD_RX_TONE_BLOCK:  // R3, R1, R4: R3 is the tone in tenths of a hertz
        g.analog.tone_dhz = arg(0).size() >= 2 ? be16_get(arg(0).data()) : 0;
        break;
    case DSP_AN_CMD_RX_TONE_ON:
        g.analog.tone_on = true;
        g.analog.tone_reported = false;
        subaud_arm();
        break;
    case DSP_AN_CMD_RX_CODE_BLOCK:
        g.analog.codeword = arg(0).size() >= 4 ? be32_get(arg(0).data()) : 0;
        break;
    case DSP_AN_CMD_RX_CODE_ON:
        g.analog.code_on = true;
        g.analog.code_reported = false;
        subaud_arm();
        break;
    case DSP_AN_CMD_TX_TONE_END:  // the tone's tail has gone out
        unsol.push_back({DSP_AN_OP_TX_TONE, words({1})});
        break;
    case DSP_AN_CMD_TX_CODE_END:
        unsol.push_back({DSP_AN_OP_TX_CODE, words({1})});
        break;
    case DSP_DIAG_CMD_INSTR:
        unsol.push_back({DSP_DIAG_OP_INSTR, words({g.diag.instr_answer})});
        break;
    case DSP_DIAG_CMD_PEAKS:
        for (size_t i = 0; i < req.args.size() && i < 4; ++i) {
            if (req.args[i].data.size() >= 2) {
                be16_put(req.args[i].data.data(), g.diag.peaks[i]);
            }
        }
        break;
    case DSP_DIAG_CMD_FREE:
        for (size_t i = 0; i < req.args.size() && i < 2; ++i) {
            if (req.args[i].data.size() >= 2) {
                be16_put(req.args[i].data.data(), g.diag.free[i]);
            }
        }
        break;
    case 96:
    case 97:
    case 98:
        if (g.air != nullptr) {
            air_rx(req);
        } else {
            scripted_rx(req, unsol);
        }
        break;
    case DSP_CMD_TX_START:
        tx_start(arg(0));
        break;
    case DSP_CMD_TX_BLOCK:
        tx_block(arg(0));
        break;
    case DSP_CMD_TX_CANCEL:
        if (g.tx_on) {
            tx_finish();
        } else {
            unsol.push_back({DSP_OP_TX_END, words({0})});
        }
        break;
    case DSP_CMD_TX_SIMPLEX:
        g.tx_simplex = arg(0).size() >= 2 ? be16_get(arg(0).data()) : 0;
        break;
    case DSP_CMD_HOME_OPTION:
        if (arg(0).size() >= DSP_HOME_OPTION_BYTES && be16_get(arg(0).data()) == DSP_HOME_OPTION_SELECTOR) {
            g.home_option = be16_get(arg(0).data() + 2);
        }
        break;
    case 105: case 106: case 107: case 108: case 109: case 110: {
        DspCryptoAnswers answers;
        dsp_crypto_command(req.command, arg(0), answers);
        unsol.insert(unsol.end(), answers.begin(), answers.end());
        break;
    }
    case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 125: case 126: {
        DspCryptoAnswers answers;
        dsp_crypto_test_command(req, answers);
        unsol.insert(unsol.end(), answers.begin(), answers.end());
        break;
    }
    case 111:
        if (req.args.size() >= 2 && req.args[1].data.size() >= 8) {
            dsp_crypto_tx_indicator(req.args[1].data.data());
        }
        break;
    case 156:
    case 157:
    case 158:
    case 159:
        dsp_vann_command(req, result, unsol);
        break;
    case 2:
    case 3:
        if (result.size() >= 2) {
            be16_put(result.data(), g.diag.queries[req.command - 2u]);
        }
        break;
    case 140:
        if (!req.args.empty() && !g.diag.ident.empty()) {
            std::vector<u8> &out = req.args[0].data;
            for (size_t i = 0; i < out.size(); ++i) {
                out[i] = i < g.diag.ident.size() ? static_cast<u8>(g.diag.ident[i]) : 0;
            }
        } else if (!req.args.empty()) {
            for (size_t i = 0; i + 1 < req.args[0].data.size(); i += 2) {
                be16_put(req.args[0].data.data() + i, static_cast<u16>(0x0140 + i / 2));
            }
        }
        break;
    case DSP_CRYPTO_CMD_RANDOM64:
        if (!req.args.empty() && req.args[0].data.size() >= 8) {
            be64_put(req.args[0].data.data(), next_random());
        }
        break;
    case 141: {
        // Fresh random octets at every request, as the DSP's generator gives them: the message
        // indicator of an encrypted data unit never repeats under one key.
        std::vector<u8> done(68, 0);
        done[2] = arg(0).size() >= 3 ? arg(0)[2] : 0;
        for (u32 i = 0; i < 64; i += 8) {
            be64_put(&done[4 + i], next_random());
        }
        unsol.push_back({103, done});
        break;
    }
    default:
        break;
    }
}

void take_request(void) {
    const std::vector<u8> &m = g.request;
    const u32 len = static_cast<u32>(m.size());
    if (len < 8 || be16_get(m.data()) != DSP_MSG_REQUEST) {
        trace_line("host>dsp malformed message of " + std::to_string(len) + " bytes");
        return;
    }
    DspModelRequest req{};
    req.command = be16_get(&m[2]);
    req.result_length = be16_get(&m[4]);
    const u16 argc = be16_get(&m[6]);
    req.time_ns = khw_now_ns();
    u32 at = 8;
    bool expects = req.result_length != 0;
    for (u16 i = 0; i < argc && at + 2 <= len; ++i) {
        DspModelRequest::Arg a{};
        const u16 size = be16_get(&m[at]);
        at += 2;
        const u32 take = std::min<u32>(size, len - at);
        a.data.assign(m.begin() + at, m.begin() + at + take);
        a.data.resize(size, 0);
        at += size + (size & 1);
        a.direction = at + 2 <= len ? be16_get(&m[at]) : 0;
        at += 2;
        expects = expects || a.direction == 1;
        req.args.push_back(std::move(a));
    }
    trace_line(dsp_model_describe(true, m.data(), len));
    std::vector<u8> result(req.result_length, 0);
    std::vector<std::pair<u16, std::vector<u8>>> unsol;
    if (req.command < DSP_COMMANDS) {
        behave(req, result, unsol);
    }
    if (g.requests.size() >= 2 * DSP_MODEL_REQUESTS_KEPT) {
        g.requests.erase(g.requests.begin(),
                         g.requests.begin() +
                             static_cast<std::ptrdiff_t>(g.requests.size() - DSP_MODEL_REQUESTS_KEPT));
    }
    g.requests.push_back(std::move(req));
    const DspModelRequest &r = g.requests.back();
    ++g.request_counts[r.command];
    dsp_tone_command(r);
    dsp_tdma_command(r);
    if (g.air != nullptr && g.air->request != nullptr) {
        g.air->request(r);
    }

    u64 delay = g.knobs.reply_delay_ns;
    if ((r.command == 94 || r.command == 95) && delay > DSP_MODEL_STATUS_REPLY_NS) {
        delay = DSP_MODEL_STATUS_REPLY_NS;
    }
    if (g.knobs.late_reply) {
        g.knobs.late_reply = false;
        delay = DSP_MODEL_LATE_REPLY_NS;
    }
    bool reply = expects;
    if (!expects && g.knobs.unexpected_reply) {
        g.knobs.unexpected_reply = false;
        reply = true;
    }
    if (r.command < DSP_COMMANDS && g.knobs.withhold_reply.test(r.command)) {
        trace_line("dsp>host withheld reply to command " + std::to_string(r.command));
        reply = false;
    }
    if (reply) {
        std::vector<u8> msg(2, 0);
        be16_put(msg.data(), DSP_MSG_REPLY);
        for (const auto &a : r.args) {
            if (a.direction == 1) {
                msg.insert(msg.end(), a.data.begin(), a.data.end());
                if (a.data.size() & 1) {
                    msg.push_back(0);
                }
            }
        }
        msg.insert(msg.end(), result.begin(), result.end());
        msg.resize(std::min<size_t>(msg.size(), DSP_MSG_MAX));
        if (g.knobs.empty_reply) {
            g.knobs.empty_reply = false;
            Frame f{};
            be16_put(f.data(), dsp_piece_header(0, DSP_PIECE_FIRST, true));
            schedule({f}, delay, "dsp>host empty reply");
        } else {
            schedule_message(msg, delay);
            if (g.knobs.second_reply) {
                g.knobs.second_reply = false;
                schedule_message(msg, delay);
            }
        }
    }
    u64 at_ns = (reply ? delay : 0) + DSP_MODEL_UNSOL_GAP_NS;
    for (auto &[op, payload] : unsol) {
        unsolicited(op, payload, at_ns);
        at_ns += DSP_MODEL_UNSOL_GAP_NS;
    }
}

void take_frame(void) {
    Frame f{};
    for (u32 i = 0; i < DSP_FRAME_WORDS; ++i) {
        be32_put(f.data() + 4 * i, g.in_words[i]);
    }
    g.in_count = 0;
    const u16 header = be16_get(f.data());
    if (g.frame_headers.size() >= 2 * DSP_MODEL_FRAME_HEADERS_KEPT) {
        g.frame_headers.erase(g.frame_headers.begin(),
                              g.frame_headers.end() -
                                  static_cast<std::ptrdiff_t>(DSP_MODEL_FRAME_HEADERS_KEPT));
    }
    g.frame_headers.push_back(header);
    const u16 kind = header & DSP_PIECE_KIND_MASK;
    const u32 n = std::min<u32>((header >> DSP_PIECE_LEN_SHIFT) & DSP_PIECE_LEN_MASK,
                                DSP_PIECE_BYTES);
    if (kind == DSP_PIECE_FIRST) {
        g.request.assign(f.begin() + 2, f.begin() + 2 + n);
        g.collecting = true;
    } else if (kind == DSP_PIECE_CONT && g.collecting) {
        g.request.insert(g.request.end(), f.begin() + 2, f.begin() + 2 + n);
    } else {
        trace_line("host>dsp stray piece " + std::to_string(header));
        return;
    }
    if ((header & DSP_PIECE_LAST) != 0 || g.request.size() >= DSP_MSG_MAX) {
        g.collecting = false;
        take_request();
    }
}

// The download FIFO drains while the run line is high.
void drain(void) {
    const u64 now = khw_now_ns();
    if (!g.run_line || g.knobs.fifo_never_drains || g.fill == 0) {
        g.drain_last_ns = now;
        return;
    }
    const u64 n = (now - g.drain_last_ns) / DSP_MODEL_DRAIN_NS;
    const u32 taken = static_cast<u32>(std::min<u64>(n, g.fill));
    g.fill -= taken;
    g.drain_last_ns += taken * DSP_MODEL_DRAIN_NS;
    if (g.fill == 0) {
        g.drain_last_ns = now;
    }
}

bool image_taken(void) {
    return g.run_line && g.fill == 0 && g.words > 0 && !g.knobs.ready_never_comes;
}

void wait_a_while(u64 until_ns) {
    const u64 next = khw_next_event_ns();
    const u64 now = khw_now_ns();
    u64 target = std::min(until_ns, next);
    if (target <= now) {
        target = now + DSP_MODEL_DRAIN_NS;
    }
    kcpu_consume_until_ns(target);
}

u32 status_read(void) {
    u32 st = g.presented ? DSP_HP_ST_FRAME : DSP_HP_ST_EMPTY;
    switch (g.mode) {
    case Mode::RESET:
        return st;
    case Mode::DOWNLOAD: {
        drain();
        if (!image_taken() && g.run_line) {
            // The host waits for space or for the end of the image: let time pass.
            const bool draining = g.fill > 0 && !g.knobs.fifo_never_drains;
            wait_a_while(draining ? g.drain_last_ns + g.fill * DSP_MODEL_DRAIN_NS : UINT64_MAX);
            drain();
        }
        st |= g.fill << DSP_HP_ST_FILL_SHIFT;
        if (image_taken()) {
            st |= DSP_HP_ST_READY;
        }
        return st;
    }
    case Mode::LOADED:
        return st | DSP_HP_ST_READY;
    case Mode::RUNNING:
        return g.knobs.frames_blocked ? st : st | DSP_HP_ST_READY;
    }
    return st;
}

u32 data_read(void) {
    if (!g.presented || g.out.empty()) {
        return 0;
    }
    const Frame &f = g.out.front();
    const u32 w = be32_get(f.data() + 4 * g.read_index);
    if (++g.read_index == DSP_FRAME_WORDS) {
        g.out.pop_front();
        g.presented = false;
        g.read_index = 0;
        if (!g.out.empty()) {
            khw_event_at(&g.present_event, khw_now_ns() + DSP_MODEL_PACE_NS);
        }
    }
    return w;
}

void data_write(u32 addr, u32 value) {
    switch (g.mode) {
    case Mode::DOWNLOAD:
        drain();
        if (g.fill >= DSP_HP_FIFO_WORDS) {
            regbus_fail(addr, 32, "DSP download: word written into a full FIFO");
        }
        if (g.fill == 0) {
            g.drain_last_ns = khw_now_ns();
        }
        ++g.fill;
        ++g.words;
        if (g.run_line) {
            g.word_after_run = true;
        } else {
            ++g.words_before_run;
        }
        break;
    case Mode::LOADED:
        g.handshake.push_back(value);
        break;
    case Mode::RUNNING:
        if (g.in_count >= DSP_FRAME_WORDS) {
            regbus_fail(addr, 32, "DSP host port: a ninth word before control 2");
        }
        g.in_words[g.in_count++] = value;
        break;
    case Mode::RESET:
        regbus_fail(addr, 32, "DSP host port: data written while the DSP is held in reset");
    }
}

void ctrl_write(u32 addr, u32 value) {
    switch (value) {
    case DSP_HP_CTRL_CLOSE:
        if (g.mode == Mode::DOWNLOAD) {
            drain();
            g.mode = Mode::LOADED;
            g.handshake.clear();
        } else {
            g.link_reset_armed = true;
        }
        return;
    case DSP_HP_CTRL_OPEN:
        if (g.link_reset_armed && g.mode == Mode::RUNNING) {
            g.link_reset_armed = false;
            g.in_count = 0;
            g.collecting = false;
            return;
        }
        g.link_reset_armed = false;
        g.mode = Mode::DOWNLOAD;
        g.fill = 0;
        g.words = 0;
        g.words_before_run = 0;
        g.word_after_run = false;
        g.run_seen_in_download = g.run_line;
        g.echoed = false;
        g.drain_last_ns = khw_now_ns();
        return;
    case DSP_HP_CTRL_FRAME:
        if (g.mode == Mode::LOADED) {
            if (g.handshake.size() != DSP_HP_FILL_COUNT + 1) {
                regbus_fail(addr, 32, "DSP handshake: control 2 without eight words");
            }
            Frame f{};
            for (u32 i = 0; i < DSP_FRAME_WORDS; ++i) {
                u32 w = g.handshake[i];
                if (g.knobs.wrong_echo && i == 3) {
                    w ^= 0x00010000;
                }
                be32_put(f.data() + 4 * i, w);
            }
            g.echoed = true;
            g.out.push_back(f);
            present();
            trace_line("dsp>host handshake echo" + std::string(g.knobs.wrong_echo ? " (wrong)" : ""));
            return;
        }
        if (g.mode == Mode::RUNNING) {
            if (g.in_count != DSP_FRAME_WORDS) {
                regbus_fail(addr, 32, "DSP host port: control 2 after fewer than eight words");
            }
            take_frame();
            return;
        }
        regbus_fail(addr, 32, "DSP host port: control 2 outside the handshake and running");
    case DSP_HP_CTRL_RUN:
        if (g.mode == Mode::LOADED && g.echoed) {
            g.mode = Mode::RUNNING;
            g.out.clear();
            g.presented = false;
            trace_line("host>dsp run (" + std::to_string(g.words) + " image words, run line set after " +
                       std::to_string(g.words_before_run) + ")");
        }
        return;
    default:
        regbus_fail(addr, 32, "DSP host port: unknown control value");
    }
}

u32 reg_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "DSP host port: 32-bit accesses only");
    }
    return addr == DSP_HP_DATA ? data_read() : status_read();
}

void reg_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "DSP host port: 32-bit accesses only");
    }
    if (addr == DSP_HP_DATA) {
        data_write(addr, value);
    } else {
        ctrl_write(addr, value);
    }
}

constexpr RegModelOps kOps = {.read = reg_read, .write = reg_write};

void reset_state(void) {
    const std::string path = g.trace_path;
    g.mode = Mode::RESET;
    g.fill = 0;
    g.words = 0;
    g.words_before_run = 0;
    g.handshake.clear();
    g.echoed = false;
    g.in_count = 0;
    g.request.clear();
    g.collecting = false;
    g.out.clear();
    g.presented = false;
    g.read_index = 0;
    g.scheduled.clear();
    khw_event_cancel(&g.present_event);
    khw_event_cancel(&g.send_event);
    khw_event_cancel(&g.report_event);
    khw_event_cancel(&g.burst_end_event);
    khw_event_cancel(&g.subaud_event);
    g.analog = DspModelAnalog{};
    g.thresholds = false;
    g.bits = 0;
    g.audio = DspModelAudio();
    g.tx_on = false;
    g.air_free_ns = 0;
}

}  // namespace

void dsp_model_attach(void) {
    g_trace_file.close();
    g = Model();
    dsp_crypto_reset();
    dsp_crypto_test_reset();
    dsp_tone_reset();
    dsp_tdma_reset();
    dsp_vann_reset();
    khw_event_init(&g.present_event, "dsp frame pacing", present_event, 0);
    khw_event_init(&g.send_event, "dsp message", send_event, 0);
    khw_event_init(&g.report_event, "dsp measurement", report_event, 0);
    khw_event_init(&g.subaud_event, "dsp subaudible", subaud_event, 0);
    khw_event_init(&g.burst_end_event, "dsp burst end", burst_end_event, 0);
    regbus_attach({.base = DSP_HP_DATA, .size = 8, .ops = &kOps, .name = "DSP host port"});
}

void dsp_model_detach(void) {
    // The hardware events belong to the kernel, which drops them at its next kernel_init.
    regbus_detach(DSP_HP_DATA);
}

void dsp_model_run_line(bool high) {
    if (high == g.run_line) {
        return;
    }
    drain();
    g.run_line = high;
    g.drain_last_ns = khw_now_ns();
    if (!high && g.mode != Mode::DOWNLOAD) {
        reset_state();  // the DSP is held in reset: its program is gone
    }
}

DspModelKnobs &dsp_model_knobs(void) { return g.knobs; }
DspModelDiag &dsp_model_diag(void) { return g.diag; }
const DspModelAnalog &dsp_model_analog(void) { return g.analog; }

const DspModelAudio &dsp_model_audio(void) { return g.audio; }

u16 dsp_model_audio_word(u16 command) {
    if (command < 27 || command > 39 || g.audio.words[command - 27].size() < 2) {
        return 0;
    }
    return be16_get(g.audio.words[command - 27].data());
}

bool dsp_model_audio_reaches(u32 source, u32 sink) {
    const std::vector<ConnPair> v = conn_pairs();
    return dsp_audio_reaches(v.data(), static_cast<u32>(v.size()), source, sink);
}

bool dsp_model_audible(void) {
    if (!g.audio.path_running || g.audio.level == 0) {
        return false;
    }
    if (dsp_model_audio_word(36) == DSP_AUDIO_PATH_DIGITAL &&
        dsp_model_audio_reaches(DSP_AUDIO_SRC_RX, DSP_AUDIO_SINK_VOICE_DECODER)) {
        return true;
    }
    return dsp_model_audio_reaches(DSP_AUDIO_SRC_RX, DSP_AUDIO_SINK_SPEAKER);
}

void dsp_model_set_trace_file(const std::string &path) {
    g_trace_file.close();
    g.trace_path = path;
}
const std::vector<std::string> &dsp_model_trace(void) { return g.trace.lines(); }
void dsp_model_clear_trace(void) { g.trace.clear(); }
const std::vector<DspModelRequest> &dsp_model_requests(void) { return g.requests; }
u32 dsp_model_count_of(u16 command) {
    const auto it = g.request_counts.find(command);
    return it != g.request_counts.end() ? it->second : 0;
}

const std::vector<u16> &dsp_model_frame_headers(void) { return g.frame_headers; }
void dsp_model_clear_frame_headers(void) { g.frame_headers.clear(); }

DspModelDownload dsp_model_download(void) {
    return {.words = g.words,
            .words_before_run = g.words_before_run,
            .run_line_early = g.word_after_run,
            .handshake_ok = g.echoed,
            .running = g.mode == Mode::RUNNING};
}

void dsp_model_send_unsolicited(u16 opcode, const u8 *payload, u32 length, u64 delay_ns) {
    unsolicited(opcode, std::vector<u8>(payload, payload + length), delay_ns);
}

void dsp_model_send_message(const u8 *msg, u32 length, u64 delay_ns) {
    schedule_message(std::vector<u8>(msg, msg + length), delay_ns);
}

void dsp_model_send_frame(u16 header, const u8 *data, u32 length, u64 delay_ns) {
    Frame f{};
    be16_put(f.data(), header);
    std::copy_n(data, std::min<u32>(length, DSP_PIECE_BYTES), f.data() + 2);
    char b[48];
    std::snprintf(b, sizeof b, "dsp>host raw frame header 0x%04X", header);
    schedule({f}, delay_ns, b);
}

u32 dsp_model_frames_pending(void) {
    size_t n = g.out.size();
    for (const Scheduled &s : g.scheduled) {
        n += s.frames.size();
    }
    return static_cast<u32>(n);
}

void dsp_model_set_air(const DspModelAir *air) { g.air = air; }

void dsp_model_rx_script(const std::vector<DspModelRxUnit> &units) {
    g.rx_units = units;
    g.rx_next = 0;
    g.rx_unit = nullptr;
}

std::string dsp_model_describe(bool to_dsp, const u8 *msg, u32 length) {
    std::string s;
    s.reserve(96);
    s = to_dsp ? "host>dsp " : "dsp>host ";
    if (length < 2) {
        return s + "empty message";
    }
    // Numbers are appended without the C library's formatting: a radio's DSP link carries tens
    // of messages a second, each described here.
    const u16 type = be16_get(msg);
    if (type == DSP_MSG_REQUEST && length >= 8) {
        const u16 cmd = be16_get(msg + 2);
        const u16 argc = be16_get(msg + 6);
        s += "cmd ";
        s += std::to_string(cmd);
        s += ' ';
        s += command_name(cmd);
        s += " R=";
        s += std::to_string(be16_get(msg + 4));
        s += " argc=";
        s += std::to_string(argc);
        u32 at = 8;
        for (u16 i = 0; i < argc && at + 2 <= length; ++i) {
            const u16 size = be16_get(msg + at);
            at += 2;
            const u32 take = std::min<u32>(size, length - at);
            const u32 dir_at = at + size + (size & 1);
            const u16 dir = dir_at + 2 <= length ? be16_get(msg + dir_at) : 0;
            s += ' ';
            s += std::to_string(size);
            s += dir == 1 ? ":out" : ":in";
            if (!is_key_command(cmd) && dir == 0 && size <= 8) {
                s += '=';
                append_hex(&s, msg + at, take);
            } else if (cmd == 26 && i == 1) {
                s += " [";
                for (u32 k = 0; k + 2 <= take; k += 2) {
                    const u16 w = be16_get(msg + at + k);
                    s += (k ? " " : "") + std::to_string(w >> 8) + ">" + std::to_string(w & 0xFF);
                }
                s += "]";
            }
            at = dir_at + 2;
        }
        return s;
    }
    if (type == DSP_MSG_REPLY) {
        s += "reply ";
        s += std::to_string(length);
        s += " bytes";
        if (length <= 10) {
            s += ' ';
            append_hex(&s, msg + 2, length - 2);
        }
        return s;
    }
    if (type == DSP_MSG_UNSOLICITED && length >= DSP_UNSOL_HEAD) {
        const u16 op = be16_get(msg + 4);
        const u16 p = be16_get(msg + 6);
        s += "op ";
        s += std::to_string(op);
        s += ' ';
        s += opcode_name(op);
        s += " P=";
        s += std::to_string(p);
        const u32 have = length - DSP_UNSOL_HEAD;
        if (!is_key_opcode(op) && have <= 20) {
            s += ' ';
            append_hex(&s, msg + DSP_UNSOL_HEAD, have);
        }
        return s;
    }
    s += "type ";
    s += std::to_string(type);
    s += ", ";
    s += std::to_string(length);
    s += " bytes";
    return s;
}

void dsp_model_set_rssi(u32 frequency_hz, s16 tenths_dbm) {
    auto it = std::find_if(g.rssi.begin(), g.rssi.end(),
                           [&](const auto &e) { return e.first == frequency_hz; });
    if (it != g.rssi.end()) {
        g.rssi.erase(it);
    }
    if (tenths_dbm > DSP_MODEL_NOISE_FLOOR) {
        g.rssi.push_back({frequency_hz, tenths_dbm});
    }
}

void dsp_model_clear_rssi(void) { g.rssi.clear(); }
s16 dsp_model_level_now(void) { return level_now(); }
u32 dsp_model_reports_sent(void) { return g.reports; }
std::array<u16, 5> dsp_model_threshold_words(void) { return g.thr_words; }
void dsp_model_set_rx_frequency(u32 frequency_hz) { g.rx_frequency = frequency_hz; }

const std::vector<DspModelTxUnit> &dsp_model_tx_units(void) { return g.tx_units; }
void dsp_model_clear_tx_units(void) { g.tx_units.clear(); }
void dsp_model_set_tx_listener(DspModelTxListener listener) { g.tx_listener = listener; }
bool dsp_model_transmitting(void) { return g.tx_on; }
u16 dsp_model_tx_simplex(void) { return g.tx_simplex; }
u16 dsp_model_home_option(void) { return g.home_option; }

void dsp_model_note(const std::string &text) { trace_line(text); }
