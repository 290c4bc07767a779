// services/ind.h: the radio's audible indications (alert tones, tone sequences and the numbered
// indications): the indication state word that says how they may sound now, and the queue that
// sounds them one at a time, in order of priority, through the voice-announcement playback.
//
// The state word (16 bits): 15 quiet, 14 restricted, 13 tones on, 12-11 level set, 10 the
// mode-4 enable, 9-8 the mode-4 level set, 7-6 word mode (0, 1, 2); bits 5-0 are 0. The hold
// word lets only the codes 34, 35, 81 and 82 sound while it is not 0; while its high byte is not
// 0 call control is told that indications are muted.
//
// The queue holds ten requests plus the sounding one. Request types: 1 a tone code (tone records:
// database 1 record 4; step records: record 0x3C), 2 a numbered indication kind 1..12 (indication
// records: record 0xF4 through the kind table), 3 the fixed indication record 3. The playback's
// end comes back to the PERS task as UI-block message 0x1CA2 {12 u32 0, 16 u32 result (0..7 or
// 255), 20 u32 source = the type}; a radio-state request's completion is 0x1CA2 {12 u32 the
// requester's user value, 16 u32 8, 20 u32 the type}, which the queue leaves alone.
//
// Calls: the PERS task (task 11) for everything but ind_clear_block, which any task may post.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// ---- the indication state word ----------------------------------------------------------------

constexpr u16 IND_BIT_QUIET = 0x8000;
constexpr u16 IND_BIT_RESTRICTED = 0x4000;
constexpr u16 IND_BIT_TONES_ON = 0x2000;
constexpr u16 IND_MASK_LEVEL_SET = 0x1800;  // bits 12-11
constexpr u16 IND_BIT_ALT_TONES_ON = 0x0400;
constexpr u16 IND_MASK_ALT_LEVEL_SET = 0x0300;  // bits 9-8
constexpr u16 IND_MASK_WORD_MODE = 0x00C0;      // bits 7-6
// The word the radio starts with: tones on, level set 0, word mode 0.
constexpr u16 IND_INITIAL_WORD = IND_BIT_TONES_ON;

// Event lines of the indication services.
enum : s32 {
    IND_EVLOG_BAD_EVENT = 407,       // ind_handle_event: event number above 11 (event)
    IND_EVLOG_NO_TONE_RECORD = 937,  // levels re-applied to a code without a tone record (code)
    IND_EVLOG_LEVEL_RANGE = 957,     // a tone level above 20 (level, record)
    IND_EVLOG_STEP_SELECTOR = 958,   // a tone step's time selector above 11, taken as 11 (value, step)
};

// The full update's record.
struct IndStateRecord {
    u32 tones_on;
    u32 level_set;  // 0 or 1; other values end the update with 1 after the flags were applied
    u32 alt_tones_on;
    u32 word_mode;  // 0, 1 or 2
    u8 restricted;
    u8 quiet;
};

void ind_init(u16 initial_word);  // the start: the word, hold word 0, not blocked
u16 ind_get_word(void);
void ind_handle_event(u32 event);  // events 0..11
u32 ind_apply_state(const IndStateRecord &record);  // 0, or 1 for a level set above 1
void ind_set_hold_word(u16 value);
u16 ind_get_hold_word(void);
bool ind_quiet(void);
bool ind_restricted(void);
bool ind_tones_on(void);
u32 ind_level_set(void);
bool ind_mode4_enable(void);
u32 ind_mode4_level_set(void);
// 0 when not audible, else the value to sound with (1, or the tone record's enabled value).
u32 ind_is_audible(u32 type, u32 kind, u32 code);
bool ind_blocked(void);
void ind_clear_block(void);  // posted to the PERS task

// ---- the audible indication queue -------------------------------------------------------------

enum : u32 { IND_TYPE_TONE = 1, IND_TYPE_KIND = 2, IND_TYPE_FIXED = 3 };
constexpr u32 IND_QUEUE_SLOTS = 10;
constexpr MessageId IND_MSG_SERVICE = 0x2000;   // 8 bytes to the PERS task: service the queue
constexpr MessageId IND_MSG_PLAYBACK_END = 0x1CA2;
constexpr u32 IND_RESULT_RADIO_STATE = 8;       // 0x1CA2's result word of a radio-state completion

using IndDoneFn = void (*)(u32 code, u32 type, u16 user);

// A tone by code (type 1); code 0 calls done (0, 1, user) at once.
void p25app_query_with_callback(u32 code, IndDoneFn done, u16 user);
// The radio services' own completion of a query: 0x1CA2 {user, 8, type} to the PERS task.
void ind_radio_state_done(u32 code, u32 type, u16 user);
// Types 1..3 with a code not 0; code 0 calls done (0, type, user) at once.
void ind_request(u32 type, u32 kind, u32 code, IndDoneFn done, u16 user);
void ind_cancel(u32 type, u32 code);
void ind_stop_current(void);

// A request of the radio-state handling: action 0 requests, 1 cancels, 2 stops the sounding one.
struct IndRadioStateRequest {
    u32 type;
    u32 kind;
    u16 value;
    u16 second_value;
    u32 action;
    u16 user;  // passed back in the 0x1CA2 completion
};
void ind_radio_state_request(const IndRadioStateRequest &request);

void ind_service_queue(void);                             // message 0x2000
void ind_finish_and_service(const TaskMessage *message);  // message 0x1CA2, result word not 8

struct IndStartReport {
    u32 type;
    u32 code;  // type 1
    u16 user;  // type 2
    u32 kind;  // type 2
};
using IndStartObserver = void (*)(const IndStartReport &report);
void ind_set_start_observer(IndStartObserver observer);

// For good: once nothing sounds, done runs once and every later request is dropped.
void ind_suspend(void (*done)(void));
bool ind_suspended(void);

// Code 46's follow-up, set by the part of the system that owns it.
void ind_set_followup(void (*action)(void), bool timer_valid);

// For tests and the console.
bool ind_sounding(u32 *type, u32 *code);
u32 ind_queued(void);
void ind_reset_for_tests(void);
