// features/signalling/sigprof.cpp
#include "features/signalling/sigprof.h"
#include "features/signalling/toneseq.h"

#include <cstring>

#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// Network and channel fields.
constexpr u32 kFieldProfile = 0x11523;
constexpr u32 kFieldReport[3] = {0x10509, 0x1050A, 0x1050B};
// The profile record (instance = profile number).
constexpr u32 kFieldToneFormat = 0x12501;
constexpr u32 kFieldOption = 0x12502;
constexpr u32 kFieldWindowValues = 0x12503;
constexpr u32 kFieldWindowLower = 0x12504;
constexpr u32 kFieldWindowUpper = 0x12505;
constexpr u32 kFieldWindowSizes = 0x12506;
constexpr u32 kFieldDecoderTime = 0x12507;
constexpr u32 kFieldWindowMin[4] = {0x12508, 0x1250A, 0x1250C, 0x1250E};
constexpr u32 kFieldWindowMax[4] = {0x12509, 0x1250B, 0x1250D, 0x1250F};
constexpr u32 kFieldToneCodes = 0x12510;
constexpr u32 kFieldToneOptions = 0x12511;
constexpr u32 kFieldToneAMs = 0x12513;
constexpr u32 kFieldToneBMs = 0x12514;
constexpr u32 kFieldSingleMs = 0x12515;
constexpr u32 kFieldGapMs = 0x12516;
constexpr u32 kFieldPreDelay = 0x12517;
constexpr u32 kFieldPostDelay = 0x12518;
// The tone record (instance = tone index).
constexpr u32 kFieldToneTwo = 0x12F02;
constexpr u32 kFieldToneA = 0x12F03;
constexpr u32 kFieldToneB = 0x12F04;

constexpr u16 kUnitMs = 50;
constexpr u16 kPostDelayMin = 100;
constexpr u32 kWindowsMax = 4;
constexpr u16 kDecoderTimeOption = 1413;
constexpr u32 kRequesterKind = 2;
constexpr u32 kToneClass = 6;
constexpr u32 kReasonPlain = 0x0800;

struct State {
    SignallingProfile loaded;
    SigActiveProfile active;
    SigCompletionFn completion;
    SigMayStartFn may_start;
    SigScanHoldFn scan_hold;
    u8 monitor;
    SigToneRecord record;
    u8 running;
};
constinit State g{.loaded = {}, .active = {}, .completion = nullptr, .may_start = nullptr,
                  .scan_hold = nullptr, .monitor = 1, .record = {}, .running = 0};

// Reads of optional data: the programmed configuration may lack a record or field, which gives
// the default (a closed database is checked by the callers).
bool db1_open(void) { return db_initialised() && db_is_open(1); }

u32 field_or(u32 id, u16 instance, u32 fallback) {
    if (!db1_open()) {
        return fallback;
    }
    DbHandle *h = nullptr;
    h = db_get_handle(1, h);
    if (h == nullptr) {
        return fallback;
    }
    const u32 v = db_has_instance(h, id, instance)
                      ? db_read_field(h, id, instance, 0, 32, false, false)
                      : fallback;
    db_handle_release(&h);
    return v;
}

// Up to max elements of an array field into out (u16 each); the element count, 0 when absent.
u16 array_or(u32 id, u16 instance, u16 max, u16 *out) {
    if (!db1_open()) {
        return 0;
    }
    DbHandle *h = nullptr;
    h = db_get_handle(1, h);
    if (h == nullptr) {
        return 0;
    }
    u16 n = 0;
    if (db_has_instance(h, id, instance)) {
        const u8 count = db_field_element_count(h, id, instance);
        n = count < max ? count : max;
        if (n != 0) {
            n = db_read_array(h, id, instance, n, DB_OUT_16, out, false);
        }
    }
    db_handle_release(&h);
    return n;
}

void require_db(void) {
    if (!db1_open()) {
        fatal(1, 0, SYS_HERE());
    }
}

u16 units(u32 v) {
    const u32 ms = (v & 0xFFFF) * kUnitMs;
    return static_cast<u16>(ms > 0xFFFF ? 0xFFFF : ms);
}

