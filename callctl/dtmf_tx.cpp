// callctl/dtmf_tx.cpp
#include "callctl/dtmf_tx.h"

#include <cstring>

#include "callctl/digit_seq.h"
#include "callctl/rfctl_tx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

struct State {
    u8 busy;
    bool holding;
    ToneSequence sequence;
    const char *(*text_of)(u32 handle);
};
State g{};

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
    // The keyed digits reach the transmitter through the digit sequencer once the two-instance
    // tone engine is there; until then a granted keying only holds the transmitter.
    g.busy = granted != 0 ? 1 : 0;
}

void sequence_granted(u32 granted) {
    g.busy = 0;
    if (!g.holding) {
        fatal(0, 0, SYS_HERE());
    }
    if (granted != 0) {
        // MINIMAL BODY: the two-instance tone engine that plays the sequence is not built yet;
        // the transmission ends at once, so the requester still hears the end.
        rfctl_end_request(DTMF_CLASS_A_SEQUENCE, 1);
    }
    g.holding = false;
    g.sequence = ToneSequence{};
}

// The stored sequences of the network profile. MINIMAL BODY: the stored-sequence records are not
// read yet; every source answers "no such sequence".
bool stored_sequence(u32 source, u32 selector, ToneSequence *out) {
    (void)source;
    (void)selector;
    out->count = 0;
    return false;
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
        source = stored_sequence(u32_at(message, 20), u32_at(message, 24), &s);
    }
    if (s.count == 0) {
        report_now(r, DTMF_CLASS_A_SEQUENCE,
                   source ? DTMF_RESULT_EMPTY_SOURCE : DTMF_RESULT_EMPTY);
        return;
    }
    g.sequence = s;
    g.holding = true;
    g.busy = 1;
    // The profile's lead-in and tail times come with the network's tone profile; without a
    // loaded profile they are 0.
    submit(r, DTMF_CLASS_A_SEQUENCE, 0, 0, sequence_granted);
}

void dtmf_on_stop(void) {
    if (g.busy != 0 && !g.holding) {
        g.busy = 0;
        rfctl_end_request(DTMF_CLASS_A_KEYING, 1);
    }
}

u8 dtmf_a_is_busy(void) { return g.busy; }
u8 dtmf_a_holds_sequence(void) { return g.holding ? 1 : 0; }
void dtmf_a_reset_for_tests(void) {
    const auto text_of = g.text_of;
    g = State{};
    g.text_of = text_of;
}
