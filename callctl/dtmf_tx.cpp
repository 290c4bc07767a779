// callctl/dtmf_tx.cpp
#include "callctl/dtmf_tx.h"

#include <cstring>

#include "callctl/digit_seq.h"
#include "callctl/rfctl_tx.h"
#include "features/signalling/systab.h"
#include "features/signalling/twin.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct State {
    u8 busy;
    bool holding;
    ToneSequence sequence;
    const char *(*text_of)(u32 handle);
    ToneProfile profile;   // the applied one (valid 0: none)
    Timer *release;        // the route request's release after keying
    Timer *sequence_end;   // the end of a sent sequence
};
State g{};

// Instance B (channel mode 2): busy only while keying; the held sequence; the applied profile.
struct StateB {
    u8 busy;
    bool holding;
    bool no_local_tone;  // of the running request
    ToneSequence sequence;
    const char *(*text_of)(u32 handle);
    ToneProfileB profile;
    Timer *sequence_end;
};
StateB gb{};

constexpr u32 kReleaseMs = 150;
constexpr u32 kRouteRequestKeyed = 0x20;
constexpr u32 kNoteKeyingDone = 0x0C45;

constexpr u32 kNetProfileKey = 0x11526;
constexpr u32 kProfileKey = 0x14300;
constexpr u32 kProfileLocalTone = 0x14301;
constexpr u32 kProfileTiming = 0x14302;
constexpr u32 kTimingFirst = 0x14800;  // 0x14800..0x14806
constexpr u32 kLevel = 0x3604;
constexpr u32 kStoredKey = 0x14400;
constexpr u32 kStoredSelector = 0x14401;
constexpr u32 kStoredField[3] = {0x14403, 0x14402, 0x14404};
constexpr u32 kStoredOrdinary = 0x14402;

// Instance B's fields.
constexpr u32 kNetLocalToneB = 0x11507;
constexpr u32 kNetFlagB = 0x11508;
constexpr u32 kNetValueB = 0x11528;
constexpr u32 kNetWordB = 0x11536;
constexpr u32 kNetEntryB = 0x11523;  // the network's system-table entry (record 0x140)
constexpr u32 kEntryFlagB = 0x14001;
constexpr u32 kEntryTimingB = 0x14002;  // names the tone-timing record (0x13F)
constexpr u32 kTimingFirstB = 0x13F00;  // 0x13F00..0x13F06
constexpr u32 kStoredFieldB = 0x14202;  // request types 0, 1, 3 and 5
constexpr u32 kStoredFieldB4 = 0x14102; // request type 4


// One value of a field; false when the database is closed or the instance has no value.
bool read_value(u32 db, u32 id, u16 instance, u32 *out) {
    if (!db_initialised() || !db_is_open(db)) {
        return false;
    }
    DbHandle *h = db_get_handle(db, nullptr);
    if (h == nullptr) {
        return false;
    }
    const bool found = db_has_instance(h, id, instance) &&
                       db_field_element_count(h, id, instance) != 0;
    if (found) {
        *out = db_read_field(h, id, instance, 0, 32, false, false);
    }
    db_handle_release(&h);
    return found;
}

// The instance of key's record (database 1) whose key field holds key and, when second_id is not
// 0, whose second field holds second; 0xFFFF when none. The records are short lists.
u16 find_instance(u32 key_id, u32 key, u32 second_id, u32 second) {
    if (!db_initialised() || !db_is_open(1)) {
        return 0xFFFF;
    }
    DbHandle *h = db_get_handle(1, nullptr);
    if (h == nullptr) {
        return 0xFFFF;
    }
    u16 found = 0xFFFF;
    const u16 count = db_record_count(h, key_id);
    for (u16 i = 0; i < count && found == 0xFFFF; ++i) {
        if (!db_has_instance(h, key_id, i) ||
            db_read_field(h, key_id, i, 0, 32, false, false) != key) {
            continue;
        }
        if (second_id == 0 || (db_has_instance(h, second_id, i) &&
                               db_read_field(h, second_id, i, 0, 32, false, false) == second)) {
            found = i;
        }
    }
    db_handle_release(&h);
    return found;
}

void release_route(void *) {
    audio_update_route_requests(1, kRouteRequestKeyed);
    if (g.release != nullptr) {
        tmr_delete(&g.release);
    }
}
void release_expired(void) { msg_post_call(TASK_CP, release_route); }

