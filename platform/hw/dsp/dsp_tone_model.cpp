// platform/hw/dsp/dsp_tone_model.cpp
#include "platform/hw/dsp/dsp_tone_model.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_audio.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_vann_model.h"
#include "platform/regs/dsp_analog.h"
#include "platform/kernel/kernel.h"

namespace {

DspToneWordListener g_word_listener = nullptr;

struct Tones {
    // Transmitter.
    u16 mode = 0;
    std::vector<u16> record_words;  // command 15's words
    std::deque<u16> queue;
    bool sending = false;
    bool asked = false;
    std::vector<u16> sent;
    KHwEvent word_event{};
    // Receiver.
    u16 sync = 0;
    std::deque<u16> air;
    bool synced = false;
    u32 prev_bit = 1;
    KHwEvent rx_event{};
    bool events_ready = false;
    // Records.
    std::vector<u8> windows;
    std::vector<u8> sequence;
    // Playback: command 11's block, the step that sounds, the steps played.
    std::vector<u8> playback_block;
    u16 playback_sequence = 0;
    bool playback_slot = false;  // the block that plays is a stored slot
    u16 playback_slot_number = 0;
    KHwEvent playback_event{};
    std::vector<DspModelToneStep> steps;
    // The two-instance engine: the parameter word, the loaded descriptor, what it played.
    u16 twin_param = 0;
    std::vector<u8> twin_desc;
    std::vector<DspModelTwinStep> twin_steps;
    bool twin_code_on = false;
    // Class 1: the tone table (command 59) and the sequences played (command 64).
    std::vector<u8> class1_table;
    std::vector<u8> class1_record;
    std::vector<DspModelTwinStep> class1_steps;
    // The audio of what is sent, while a test asks for it.
    bool capture = false;
    DspPcm audio;
    u64 audio_end_ns = 0;
};
Tones t;

std::string hex4(u16 w) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", w);
    return b;
}

void word_sent(uintptr_t);

// The silence between the end of the last sound and now (at most 2 s of it), then the sound.
constexpr u64 kMaxPauseMs = 2000;
void audio_pause(void) {
    if (t.audio.empty()) {
        t.audio_end_ns = khw_now_ns();
        return;
    }
    const u64 now = khw_now_ns();
    if (now > t.audio_end_ns) {
        dsp_pcm_silence(&t.audio, static_cast<u32>(std::min((now - t.audio_end_ns) / 1'000'000,
                                                            kMaxPauseMs)));
    }
}

void audio_tones(u16 hz_a, u16 hz_b, u32 ms) {
    if (!t.capture) {
        return;
    }
    audio_pause();
    dsp_pcm_tone(&t.audio, hz_a, hz_b, ms);
    t.audio_end_ns = khw_now_ns() + u64{ms} * 1'000'000;
}

void audio_word(u16 w) {
    if (!t.capture) {
        return;
    }
    audio_pause();
    dsp_pcm_fsk_words(&t.audio, {w});
    t.audio_end_ns = khw_now_ns() + DSP_TONE_WORD_NS;
}

// The next word goes on the air; the last one queued asks for more.
void send_next(void) {
    if (t.queue.empty()) {
        t.sending = false;
        dsp_model_note("tone B done");
        const u8 zero[2] = {};
        dsp_model_send_unsolicited(16, zero, sizeof zero);
        return;
    }
    const u16 w = t.queue.front();
    t.queue.pop_front();
    t.sent.push_back(w);
    audio_word(w);
    dsp_model_note("tone B word " + hex4(w));
    if (g_word_listener != nullptr) {
        g_word_listener(w, khw_now_ns());
    }
    if (t.queue.empty() && !t.asked) {
        t.asked = true;
        const u8 zero[2] = {};
        dsp_model_send_unsolicited(15, zero, sizeof zero);
    }
    khw_event_at(&t.word_event, khw_now_ns() + DSP_TONE_WORD_NS);
}

void word_sent(uintptr_t) {
    if (t.sending) {
        send_next();
    }
}