u16 profile_of(u16 network) { return static_cast<u16>(field_or(kFieldProfile, network, 0)); }

}  // namespace

namespace {

// A bound as the DSP's detector takes it: the bound in Hz as a fraction of the decoder time's
// rate (16-bit full scale), the empty bound kept as the DSP's empty marker.
u16 convert_bound(u16 bound, u16 decoder_time) {
    if (bound == SIGPROF_BOUND_EMPTY || decoder_time == 0) {
        return bound;
    }
    const u32 v = static_cast<u32>(bound) * 0x8000u / decoder_time;
    return static_cast<u16>(v > 0xFFFF ? 0xFFFF : v);
}

}  // namespace

u16 feat_sigprof_size_code(u16 code) {
    static constexpr u16 kSizes[12] = {8, 16, 24, 32, 64, 128, 192, 256, 512, 1024, 1536, 2048};
    return code >= 5 && code <= 16 ? kSizes[code - 5] : code;
}

void feat_sigprof_merge_windows(SigActiveProfile *profile) {
    SigActiveProfile &a = *profile;
    u32 i = 1;
    while (i < SIGPROF_WINDOWS - 1) {
        if (a.lower[i] != SIGPROF_BOUND_EMPTY && a.lower[i] == a.lower[i - 1]) {
            a.size_codes[i - 1] = static_cast<u16>(a.size_codes[i - 1] | a.size_codes[i]);
            for (u32 k = i; k + 1 < SIGPROF_WINDOWS; ++k) {
                a.size_codes[k] = a.size_codes[k + 1];
                a.lower[k] = a.lower[k + 1];
                a.upper[k] = a.upper[k + 1];
                a.values[k] = a.values[k + 1];
            }
            a.size_codes[SIGPROF_WINDOWS - 1] = 0;
            a.lower[SIGPROF_WINDOWS - 1] = SIGPROF_BOUND_EMPTY;
            a.upper[SIGPROF_WINDOWS - 1] = SIGPROF_BOUND_EMPTY;
            a.values[SIGPROF_WINDOWS - 1] = 0;
        } else {
            ++i;
        }
    }
}

namespace {

void end_run(void *) { feat_sigprof_tx_end(); }

// Two two-digit decimal tone codes in the request's text: its four characters, high byte
// first, in argument 2.
bool parse_text(u32 text, u16 *a, u16 *b) {
    u8 c[4];
    be32_put(c, text);
    for (u8 ch : c) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    *a = static_cast<u16>((c[0] - '0') * 10 + (c[1] - '0'));
    *b = static_cast<u16>((c[2] - '0') * 10 + (c[3] - '0'));
    return true;
}

}  // namespace

// ---- loading ----------------------------------------------------------------------------------

bool feat_sigprof_tone_entry(u16 code, SigToneEntry *out) {
    if (code == 0) {
        *out = SigToneEntry{0, 0, 0, SIGPROF_REPORT_NONE};
        return true;
    }
    if (code > 16) {
        return false;
    }
    // Codes 1..16 in rows of four by type: the first of a row is the single tone of the type,
    // the other three pair the type with each other type in ascending order.
    const u16 type = static_cast<u16>((code - 1) / 4 + 1);
    const u16 pos = static_cast<u16>((code - 1) % 4);
    out->type = type;
    if (pos == 0) {
        out->kind = 1;
        out->partner = 0;
    } else {
        out->kind = 0;
        u16 partner = pos;  // the pos-th type other than type
        if (partner >= type) {
            ++partner;
        }
        out->partner = partner;
    }
    return true;
}