void sequence_done(void *) {
    if (g.sequence_end != nullptr) {
        tmr_delete(&g.sequence_end);
    }
    feat_twin_end_a();
    rfctl_end_request(DTMF_CLASS_A_SEQUENCE, 1);
}
void sequence_end_expired(void) { msg_post_call(TASK_CP, sequence_done); }

// The digit sequencer's operations for instance A.
void kick_if_not_ready(void) {
    if (audio_participant_is_ready(AUDIO_PART_SIGENG) == 0) {
        audio_cp_participant_kick();
    }
}
void tone_on(u32 code) {
    kick_if_not_ready();
    if (feat_twin_send_code(code, TWIN_INSTANCE_A) != 0) {
        seq_tone_started(code);
    } else {
        evlog_record(DTMF_EVLOG_DIGIT_REFUSED, SYS_HERE(), code, feat_twin_get_state());
    }
}
void tone_off(void) {
    kick_if_not_ready();
    if (feat_twin_get_state() == TWIN_SENDING_CODE) {
        feat_twin_abort();
    }
    seq_tone_stopped();
}
void keying_done(void) { msg_send_byte(TASK_PERS, kNoteKeyingDone, 0); }
const DigitToneOps kOpsA{tone_on, tone_off, keying_done};

// The engine's input of a sequence: each digit's class is its element type.
TwinInput engine_input(const ToneSequence &s) {
    TwinInput in{};
    in.count = s.count;
    for (u32 i = 0; i < s.count && i < TWIN_INPUT_MAX; ++i) {
        in.symbols[i] = s.codes[i];
        in.types[i] = s.classes[i];
    }
    return in;
}

// How long the built descriptor sounds.
u32 descriptor_ms(const TwinDescriptor *d) {
    u32 ms = 0;
    for (u32 i = 0; i < twin_desc_word(*d, 40); ++i) {
        ms += twin_desc_entry(*d, i).ms;
    }
    return ms;
}

u8 u8_at(const TaskMessage *m, u32 offset) { return reinterpret_cast<const u8 *>(m)[offset]; }

u32 u32_at(const TaskMessage *m, u32 offset) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    return v;
}

struct Request {
    u32 value;
    u32 client_slot;
    u8 flag_1;  // emergency active
    u8 flag_2;
};

void submit(const Request &r, u32 mode_class, u16 timing_1, u16 timing_2, RfTxCompletion done) {
    RfChannelRequest q{};
    q.type = mode_class == DTMF_CLASS_A_SEQUENCE ? (r.value & 0xFFu) : r.value;
    q.client_slot = static_cast<u8>(r.client_slot);
    q.kind = 2;
    q.mode_class = mode_class;
    q.duration_ms = timing_1;
    q.hold_ms = timing_2;
    q.flag_a = r.flag_1;
    q.flag_b = 0;
    q.flag_c = r.flag_2;
    rfctl_submit_request(q, done, 0);
}

void report_now(const Request &r, u32 mode_class, u32 result) {
    rfctl_refuse_request(r.client_slot, r.value, 2, mode_class, r.flag_1, r.flag_2, result);
}

void keying_granted(u32 granted) {
    if (granted == 0) {
        g.busy = 0;
        return;
    }
    g.busy = 1;
    audio_gate_force_b_off();  // line gate B held closed and route request 0 held while keying
    audio_update_route_requests(0, kRouteRequestKeyed);
    const ToneProfile &p = g.profile;
    DigitTiming t{};
    t.notify_task = TASK_CP;
    t.pre_delay_ms = p.lead_in_ms;
    t.tone_ms = p.digit_ms;
    t.long_tone_ms = p.symbol_ms;
    t.gap_ms = p.gap_ms;
    t.idle_ms = p.period_ms;
    seq_start(t, &kOpsA, 0);
}