// One word heard on the air.
void rx_step(uintptr_t) {
    if (t.air.empty()) {
        t.synced = false;
        return;
    }
    const u16 line = t.air.front();
    t.air.pop_front();
    if (t.sync != 0) {
        u16 deliver = line;
        bool send = false;
        if (!t.synced || line == t.sync) {  // the sync word again starts a new burst
            if (line == t.sync) {
                t.synced = true;
                t.prev_bit = line & 1u;
                send = true;
            }
        } else {
            send = true;
            if (t.sync == DSP_TONE_SYNC_MDC) {
                u16 v = 0;
                for (int b = 15; b >= 0; --b) {
                    const u32 bit = ((line >> b) & 1u) != 0 ? t.prev_bit : (t.prev_bit ^ 1u);
                    v = static_cast<u16>(v | bit << b);
                    t.prev_bit = bit;
                }
                deliver = v;
            }
        }
        if (send) {
            u8 record[4];
            be16_put(record, 2);
            be16_put(record + 2, deliver);
            dsp_model_send_unsolicited(74, record, sizeof record);
        }
    }
    khw_event_at(&t.rx_event, khw_now_ns() + DSP_TONE_WORD_NS);
}

// The end of a played tone step: the step report (opcode 13) with the step's sequence word.
void playback_step_end(uintptr_t) {
    if (t.playback_slot) {
        t.playback_slot = false;
        dsp_model_note("playback slot end");
        u8 record[2];
        be16_put(record, t.playback_slot_number);
        dsp_model_send_unsolicited(14, record, sizeof record);
        return;
    }
    u8 record[2];
    be16_put(record, t.playback_sequence);
    dsp_model_note("playback step " + hex4(t.playback_sequence) + " end");
    dsp_model_send_unsolicited(13, record, sizeof record);
}

void playback_start(void) {
    const std::vector<u8> &b = t.playback_block;
    if (b.size() < 16) {
        return;
    }
    if (be16_get(&b[0]) == 1) {
        // A stored slot plays for its length at 8 bytes a millisecond (at least 20 ms), then the
        // end report (opcode 14).
        DspModelToneStep s{};
        s.source = 1;
        s.slot = be16_get(&b[12]);
        s.level = be16_get(&b[14]);
        const size_t bytes = dsp_vann_model_slot(s.slot).size();
        s.duration_ms = static_cast<u16>(std::max<size_t>(20, std::min<size_t>(bytes / 8, 60000)));
        s.start_ns = khw_now_ns();
        t.steps.push_back(s);
        dsp_model_note("playback slot " + std::to_string(s.slot) + " level " + hex4(s.level));
        t.playback_slot = true;
        t.playback_slot_number = s.slot;
        khw_event_cancel(&t.playback_event);
        khw_event_at(&t.playback_event, khw_now_ns() + u64{s.duration_ms} * 1'000'000ull);
        return;
    }
    if (be16_get(&b[0]) != 0) {
        return;
    }
    t.playback_slot = false;
    DspModelToneStep s{};
    s.frequency_a = be16_get(&b[2]);
    s.frequency_b = be16_get(&b[4]);
    s.level = be16_get(&b[8]);
    s.duration_ms = be16_get(&b[10]);
    s.sequence = be16_get(&b[12]);
    s.start_ns = khw_now_ns();
    t.steps.push_back(s);
    audio_tones(s.frequency_a, s.frequency_b, s.duration_ms);
    t.playback_sequence = s.sequence;
    khw_event_cancel(&t.playback_event);
    khw_event_at(&t.playback_event, khw_now_ns() + u64{s.duration_ms} * 1'000'000ull);
}