void feat_sigprof_load_times(u16 network, SignallingProfile *out) {
    require_db();
    const u16 profile = profile_of(network);
    out->profile = profile;
    out->tone_format = static_cast<u16>(field_or(kFieldToneFormat, profile, 0));
    out->option = field_or(kFieldOption, profile, 0) != 0 ? 1 : 0;
    for (u32 i = 0; i < 4; ++i) {
        out->window_min[i] = units(field_or(kFieldWindowMin[i], profile, 0));
        out->window_max[i] = units(field_or(kFieldWindowMax[i], profile, 0));
    }
    out->gap_ms = units(field_or(kFieldGapMs, profile, 0));
    out->tone_a_ms = units(field_or(kFieldToneAMs, profile, 0));
    out->tone_b_ms = units(field_or(kFieldToneBMs, profile, 0));
    out->single_ms = units(field_or(kFieldSingleMs, profile, 0));
    out->pre_delay_ms = units(field_or(kFieldPreDelay, profile, 0));
    const u16 post = units(field_or(kFieldPostDelay, profile, 0));
    out->post_delay_ms = post < kPostDelayMin ? kPostDelayMin : post;
    g.loaded = *out;
}

void feat_sigprof_load_channel_flags(u16 channel, SignallingProfile *out) {
    require_db();
    for (u32 i = 0; i < 3; ++i) {
        out->report_flags[i] = field_or(kFieldReport[i], channel, 0) != 0 ? 1 : 0;
    }
    std::memcpy(g.loaded.report_flags, out->report_flags, sizeof out->report_flags);
}

void feat_sigprof_load_tone_table(u16 network, SignallingProfile *out) {
    require_db();
    const u16 profile = profile_of(network);
    u16 codes[SIGPROF_TONES] = {};
    u16 options[SIGPROF_TONES] = {};
    (void)array_or(kFieldToneCodes, profile, SIGPROF_TONES, codes);
    (void)array_or(kFieldToneOptions, profile, SIGPROF_TONES, options);
    for (u32 i = 0; i < SIGPROF_TONES; ++i) {
        SigToneEntry e{};
        if (!feat_sigprof_tone_entry(codes[i], &e)) {
            feat_sigprof_tone_entry(0, &e);  // a code no tool writes: the entry stays empty
        }
        e.option = codes[i] == 0 ? SIGPROF_REPORT_NONE : (options[i] > 2 ? 3u : options[i]);
        out->tones[i] = e;
    }
    out->table_read = 1;
    std::memcpy(g.loaded.tones, out->tones, sizeof out->tones);
    g.loaded.table_read = 1;
}

// ---- mode ---------------------------------------------------------------------------------------

void feat_sigprof_activate(const SignallingProfile &profile, u32 mode) {
    SigActiveProfile a{};
    a.base = profile;
    a.correction_a = 50;
    a.correction_b = 50;
    a.mode = static_cast<u8>(mode);
    for (u32 i = 0; i < SIGPROF_WINDOWS; ++i) {
        a.lower[i] = SIGPROF_BOUND_EMPTY;
        a.upper[i] = SIGPROF_BOUND_EMPTY;
    }
    if (db1_open()) {
        a.decoder_time = static_cast<u16>(field_or(kFieldDecoderTime, profile.profile, 0) * 10u);
        u16 sizes[SIGPROF_WINDOWS] = {};
        const u16 n = array_or(kFieldWindowSizes, profile.profile, SIGPROF_WINDOWS, sizes);
        for (u32 i = 0; i < n; ++i) {
            a.size_codes[i] = feat_sigprof_size_code(sizes[i]);
        }
        u16 lower[SIGPROF_WINDOWS];
        const u16 nl = array_or(kFieldWindowLower, profile.profile, SIGPROF_WINDOWS, lower);
        std::memcpy(a.lower, lower, nl * sizeof(u16));
        u16 upper[SIGPROF_WINDOWS];
        const u16 nu = array_or(kFieldWindowUpper, profile.profile, SIGPROF_WINDOWS, upper);
        std::memcpy(a.upper, upper, nu * sizeof(u16));
        u16 values[SIGPROF_WINDOWS];
        const u16 nv = array_or(kFieldWindowValues, profile.profile, SIGPROF_WINDOWS, values);
        std::memcpy(a.values, values, nv * sizeof(u16));
        u32 count = nv;
        if (count > kWindowsMax) {
            // Programmed data: clamped and recorded rather than stopping the radio.
            evlog_record(SIGPROF_EVLOG_WINDOWS, SYS_HERE(), count, 0);
            count = kWindowsMax;
        }
        a.window_count = static_cast<u16>(count);
        feat_sigprof_merge_windows(&a);
    } else {
        evlog_record(SIGPROF_EVLOG_NO_DB, SYS_HERE(), 0, 0);
    }
    a.valid = mode == SYSTAB_MODE_TONE_SEQ ? 1 : 0;
    g.active = a;
}