void sequence_granted(u32 granted) {
    g.busy = 0;
    if (!g.holding) {
        fatal(0, 0, SYS_HERE());
    }
    if (granted != 0) {
        const TwinInput in = engine_input(g.sequence);
        const TwinDescriptor *d = nullptr;
        if (feat_twin_descriptor(TWIN_INSTANCE_A) == nullptr) {
            feat_twin_alloc_a();
        }
        if (audio_participant_is_ready(AUDIO_PART_SIGENG) == 0) {
            // No channel with a tone profile set the engine's audio up: nothing can sound.
            evlog_record(DTMF_EVLOG_ENGINE_NOT_READY, SYS_HERE(), g.sequence.count, 0);
            rfctl_end_request(DTMF_CLASS_A_SEQUENCE, 1);
            g.holding = false;
            g.sequence = ToneSequence{};
            return;
        }
        if (feat_twin_build_a(&in, &d) == 0 || feat_twin_load_a() == 0) {
            fatal(0, 0, SYS_HERE());
        }
        feat_twin_lock_a();
        if (feat_twin_start(TWIN_INSTANCE_A) == 0) {
            fatal(feat_twin_get_state(), 0, SYS_HERE());
        }
        // The transmission ends once the tones and the tail have passed.
        if (g.sequence_end == nullptr) {
            g.sequence_end = tmr_create_callback(sequence_end_expired);
        }
        tmr_start(g.sequence_end, descriptor_ms(d) + g.profile.tail_ms);
    }
    g.holding = false;
    g.sequence = ToneSequence{};
}

// Instance B's digit-sequencer operations.
void tone_on_b(u32 code) {
    if (feat_twin_send_code(code, TWIN_INSTANCE_B) != 0) {
        seq_tone_started(code);
    } else {
        evlog_record(DTMF_EVLOG_DIGIT_REFUSED, SYS_HERE(), code, feat_twin_get_state());
    }
}
void tone_off_b(void) {
    if (feat_twin_get_state() == TWIN_SENDING_CODE) {
        feat_twin_abort();
    }
    seq_tone_stopped();
}
const DigitToneOps kOpsB{tone_on_b, tone_off_b, keying_done};

void sequence_done_b(void *) {
    if (gb.sequence_end != nullptr) {
        tmr_delete(&gb.sequence_end);
    }
    feat_twin_end_b();
    rfctl_end_request(DTMF_CLASS_B_SEQUENCE, 1);
}
void sequence_end_expired_b(void) { msg_post_call(TASK_CP, sequence_done_b); }

void keying_granted_b(u32 granted) {
    if (granted == 0) {
        gb.busy = 0;
        return;
    }
    gb.busy = 1;
    const ToneProfileB &p = gb.profile;
    DigitTiming t{};
    t.notify_task = TASK_CP;
    t.pre_delay_ms = p.lead_in_ms;
    t.tone_ms = p.digit_ms;
    t.long_tone_ms = p.symbol_ms;
    t.gap_ms = p.gap_ms;
    t.idle_ms = p.period_ms;
    seq_start(t, &kOpsB, 0);
    if (p.local_tone != 0) {
        audio_enter_mode(1);
        audio_mode_mark_pending();
    }
}

void drop_sequence_b(void) {
    gb.holding = false;
    gb.sequence = ToneSequence{};
}

void sequence_granted_b(u32 granted) {
    if (!gb.holding) {
        fatal(0, 1, SYS_HERE());
    }
    if (granted != 0) {
        const TwinInput in = engine_input(gb.sequence);
        const TwinDescriptor *d = nullptr;
        if (feat_twin_descriptor(TWIN_INSTANCE_B) == nullptr) {
            feat_twin_alloc_b();
        }
        if (audio_participant_is_ready(AUDIO_PART_SIGENG) == 0) {
            evlog_record(DTMF_EVLOG_ENGINE_NOT_READY, SYS_HERE(), gb.sequence.count, 1);
            rfctl_end_request(DTMF_CLASS_B_SEQUENCE, 1);
            drop_sequence_b();
            return;
        }
        if (feat_twin_build_b(&in, &d) == 0 || feat_twin_load_b() == 0) {
            fatal(0, 1, SYS_HERE());
        }
        feat_twin_lock_b();
        if (feat_twin_start(TWIN_INSTANCE_B) == 0) {
            fatal(feat_twin_get_state(), 1, SYS_HERE());
        }
        if (gb.sequence_end == nullptr) {
            gb.sequence_end = tmr_create_callback(sequence_end_expired_b);
        }
        tmr_start(gb.sequence_end, descriptor_ms(d) + gb.profile.tail_ms);
    }
    drop_sequence_b();
}