// The two-instance engine plays its loaded descriptor: each entry's symbol (a DTMF code; 16 is
// the gap) for the entry's duration, one after the other from now.
void twin_play(void) {
    const std::vector<u8> &d = t.twin_desc;
    if (d.size() < 84) {
        return;
    }
    const u16 count = std::min<u16>(be16_get(&d[80]), 64);
    u64 at = khw_now_ns();
    if (t.capture) {
        audio_pause();
    }
    std::string line = "twin play";
    for (u16 i = 0; i < count; ++i) {
        const u16 w = be16_get(&d[2 * (i / 2)]);
        const u8 e = static_cast<u8>((i & 1u) != 0 ? w >> 8 : w);
        const u8 symbol = e & 0x1Fu;
        const u16 ms = be16_get(&d[64 + 2 * (e >> 5)]);
        t.twin_steps.push_back({symbol, ms, at});
        if (t.capture) {
            const DspDtmfPair pair = symbol < 16 ? dsp_dtmf_pair(symbol) : DspDtmfPair{0, 0};
            dsp_pcm_tone(&t.audio, pair.low_hz, pair.high_hz, ms);
        }
        at += u64{ms} * 1'000'000;
        line += " " + std::to_string(symbol) + "/" + std::to_string(ms);
    }
    if (t.capture) {
        t.audio_end_ns = at;
    }
    dsp_model_note(line);
}

// The frequency of a class-1 symbol from the tone table: its first tone's phase step against the
// base frequency (a step is ((f - base) x 33554) >> 12).
u16 class1_hz(u8 symbol) {
    const std::vector<u8> &tt = t.class1_table;
    if (symbol >= 16 || tt.size() < 106) {
        return 0;
    }
    const s32 base = be16_get(&tt[6]);
    const s32 step = static_cast<s16>(be16_get(&tt[42 + 2 * symbol]));
    const s32 hz = base + (step * 4096 + (step >= 0 ? 33554 / 2 : -33554 / 2)) / 33554;
    return hz > 0 && hz < 0xFFFF ? static_cast<u16>(hz) : 0;
}

// Plays a class-1 sequence record: each entry's symbol as its tone for the entry's duration
// (symbols 16 and above are silence).
void class1_play(void) {
    const std::vector<u8> &r = t.class1_record;
    if (r.size() < 86) {
        return;
    }
    const u16 stored = be16_get(&r[82]);
    const u16 count = stored >= 2 ? std::min<u16>(stored - 2, 64) : 0;
    u64 at = khw_now_ns();
    if (t.capture) {
        audio_pause();
    }
    std::string line = "class-1 play";
    for (u16 i = 0; i < count; ++i) {
        const u8 e = r[2 + 2 * (i / 2) + ((i & 1u) != 0 ? 0 : 1)];
        const u8 symbol = e & 0x1Fu;
        const u16 ms = be16_get(&r[66 + 2 * (e >> 5)]);
        t.class1_steps.push_back({symbol, ms, at});
        if (t.capture) {
            dsp_pcm_tone(&t.audio, class1_hz(symbol), 0, ms);
        }
        at += u64{ms} * 1'000'000;
        line += " " + std::to_string(symbol) + "/" + std::to_string(ms);
    }
    if (t.capture) {
        t.audio_end_ns = at;
    }
    dsp_model_note(line);
}

// The single code sounding since its step's start ends now.
void twin_code_off(void) {
    if (!t.twin_code_on || t.twin_steps.empty()) {
        return;
    }
    t.twin_code_on = false;
    DspModelTwinStep &s = t.twin_steps.back();
    s.ms = static_cast<u16>(std::min<u64>((khw_now_ns() - s.start_ns) / 1'000'000, 0xFFFF));
    if (t.capture) {
        const u64 end = t.audio_end_ns;
        t.audio_end_ns = s.start_ns;
        audio_pause();
        const DspDtmfPair pair = dsp_dtmf_pair(static_cast<u8>(s.symbol));
        dsp_pcm_tone(&t.audio, pair.low_hz, pair.high_hz, s.ms);
        t.audio_end_ns = std::max(end, khw_now_ns());
    }
}

void ready_events(void) {
    if (!t.events_ready) {
        khw_event_init(&t.playback_event, "dsp playback step", playback_step_end, 0);
        khw_event_init(&t.word_event, "dsp tone B word", word_sent, 0);
        khw_event_init(&t.rx_event, "dsp word receiver", rx_step, 0);
        t.events_ready = true;
    }
}

std::vector<u16> words_of(const std::vector<u8> &bytes, u32 first, u32 count) {
    std::vector<u16> w;
    for (u32 i = 0; i < count && 2 * (first + i) + 2 <= bytes.size(); ++i) {
        w.push_back(be16_get(&bytes[2 * (first + i)]));
    }
    return w;
}

}  // namespace

