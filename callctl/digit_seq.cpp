// callctl/digit_seq.cpp
#include "callctl/digit_seq.h"

#include "callctl/rfctl.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_mode.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Entry {
    u32 kind;
    u32 code;
};

struct DigitSequencer {
    Entry queue[SEQ_QUEUE_SLOTS];
    u8 read;
    u8 write;
    const DigitToneOps *ops;
    u32 phase;
    u32 notify_task;
    u16 pre_delay_ms, tone_ms, long_tone_ms, gap_ms, idle_ms;
    u8 immediate;
    u8 tone_audio;
    Timer *pre_delay;
    Timer *tone;
    Timer *gap;
    Timer *idle;
};

DigitSequencer initial(void) {
    DigitSequencer d{};
    d.notify_task = TASK_CP;
    return d;
}
DigitSequencer g = initial();

u8 pending(void) { return static_cast<u8>((g.write - g.read) % SEQ_QUEUE_SLOTS); }

void arm(Timer **t, MessageId id, u32 ms) {
    if (*t == nullptr) {
        *t = tmr_create_message_to(id, g.notify_task);
    }
    tmr_start(*t, ms);
}

void tx_ready(u32) { seq_on_message(nullptr); }

void pump(void) {
    if (g.immediate == 0 && sess_mode_is_busy() == 0 && rfctl_tx_keyed() == 0) {
        if (rfctl_when_tx_ready(tx_ready) == 0) {
            evlog_record(SEQ_EVLOG_TX_READY_TAKEN, SYS_HERE(), 0, 0);
        }
        return;
    }
    if (g.tone_audio != 0 && audio_mode_entered() == 0) {
        audio_enter_mode(1);
        audio_mode_mark_pending();
    }
    if (pending() == 0 || g.pre_delay != nullptr || g.tone != nullptr || g.gap != nullptr) {
        return;
    }
    const Entry e = g.queue[g.read];
    g.read = static_cast<u8>((g.read + 1) % SEQ_QUEUE_SLOTS);
    if (g.ops == nullptr) {
        return;
    }
    switch (e.kind) {
    case SEQ_KIND_TONE:
        g.phase = SEQ_PHASE_REQUESTED;
        g.ops->play_tone(e.code);
        return;
    case SEQ_KIND_STOP:
        g.phase = SEQ_PHASE_STOPPING;
        g.ops->stop_tone();
        return;
    default:
        fatal(e.kind, 0, SYS_HERE());  // only this file queues entries
    }
}

u32 enqueue(u32 kind, u32 code) {
    if (pending() >= SEQ_QUEUE_SLOTS - 1) {
        evlog_record_input(SEQ_EVLOG_QUEUE_FULL, SYS_HERE(), kind, code);
        return 0;
    }
    g.queue[g.write] = {kind, code};
    g.write = static_cast<u8>((g.write + 1) % SEQ_QUEUE_SLOTS);
    pump();
    return 1;
}

}  // namespace

u32 seq_digit_code(char c, u32 *code) {
    u32 v = SEQ_CODE_INVALID;
    u32 ok = 1;
    if (c >= '0' && c <= '9') {
        v = static_cast<u32>(c - '0');
    } else if (c >= 'A' && c <= 'D') {
        v = 10 + static_cast<u32>(c - 'A');
    } else if (c == '#') {
        v = 14;
    } else if (c == '*') {
        v = 15;
    } else if (c == '-') {
        v = 16;
    } else {
        ok = 0;
    }
    if (code != nullptr) {
        *code = v;
    }
    return ok;
}

void seq_start(const DigitTiming &timing, const DigitToneOps *ops, u8 immediate) {
    g.phase = SEQ_PHASE_IDLE;
    g.notify_task = timing.notify_task;
    g.pre_delay_ms = timing.pre_delay_ms;
    g.tone_ms = timing.tone_ms;
    g.long_tone_ms = timing.long_tone_ms;
    g.gap_ms = timing.gap_ms;
    g.idle_ms = timing.idle_ms;
    if (g.gap_ms >= g.idle_ms) {
        evlog_record(SEQ_EVLOG_GAP_NOT_SHORTER, SYS_HERE(), g.gap_ms, g.idle_ms);
        g.idle_ms = static_cast<u16>(g.gap_ms + 10);
    }
    g.immediate = immediate;
    g.read = g.write = 0;
    g.ops = ops;
    arm(&g.pre_delay, SEQ_MSG_PRE_DELAY, g.pre_delay_ms);
}

void seq_stop(void) {
    if (g.phase == SEQ_PHASE_REQUESTED || g.phase == SEQ_PHASE_PLAYING) {
        g.phase = SEQ_PHASE_STOPPING;
        if (g.ops != nullptr) {
            g.ops->stop_tone();
        }
    }
    tmr_delete(&g.pre_delay);
    tmr_delete(&g.tone);
    tmr_delete(&g.gap);
    tmr_delete(&g.idle);
}

u32 seq_queue_digit(char c) {
    u32 code;
    if (seq_digit_code(c, &code) == 0) {
        evlog_record_input(SEQ_EVLOG_BAD_DIGIT, SYS_HERE(), static_cast<u8>(c), 0);
        return 0;
    }
    return enqueue(SEQ_KIND_TONE, code);
}

u32 seq_queue_stop(void) { return enqueue(SEQ_KIND_STOP, 0); }

void seq_tone_started(u32 code) {
    g.phase = SEQ_PHASE_PLAYING;
    tmr_delete(&g.idle);
    arm(&g.tone, SEQ_MSG_TONE, code > SEQ_LONG_TONE_ABOVE ? g.long_tone_ms : g.tone_ms);
}

void seq_tone_stopped(void) {
    g.phase = SEQ_PHASE_IDLE;
    arm(&g.gap, SEQ_MSG_GAP, g.gap_ms);
    arm(&g.idle, SEQ_MSG_IDLE, g.idle_ms);
}

// At the start of the CP task, before any timer exists: the fields are cleared (not deleted).
void seq_reset(void) { g = initial(); }

void seq_set_tone_audio(u8 wanted) { g.tone_audio = wanted; }

void seq_on_message(const TaskMessage *message) {
    if (message == nullptr) {  // the transmitter is keyed
        pump();
        return;
    }
    switch (message->id) {
    case SEQ_MSG_PRE_DELAY:
        tmr_delete(&g.pre_delay);
        pump();
        return;
    case SEQ_MSG_TONE:
        tmr_delete(&g.tone);
        pump();
        return;
    case SEQ_MSG_GAP:
        tmr_delete(&g.gap);
        pump();
        return;
    case SEQ_MSG_IDLE:
        tmr_delete(&g.idle);
        if (g.ops != nullptr) {
            g.ops->sequence_idle();
        }
        return;
    case SEQ_MSG_KEY_DOWN:
        if (g.ops != nullptr && message->length >= 12) {
            (void)seq_queue_digit(static_cast<char>(msg_field_u32(message, 8)));
        }
        return;
    case SEQ_MSG_KEY_UP:
        if (g.ops != nullptr) {
            (void)seq_queue_stop();
        }
        return;
    default:
        return;
    }
}

DigitSeqView seq_view_for_tests(void) {
    return {g.phase, pending(), g.idle_ms, static_cast<u8>(g.pre_delay != nullptr),
            static_cast<u8>(g.tone != nullptr), static_cast<u8>(g.gap != nullptr),
            static_cast<u8>(g.idle != nullptr)};
}
