// callctl/digit_seq.h: the digit sequencer. It plays keyed digits as tones over a transmission
// with a minimum tone time (a long one for codes above 13: "#", "*" and "-"), a minimum gap
// between tones, a delay before the first tone and an idle time after the last one. The text and
// status message service hands it the tone operations (play, stop, sequence idle) and feeds it
// key-down (0x1843, the character in the word at offset 8) and key-up (0x1844) events; the
// sequencer decides when each tone may start and stop.
//
// Queue: 16 slots with a read and a write index counted modulo 16; equal indices mean empty, so
// at most 15 entries are pending. A 16th entry is refused with an event instead of making the
// queue look empty.
//
// Phases: 0 between tones, 1 tone requested, 2 tone playing, 3 stopping. Four timers (pre-delay,
// tone, gap, idle) post 0x1054..0x1057 to the notify task (the CP task after a reset), which
// hands them to seq_on_timer_message: the first three run the pump, the idle one calls
// sequence_idle(). A timer exists from its arming until its message is handled (or the sequencer
// stops).
//
// Pump: unless immediate, tones wait for the transmitter (rfctl_when_tx_ready calls the pump back
// once it is keyed); the tone audio mode is entered when the text service asks for it; nothing
// is taken while the queue is empty or the pre-delay, tone or gap timer exists.
//
// Calls: the CP task only. Failures: an invalid digit character (outside input: 0x1843 carries
// text-service input) and a full queue are dropped with an event; a gap not shorter than the idle
// time is recorded and the idle time becomes gap + 10 ms.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId SEQ_MSG_PRE_DELAY = 0x1054;
constexpr MessageId SEQ_MSG_TONE = 0x1055;
constexpr MessageId SEQ_MSG_GAP = 0x1056;
constexpr MessageId SEQ_MSG_IDLE = 0x1057;
constexpr MessageId SEQ_MSG_KEY_DOWN = 0x1843;
constexpr MessageId SEQ_MSG_KEY_UP = 0x1844;

constexpr u8 SEQ_QUEUE_SLOTS = 16;
constexpr u32 SEQ_CODE_INVALID = 16;
constexpr u32 SEQ_LONG_TONE_ABOVE = 13;  // codes above this use the long tone time

enum : u32 { SEQ_KIND_TONE = 0, SEQ_KIND_STOP = 1 };
enum : u32 { SEQ_PHASE_IDLE = 0, SEQ_PHASE_REQUESTED = 1, SEQ_PHASE_PLAYING = 2,
             SEQ_PHASE_STOPPING = 3 };

struct DigitTiming {
    u32 notify_task;
    u16 pre_delay_ms;
    u16 tone_ms;
    u16 long_tone_ms;
    u16 gap_ms;
    u16 idle_ms;
};

struct DigitToneOps {
    void (*play_tone)(u32 code);
    void (*stop_tone)(void);
    void (*sequence_idle)(void);
};

// 1 and the code for "0"-"9" (0-9), "A"-"D" (10-13), "#" (14), "*" (15), "-" (16); else 0 and 16.
u32 seq_digit_code(char c, u32 *code);

void seq_start(const DigitTiming &timing, const DigitToneOps *ops, u8 immediate);
void seq_stop(void);
// 1 queued, 0 refused (invalid character or full queue, each with an event).
u32 seq_queue_digit(char c);
u32 seq_queue_stop(void);
void seq_tone_started(u32 code);
void seq_tone_stopped(void);
void seq_reset(void);
// The text service's wish for the tone audio mode, read by the pump.
void seq_set_tone_audio(u8 wanted);

// CP task dispatch: the timer messages and 0x1843/0x1844 (without started tone operations the
// key events are dropped).
void seq_on_message(const TaskMessage *message);

struct DigitSeqView {
    u32 phase;
    u8 pending;  // entries queued
    u16 idle_ms;
    u8 pre_delay, tone, gap, idle;  // which timers exist
};
DigitSeqView seq_view_for_tests(void);

enum : s32 {
    SEQ_EVLOG_GAP_NOT_SHORTER = 5330,  // the gap is not shorter than the idle time (gap, idle)
    SEQ_EVLOG_TX_READY_TAKEN = 5331,   // another tx-ready callback is registered (0, 0)
    SEQ_EVLOG_BAD_DIGIT = 5332,        // an invalid digit character was dropped (character, 0)
    SEQ_EVLOG_QUEUE_FULL = 5333,       // a 16th entry was refused (kind, code)
};