void feat_sigprof_set_callbacks(SigCompletionFn completion, SigMayStartFn may_start,
                                SigScanHoldFn scan_hold) {
    g.completion = completion;
    g.may_start = may_start;
    g.scan_hold = scan_hold;
    // Installing the callbacks starts the receive side for the activated profile; none stops it.
    if (completion != nullptr) {
        feat_toneseq_start(g.active);
    } else {
        feat_toneseq_stop();
    }
}

SigCompletionFn feat_sigprof_completion(void) { return g.completion; }
SigMayStartFn feat_sigprof_may_start(void) { return g.may_start; }
SigScanHoldFn feat_sigprof_scan_hold(void) { return g.scan_hold; }

void feat_sigprof_set_monitor(u8 flag) { g.monitor = flag; }
u8 feat_sigprof_get_monitor(void) { return g.monitor; }
const SigActiveProfile &feat_sigprof_active(void) { return g.active; }

bool feat_sigprof_rx_record(u8 out[SIGPROF_RX_RECORD_BYTES]) {
    const SigActiveProfile &a = g.active;
    if (a.valid == 0) {
        return false;
    }
    u16 option = a.base.tone_format == 0 ? 0 : 1;
    if (a.base.option != 0 && a.decoder_time == kDecoderTimeOption) {
        option = 1;
    }
    be16_put(out, a.correction_a);
    be16_put(out + 2, a.correction_b);
    be16_put(out + 4, static_cast<u16>(a.decoder_time / 10));
    be16_put(out + 6, option);
    for (u32 i = 0; i < SIGPROF_WINDOWS; ++i) {
        be16_put(out + 8 + 2 * i, a.size_codes[i]);
        be16_put(out + 40 + 2 * i, convert_bound(a.lower[i], a.decoder_time));
        be16_put(out + 72 + 2 * i, convert_bound(a.upper[i], a.decoder_time));
    }
    return true;
}

void feat_sigprof_rx_record_send(void) {
    u8 record[SIGPROF_RX_RECORD_BYTES];
    if (!feat_sigprof_rx_record(record) || audio_participant_is_ready(AUDIO_PART_SIGCLS_RX2) == 0) {
        return;
    }
    dsp_send_cmd71(record);
}

// ---- transmission -----------------------------------------------------------------------------

SigToneRecord feat_sigprof_tx_record(u16 tone_a, u16 duration_a, u16 gap, u16 tone_b,
                                     u16 duration_b) {
    SigToneRecord r{};
    r.tone_a = tone_a;
    r.duration_a = duration_a;
    if (duration_a == 0 || gap == 0) {
        r.kind = 1;
    } else if (tone_b != 0) {
        r.kind = 3;
        r.word2 = 255;
        r.word3 = gap;
        r.word5 = tone_b;
        r.word6 = duration_b;
    } else {
        r.kind = 2;
        r.word2 = gap;
        r.word5 = duration_b;
    }
    return r;
}

void feat_sigprof_encode_record(const SigToneRecord &r, u8 out[SIGPROF_TONE_RECORD_BYTES]) {
    const u16 w[7] = {r.kind, r.tone_a, r.word2, r.word3, r.duration_a, r.word5, r.word6};
    for (u32 i = 0; i < 7; ++i) {
        be16_put(out + 2 * i, w[i]);
    }
}