void dsp_tone_reset(void) {
    t = Tones();
}

void dsp_tone_command(const DspModelRequest &req) {
    static const std::vector<u8> none;
    const std::vector<u8> &a0 = req.args.empty() ? none : req.args[0].data;
    ready_events();
    switch (req.command) {
    case 14:  // tone A: its first tone word names the receiver's sync word
        if (a0.size() >= 6) {
            const u16 sync = be16_get(&a0[4]);
            t.sync = sync == DSP_TONE_SYNC_MDC || sync == DSP_TONE_SYNC_VDATA ? sync : 0;
        }
        break;
    case 15:  // tone B: level, mode, count, four words, value, kind
        if (a0.size() >= 18) {
            t.mode = be16_get(&a0[2]);
            const u16 count = std::min<u16>(be16_get(&a0[4]), 4);
            t.record_words = words_of(a0, 3, count);
        }
        break;
    case 19:
        if (t.sending && req.args.size() >= 2 && req.args[1].data.size() >= 2) {
            const u16 count = be16_get(req.args[1].data.data());
            for (u16 w : words_of(a0, 0, count)) {
                t.queue.push_back(w);
            }
            t.asked = false;
        }
        break;
    case 80:
        if (a0.size() >= 2 && be16_get(a0.data()) != 0) {
            if (t.mode == 2 && !t.sending) {
                t.queue.assign(t.record_words.begin(), t.record_words.end());
                t.sending = true;
                t.asked = false;
                send_next();
            }
        } else {
            t.sending = false;
            t.queue.clear();
            khw_event_cancel(&t.word_event);
        }
        break;
    case 11:  // playback block: source, frequencies, 50, level, duration, sequence
        t.playback_block = a0;
        break;
    case 12:
        playback_start();
        break;
    case 13:
        khw_event_cancel(&t.playback_event);
        break;
    case 20:  // the engine's parameter word (the gap duration)
        if (a0.size() >= 2) {
            t.twin_param = be16_get(a0.data());
        }
        break;
    case 21:  // stop
    case 25:  // abort
        twin_code_off();
        break;
    case 22:
        twin_play();
        break;
    case 23:
        t.twin_desc = a0;
        break;
    case 24:  // one tone code until the stop
        if (a0.size() >= 2) {
            twin_code_off();
            t.twin_steps.push_back({be16_get(a0.data()), 0, khw_now_ns()});
            t.twin_code_on = true;
            dsp_model_note("twin code " + std::to_string(be16_get(a0.data())));
        }
        break;
    case 59:  // class 1: the tone table
        t.class1_table = a0;
        break;
    case 64:  // class 1: a sequence record, played at once
        t.class1_record = a0;
        class1_play();
        break;
    case 71:
        t.windows = a0;
        break;
    case 127:
        t.sequence = a0;
        break;
    default:
        break;
    }
}

const std::vector<u16> &dsp_model_tone_b_words(void) { return t.sent; }
void dsp_model_tone_b_clear(void) { t.sent.clear(); }
void dsp_model_set_tone_b_listener(DspToneWordListener listener) { g_word_listener = listener; }
bool dsp_model_tone_b_sending(void) { return t.sending; }
u16 dsp_model_word_rx_sync(void) { return t.sync; }

void dsp_model_word_rx(const std::vector<u16> &line_words, u64 delay_ns) {
    ready_events();
    const bool idle = t.air.empty() && !khw_event_armed(&t.rx_event);
    t.air.insert(t.air.end(), line_words.begin(), line_words.end());
    if (idle) {
        khw_event_at(&t.rx_event, khw_now_ns() + delay_ns);
    }
}