// A stored sequence of instance B: field at the request's instance, every digit classified.
// Count 0 when the table network is not valid, the instance holds none, or the field is refused.
void stored_sequence_b(u32 field, u16 instance, ToneSequence *out) {
    *out = ToneSequence{};
    u16 network = 0xFFFF;
    if (systab_get_table_network(&network) == 0) {
        return;
    }
    u32 count = 0;
    (void)dtmf_count_stored_digits(field, instance, &count);
    if (count > DTMF_SEQ_MAX) {
        evlog_record_input(DTMF_EVLOG_STORED_TOO_LONG, SYS_HERE(), count, field);
        return;
    }
    u8 bytes[DTMF_SEQ_MAX] = {};
    u16 got = 0;
    if (count != 0) {
        DbHandle *h = db_get_handle(1, nullptr);
        if (h != nullptr) {
            got = db_read_array(h, field, instance, static_cast<u16>(count), DB_OUT_8, bytes,
                                false);
            db_handle_release(&h);
        }
    }
    if (got < count) {
        evlog_record_input(DTMF_EVLOG_STORED_SHORT, SYS_HERE(), got, count);
        return;
    }
    u8 first = 1;
    for (u32 i = 0; i < count; ++i) {
        out->codes[i] = bytes[i];
        out->classes[i] = dtmf_classify_digit(bytes[i], &first);
    }
    out->count = static_cast<u16>(count);
}

}  // namespace

u32 dtmf_classify_digit(u32 code, u8 *first) {
    u32 cls = code <= 13 ? DTMF_DIGIT : code <= 15 ? DTMF_DIGIT_ALT : DTMF_DIGIT_PAUSE;
    if (*first != 0 && code <= 15) {
        cls += 2;
        *first = 0;
    }
    return cls;
}

u32 dtmf_text_sequence(const char *text, ToneSequence *out) {
    *out = ToneSequence{};
    const size_t length = strnlen(text, DTMF_SEQ_MAX + 1);
    if (length > DTMF_SEQ_MAX) {
        return 0;
    }
    u8 first = 1;
    for (size_t i = 0; i < length; ++i) {
        u32 code = 16;
        if (seq_digit_code(text[i], &code) == 0) {
            code = 16;
        }
        out->codes[i] = code;
        out->classes[i] = code > 15 ? u32{DTMF_DIGIT_PAUSE} : dtmf_classify_digit(code, &first);
    }
    out->count = static_cast<u16>(length);
    return 1;
}

namespace {

// The seven timing fields of a tone-timing record, shared by both instances' profiles.
template <typename Profile>
void put_timing(Profile *profile, const u32 t[7]) {
    profile->digit_ms = static_cast<u16>(t[0]);
    profile->symbol_ms = static_cast<u16>(t[1]);
    profile->gap_ms = static_cast<u16>(t[2]);
    profile->lead_in_ms = static_cast<u16>(t[3]);
    profile->engine_byte = static_cast<u8>(t[4]);
    profile->tail_ms = static_cast<u16>(t[5]);
    profile->period_ms = static_cast<u16>(t[6]);
}

// The engine's profile: the durations, the multiplier and the level (big-endian) of either
// instance; instance B adds its own extra bytes.
template <typename Profile>
TwinProfile engine_profile(const Profile &profile) {
    TwinProfile e{};
    e.first_ms = profile.digit_ms;
    e.second_ms = profile.symbol_ms;
    e.gap_ms = profile.gap_ms;
    e.multiplier = profile.engine_byte;
    e.extra[0] = static_cast<u8>(profile.level >> 8);
    e.extra[1] = static_cast<u8>(profile.level);
    return e;
}

}  // namespace

void tmsg_load_net_profile(u16 network, ToneProfile *profile) {
    *profile = ToneProfile{};
    u32 key = 0;
    if (!read_value(1, kNetProfileKey, network, &key)) {
        return;
    }
    const u16 inst = find_instance(kProfileKey, key, 0, 0);
    if (inst == 0xFFFF) {
        return;
    }
    u32 v = 0;
    profile->local_tone = read_value(1, kProfileLocalTone, inst, &v) && v != 0 ? 1 : 0;
    u32 timing = 0;
    if (!read_value(1, kProfileTiming, inst, &timing)) {
        return;
    }
    u32 f[7] = {};
    for (u32 i = 0; i < 7; ++i) {
        (void)read_value(1, kTimingFirst + i, static_cast<u16>(timing), &f[i]);
    }
    put_timing(profile, f);
    u32 level = 0;
    (void)read_value(0, kLevel, 0, &level);
    profile->level = static_cast<u16>(level);
    profile->valid = 1;
}