void feat_sigprof_tx_request(const SignalTxDescriptor &d) {
    const SigCallOps &ops = sig_call_ops();
    const u8 bit11 = (d.options & SYSTAB_OPT_EMERGENCY) != 0 ? 1 : 0;
    const u8 bit12 = (d.options & SYSTAB_OPT_PRIORITY) != 0 ? 1 : 0;
    const u8 bit13 = (d.options & SYSTAB_OPT_13) != 0 ? 1 : 0;
    const bool db = db1_open();
    const SignallingProfile &p = g.loaded;
    u16 tone_a = 0;
    u16 tone_b = 0;
    bool two = false;
    bool chosen = true;
    if (d.arg_word == SIGPROF_TONE_DEFAULT) {
        tone_a = SIGPROF_DEFAULT_CODE;
    } else if (d.arg_word == SIGPROF_TONE_TEXT) {
        two = parse_text(d.arg2, &tone_a, &tone_b);
        chosen = two;
    } else if (db) {
        two = field_or(kFieldToneTwo, d.arg_word, 0) != 0;
        tone_a = static_cast<u16>(field_or(kFieldToneA, d.arg_word, 0));
        tone_b = two ? static_cast<u16>(field_or(kFieldToneB, d.arg_word, 0)) : 0;
    } else {
        chosen = false;
    }
    SigToneRecord r{};
    if (chosen) {
        if (d.arg_word == SIGPROF_TONE_DEFAULT) {
            r = feat_sigprof_tx_record(tone_a, SIGPROF_DEFAULT_MS, 0, 0, 0);
        } else if (two) {
            r = feat_sigprof_tx_record(tone_a, p.tone_a_ms, p.gap_ms, tone_b, p.tone_b_ms);
        } else {
            r = feat_sigprof_tx_record(tone_a, p.single_ms, 0, 0, 0);
        }
    }
    if (!chosen || r.duration_a == 0) {
        if (ops.refuse_request != nullptr) {
            ops.refuse_request(d.client_slot, d.value, kRequesterKind, kToneClass, bit11, bit12,
                               kReasonPlain);
        }
        return;
    }
    g.record = r;
    g.running = 0;
    if (ops.submit_request != nullptr) {
        ops.submit_request(d.value, d.client_slot, kRequesterKind, kToneClass,
                           bit13 != 0 ? 0 : p.pre_delay_ms, p.post_delay_ms, bit11, 0, bit12,
                           nullptr);
    }
}

void feat_sigprof_tx_send(void) {
    if (g.record.kind == 0) {
        msg_post_call(TASK_CP, end_run);
        return;
    }
    if (g.running != 0) {
        return;
    }
    u8 bytes[SIGPROF_TONE_RECORD_BYTES];
    feat_sigprof_encode_record(g.record, bytes);
    dsp_send_cmd127(bytes);
    g.running = 1;
}

void feat_sigprof_tx_end(void) {
    g.record = SigToneRecord{};
    g.running = 0;
    const SigCallOps &ops = sig_call_ops();
    if (ops.end_request != nullptr) {
        ops.end_request(kToneClass, 0);
    }
}

void feat_sigprof_tx_stopped(void) {
    if (g.running != 0) {
        // The empty record stops the DSP's tone sequence.
        u8 bytes[SIGPROF_TONE_RECORD_BYTES] = {};
        dsp_send_cmd127(bytes);
    }
    g.running = 0;
}

u32 feat_tx_lockout_active(void) { return g.running; }

// ---- tests ------------------------------------------------------------------------------------

SignallingProfile feat_sigprof_loaded_for_tests(void) { return g.loaded; }
SigToneRecord feat_sigprof_record_for_tests(void) { return g.record; }
void feat_sigprof_set_active_for_tests(const SigActiveProfile &profile) { g.active = profile; }
void feat_sigprof_set_loaded_for_tests(const SignallingProfile &profile) { g.loaded = profile; }
SigCompletionFn feat_sigprof_completion_for_tests(void) { return g.completion; }
SigScanHoldFn feat_sigprof_scan_hold_for_tests(void) { return g.scan_hold; }
void feat_sigprof_reset_for_tests(void) {
    g = State{.loaded = {}, .active = {}, .completion = nullptr, .may_start = nullptr,
              .scan_hold = nullptr, .monitor = 1, .record = {}, .running = 0};
}