const std::vector<u8> &dsp_model_tone_windows(void) { return t.windows; }
const std::vector<DspModelToneStep> &dsp_model_playback_steps(void) { return t.steps; }
void dsp_model_playback_clear(void) { t.steps.clear(); }
const std::vector<u8> &dsp_model_tone_sequence(void) { return t.sequence; }
const std::vector<u8> &dsp_model_twin_descriptor(void) { return t.twin_desc; }
u16 dsp_model_twin_param(void) { return t.twin_param; }
const std::vector<DspModelTwinStep> &dsp_model_twin_steps(void) { return t.twin_steps; }
void dsp_model_twin_clear(void) { t.twin_steps.clear(); }
const std::vector<u8> &dsp_model_class1_record(void) { return t.class1_record; }
const std::vector<DspModelTwinStep> &dsp_model_class1_steps(void) { return t.class1_steps; }
void dsp_model_class1_clear(void) { t.class1_steps.clear(); }

void dsp_model_tone_steps_rx(const std::vector<DspModelHeardTone> &tones, u64 delay_ns) {
    u64 at = delay_ns;
    constexpr u64 step_ns = u64{DSP_AN_TONE_STEP_MS} * 1'000'000;
    for (const DspModelHeardTone &heard : tones) {
        for (u32 ms = 0; ms < heard.ms; ms += DSP_AN_TONE_STEP_MS) {
            const u8 record[4] = {static_cast<u8>(heard.code >> 8), static_cast<u8>(heard.code), 0,
                                 static_cast<u8>(DSP_AN_TONE_STEP_MS)};
            dsp_model_send_unsolicited(DSP_AN_OP_TONE_STEP, record, sizeof record, at);
            at += step_ns;
        }
    }
}

void dsp_model_class1_symbols_rx(const std::vector<u16> &symbols, u32 tone_ms, u64 delay_ns) {
    u64 at = delay_ns;
    for (u16 symbol : symbols) {
        at += u64{tone_ms} * 1'000'000;
        const u8 record[2] = {static_cast<u8>(symbol >> 8), static_cast<u8>(symbol)};
        dsp_model_send_unsolicited(DSP_AN_OP_SEQ_SYMBOL, record, sizeof record, at);
    }
    const u8 zero[2] = {};
    dsp_model_send_unsolicited(DSP_AN_OP_SEQ_BURST_END, zero, sizeof zero, at + 1'000'000);
}

std::vector<u16> dsp_model_class1_audio_rx(const DspPcm &pcm, DspToneTable table,
                                           u64 delay_ns) {
    // The tones the detector hears, each one symbol (its code within the table); the burst ends
    // with the first silence after them.
    std::vector<u16> symbols;
    u64 at = delay_ns;
    bool in_burst = false;
    for (const DspDetectedTone &d : dsp_detect_tones(pcm, table)) {
        at += u64{d.ms} * 1'000'000;
        if (d.ms < 2 * DSP_DETECT_BLOCK_MS) {
            continue;  // a block between two tones is no tone of its own
        }
        if (d.code == DSP_TONE_SILENCE) {
            if (in_burst) {
                const u8 zero[2] = {};
                dsp_model_send_unsolicited(DSP_AN_OP_SEQ_BURST_END, zero, sizeof zero, at);
                in_burst = false;
            }
            continue;
        }
        const u16 symbol = d.code % DSP_TONE_SYMBOLS;
        symbols.push_back(symbol);
        const u8 record[2] = {static_cast<u8>(symbol >> 8), static_cast<u8>(symbol)};
        dsp_model_send_unsolicited(DSP_AN_OP_SEQ_SYMBOL, record, sizeof record, at);
        in_burst = true;
    }
    if (in_burst) {
        const u8 zero[2] = {};
        dsp_model_send_unsolicited(DSP_AN_OP_SEQ_BURST_END, zero, sizeof zero, at + 1'000'000);
    }
    return symbols;
}

void dsp_model_audio_capture(bool on) {
    t.capture = on;
    t.audio.clear();
    t.audio_end_ns = 0;
}

const DspPcm &dsp_model_audio_out(void) { return t.audio; }

std::vector<DspModelHeardTone> dsp_model_audio_rx(const DspPcm &pcm, DspToneTable table,
                                                  u64 delay_ns) {
    std::vector<DspModelHeardTone> heard;
    for (const DspDetectedTone &d : dsp_detect_tones(pcm, table)) {
        heard.push_back({d.code, d.ms});
    }
    dsp_model_tone_steps_rx(heard, delay_ns);
    return heard;
}