void tmsg_apply_net_profile(const ToneProfile *profile) {
    if (profile->valid == 0) {
        return;
    }
    g.profile = *profile;
    TwinProfile e = engine_profile(*profile);
    feat_twin_audio_state();
    // The engine takes a profile only while it is idle; a channel loads between transmissions.
    if (feat_twin_apply_profile_a(&e) == 0) {
        fatal(feat_twin_get_state(), 0, SYS_HERE());
    }
}

void tmsg_alloc_tx_buffer(void) {
    g.busy = 0;
    feat_twin_alloc_a();
}
void dtmf_a_reset(void) { feat_twin_reset_a(); }
void tmsg_free_tx_buffer(void) { feat_twin_free_a(); }
u8 dtmf_get_profile_flag(void) { return g.profile.local_tone; }

void dtmf_a_end_keying(void) {
    g.busy = 0;
    seq_stop();
    audio_gate_force_release();
    if (g.release == nullptr) {
        g.release = tmr_create_callback(release_expired);
    }
    tmr_start(g.release, kReleaseMs);
}

u32 dtmf_count_stored_digits(u32 field, u16 instance, u32 *count) {
    *count = 0;
    if (instance == 0) {
        return 0;
    }
    if (db_initialised() && db_is_open(1)) {
        DbHandle *h = db_get_handle(1, nullptr);
        if (h != nullptr) {
            if (db_has_instance(h, field, instance)) {
                *count = db_field_element_count(h, field, instance);
            }
            db_handle_release(&h);
        }
    }
    return 1;
}

u32 dtmf_stored_sequence(u32 source, u32 selector, ToneSequence *out) {
    *out = ToneSequence{};
    u16 network = 0xFFFF;
    u32 key = 0;
    if (source > 2 || systab_get_table_network(&network) == 0 ||
        !read_value(1, kNetProfileKey, network, &key)) {
        return 0;
    }
    const u16 inst = find_instance(kStoredKey, key, kStoredSelector, selector);
    if (inst == 0xFFFF) {
        return 0;
    }
    const u32 field = kStoredField[source];
    u32 count = 0;
    // Instance 0 of the record holds a sequence like any other: count it directly.
    if (inst == 0) {
        DbHandle *h = db_get_handle(1, nullptr);
        if (h != nullptr) {
            count = db_has_instance(h, field, 0) ? db_field_element_count(h, field, 0) : 0;
            db_handle_release(&h);
        }
    } else {
        (void)dtmf_count_stored_digits(field, inst, &count);
    }
    if (count > DTMF_SEQ_MAX) {
        // Programmed data longer than a sequence holds: nothing of it is sent.
        evlog_record_input(DTMF_EVLOG_STORED_TOO_LONG, SYS_HERE(), count, field);
        return 1;
    }
    u8 bytes[DTMF_SEQ_MAX] = {};
    u16 got = 0;
    if (count != 0) {
        DbHandle *h = db_get_handle(1, nullptr);
        if (h != nullptr) {
            got = db_read_array(h, field, inst, static_cast<u16>(count), DB_OUT_8, bytes, false);
            db_handle_release(&h);
        }
    }
    if (got < count) {
        evlog_record_input(DTMF_EVLOG_STORED_SHORT, SYS_HERE(), got, count);
        return 1;
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 code = bytes[i];
        out->codes[i] = code;
        if (code >= 16) {
            out->classes[i] = DTMF_DIGIT_PAUSE;
        } else if (field == kStoredOrdinary) {
            out->classes[i] = i == 0 ? u32{DTMF_DIGIT_FIRST} : u32{DTMF_DIGIT};
        } else {
            out->classes[i] = i == 0 ? u32{DTMF_DIGIT_ALT_FIRST} : u32{DTMF_DIGIT_ALT};
        }
    }
    out->count = static_cast<u16>(count);
    return 1;
}

void dtmf_set_text_source(const char *(*text_of)(u32 handle)) { g.text_of = text_of; }

void dtmf_a_on_request(const TaskMessage *message) {
    if (message->length < 36) {
        fatal(0, 0, SYS_HERE());
    }
    const u8 flags = u8_at(message, 13);
    Request r{};
    r.value = u32_at(message, 8);
    r.flag_1 = (flags & 0x40u) != 0 ? 1 : 0;
    r.flag_2 = (flags & 0x80u) != 0 ? 1 : 0;
    r.client_slot = rfctl_register_client(u8_at(message, 12), rfctl_default_client_ops());
    const u32 mode = u32_at(message, 16);

    if (mode == DTMF_MODE_KEYING) {
        if (g.busy != 0) {
            report_now(r, DTMF_CLASS_A_KEYING, DTMF_RESULT_BUSY);
            return;
        }
        g.busy = 1;
        submit(r, DTMF_CLASS_A_KEYING, 0, 0, keying_granted);
        return;
    }
    if (g.holding) {
        report_now(r, DTMF_CLASS_A_SEQUENCE, DTMF_RESULT_BUSY);
        return;
    }
    ToneSequence s{};
    bool source = false;
    if (mode == DTMF_MODE_TEXT) {
        const u32 handle = u32_at(message, 28);
        const char *text = g.text_of != nullptr ? g.text_of(handle) : nullptr;
        if (text == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        source = true;
        if (dtmf_text_sequence(text, &s) == 0) {
            // Longer than the sequence holds: nothing of it is sent.
            evlog_record(DTMF_EVLOG_TEXT_TOO_LONG, SYS_HERE(), DTMF_SEQ_MAX + 1,
                         r.client_slot);
            s.count = 0;
        }
    } else {
        source = dtmf_stored_sequence(u32_at(message, 20), u32_at(message, 24), &s) != 0;
    }
    if (s.count == 0) {
        report_now(r, DTMF_CLASS_A_SEQUENCE,
                   source ? DTMF_RESULT_EMPTY_SOURCE : DTMF_RESULT_EMPTY);
        return;
    }
    g.sequence = s;
    g.holding = true;
    g.busy = 1;
    submit(r, DTMF_CLASS_A_SEQUENCE, g.profile.lead_in_ms, g.profile.tail_ms, sequence_granted);
}

void dtmf_on_stop(void) {
    if (g.busy != 0 && !g.holding) {
        rfctl_end_request(DTMF_CLASS_A_KEYING, 1);
        dtmf_a_end_keying();
    }
    if (gb.busy != 0) {
        rfctl_end_request(DTMF_CLASS_B_KEYING, 1);
        dtmf_b_end_keying();
    }
}

u8 dtmf_a_is_busy(void) { return g.busy; }
u8 dtmf_a_holds_sequence(void) { return g.holding ? 1 : 0; }
void dtmf_a_reset_for_tests(void) {
    const auto text_of = g.text_of;
    if (g.release != nullptr) {
        tmr_delete(&g.release);
    }
    if (g.sequence_end != nullptr) {
        tmr_delete(&g.sequence_end);
    }
    g = State{};
    g.text_of = text_of;
}

// ---------------------------------------------------------------------------------------------
// Instance B (channel mode 2).

void dtmf_load_profile_b(u16 network, ToneProfileB *profile) {
    *profile = ToneProfileB{};
    u32 net[4] = {};
    const u32 net_ids[4] = {kNetLocalToneB, kNetFlagB, kNetValueB, kNetWordB};
    u32 missing = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (!read_value(1, net_ids[i], network, &net[i])) {
            missing = net_ids[i];
        }
    }
    u32 entry = 0;
    u32 entry_flag = 0;
    u32 timing = 0;
    u32 t[7] = {};
    if (!read_value(1, kNetEntryB, network, &entry)) {
        missing = kNetEntryB;
    } else if (!read_value(1, kEntryFlagB, static_cast<u16>(entry), &entry_flag) ||
               !read_value(1, kEntryTimingB, static_cast<u16>(entry), &timing)) {
        missing = kEntryTimingB;
    } else {
        for (u32 i = 0; i < 7; ++i) {
            if (!read_value(1, kTimingFirstB + i, static_cast<u16>(timing), &t[i])) {
                missing = kTimingFirstB + i;
            }
        }
    }
    u32 level = 0;
    if (!read_value(0, kLevel, 0, &level)) {
        missing = kLevel;
    }
    if (missing != 0) {
        // Programmed data without the instance's tone timing: the channel runs without tone
        // digits (requests then find no profile applied).
        evlog_record_input(DTMF_EVLOG_PROFILE_B_MISSING, SYS_HERE(), missing, network);
        return;
    }
    put_timing(profile, t);
    profile->level = static_cast<u16>(level);
    profile->local_tone = net[0] != 0 ? 1 : 0;
    profile->flag = net[1] != 0 ? 1 : 0;
    profile->value_b = static_cast<u8>(net[2]);
    profile->value_w = static_cast<u16>(net[3]);
    profile->entry_flag = entry_flag != 0 ? 1 : 0;
    profile->valid = 1;
}

void dtmf_apply_profile_b(const ToneProfileB *profile) {
    if (profile->valid == 0) {
        return;
    }
    gb.profile = *profile;
    TwinProfile e = engine_profile(*profile);
    e.extra[2] = profile->flag;
    e.extra[3] = profile->value_b;
    e.extra[4] = static_cast<u8>(profile->value_w >> 8);
    e.extra[5] = static_cast<u8>(profile->value_w);
    if (feat_twin_apply_profile_b(&e) == 0) {
        fatal(feat_twin_get_state(), 1, SYS_HERE());
    }
}

void dtmf_b_alloc_tx_buffer(void) {
    gb.busy = 0;
    feat_twin_alloc_b();
}
void dtmf_b_reset(void) { feat_twin_reset_b(); }
void dtmf_b_free_tx_buffer(void) { feat_twin_free_b(); }

void dtmf_b_set_text_source(const char *(*text_of)(u32 handle)) { gb.text_of = text_of; }

void dtmf_b_on_request(const SignalTxDescriptor *request) {
    Request r{};
    r.value = request->value;
    r.client_slot = request->client_slot;
    r.flag_1 = (request->options & SYSTAB_OPT_EMERGENCY) != 0 ? 1 : 0;
    r.flag_2 = (request->options & SYSTAB_OPT_PRIORITY) != 0 ? 1 : 0;
    const u32 type = request->kind;
    if (type == DTMF_B_KEYING) {
        if (gb.busy != 0) {
            report_now(r, DTMF_CLASS_B_KEYING, DTMF_RESULT_BUSY);
            return;
        }
        gb.busy = 1;
        submit(r, DTMF_CLASS_B_KEYING, 0, 0, keying_granted_b);
        return;
    }
    if (gb.holding) {
        report_now(r, DTMF_CLASS_B_SEQUENCE, DTMF_RESULT_BUSY);
        return;
    }
    const bool no_lead_in = (request->options & SYSTAB_OPT_14) != 0;
    gb.no_local_tone = (request->options & SYSTAB_OPT_15) != 0;
    ToneSequence s{};
    if (type == DTMF_B_TEXT) {
        const char *text = gb.text_of != nullptr ? gb.text_of(request->arg1) : nullptr;
        if (text == nullptr) {
            // A request naming no text the radio keeps: nothing to send.
            evlog_record_input(DTMF_EVLOG_NO_TEXT, SYS_HERE(), request->arg1, r.client_slot);
        } else if (dtmf_text_sequence(text, &s) == 0) {
            evlog_record(DTMF_EVLOG_TEXT_TOO_LONG, SYS_HERE(), DTMF_SEQ_MAX + 1, r.client_slot);
            s.count = 0;
        }
    } else if (type == 0 || type == 1 || type == 3 || type == 5) {
        stored_sequence_b(kStoredFieldB, request->arg_word, &s);
    } else if (type == 4) {
        stored_sequence_b(kStoredFieldB4, request->arg_word, &s);
    }
    if (s.count == 0) {
        report_now(r, DTMF_CLASS_B_SEQUENCE, DTMF_RESULT_EMPTY);
        return;
    }
    gb.sequence = s;
    gb.holding = true;
    submit(r, DTMF_CLASS_B_SEQUENCE, no_lead_in ? u16{0} : gb.profile.lead_in_ms,
           gb.profile.tail_ms, sequence_granted_b);
}

void dtmf_b_end_keying(void) {
    gb.busy = 0;
    seq_stop();
}

u8 dtmf_b_is_busy(void) { return gb.busy; }
u8 dtmf_b_holds_sequence(void) { return gb.holding ? 1 : 0; }
u8 dtmf_b_sidetone_allowed(void) {
    return gb.profile.local_tone != 0 && !gb.no_local_tone ? 1 : 0;
}
const ToneProfileB &dtmf_b_profile(void) { return gb.profile; }

void dtmf_b_reset_for_tests(void) {
    const auto text_of = gb.text_of;
    if (gb.sequence_end != nullptr) {
        tmr_delete(&gb.sequence_end);
    }
    gb = StateB{};
    gb.text_of = text_of;
}
