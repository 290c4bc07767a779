// features/feat_tprof.h: the timer-profile feature as the PERS task drives it: message 0x1D8F
// switches the feature or asks for a report; a delayed report follows one second after the last
// delayed request, through a deferred call to the PERS task.
//
// TprofRequest, message 0x1D8F as the PERS task receives it (at least 40 bytes, host order):
//   u8 at 8 node code of the sender; u32 at 12 mode (0 on, 1 off, 2 report); u32 at 16 report
//   kind for mode 2 (0 delayed, 1 immediate, 2 status message); u32 at 20 and 24 the report
//   words; u32 at 28 status word; u16 at 32 value while active; u16 at 34 value otherwise;
//   u16 at 36 status key. A delayed report keeps the first 40 bytes.
//
// Calls: feat_tprof_handle_request and feat_tprof_delayed_report in the PERS task only (the
// saved report and the delay timer have no lock); feat_tprof_delay_expired in the timer's expiry.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId FEAT_TPROF_MSG_REQUEST = 0x1D8F;
constexpr MessageId FEAT_TPROF_MSG_REPORT = 0x2829;  // 32 bytes, to the PERS task
constexpr MessageId FEAT_TPROF_MSG_STATUS = 0x1435;  // 32 bytes, to the PERS task
constexpr u32 FEAT_TPROF_REQUEST_BYTES = 40;
constexpr u32 FEAT_TPROF_REPORT_BYTES = 32;
constexpr u32 FEAT_TPROF_STATUS_BYTES = 32;
constexpr u32 FEAT_TPROF_DELAY_MS = 1000;
constexpr u32 FEAT_TPROF_SOURCE_PERS = 6;  // switch requests of message 0x1D8F

// Byte offsets of a TprofRequest.
enum : u32 {
    TPROF_AT_NODE = 8,
    TPROF_AT_MODE = 12,
    TPROF_AT_KIND = 16,
    TPROF_AT_WORD_A = 20,
    TPROF_AT_WORD_B = 24,
    TPROF_AT_STATUS_WORD = 28,
    TPROF_AT_VALUE_ACTIVE = 32,
    TPROF_AT_VALUE_IDLE = 34,
    TPROF_AT_STATUS_KEY = 36,
};
enum : u32 { TPROF_MODE_ON = 0, TPROF_MODE_OFF = 1, TPROF_MODE_REPORT = 2 };
enum : u32 { TPROF_KIND_DELAYED = 0, TPROF_KIND_IMMEDIATE = 1, TPROF_KIND_STATUS = 2 };

// Message 0x1D8F (borrowed for the call; length at least 40). Modes other than 0 to 2 and report
// kinds other than 0 to 2 change nothing.
void feat_tprof_handle_request(const TaskMessage *message);
// The deferred call that the delay timer's expiry posts to the PERS task (payload unused).
void feat_tprof_delayed_report(void *payload);

// The alert timer's operations the requests use (features/feat_tprof_feature.h has the rest).
// Switches the feature on (1) or off (0) for a source; answers 3 (refused by the configuration),
// 4 (no service) or the state asked for.
u32 feat_tprof_request(u32 on, u32 source);
// 1 while the feature is on.
u32 feat_tprof_active(void);
// Sends report 0x2829 to the PERS task built from a TprofRequest (borrowed) of mode 2, kind 0 or
// 1; any other record is fatal (0, 0).
void feat_tprof_start_report(const u8 *request);
// The delay timer's function: posts feat_tprof_delayed_report to the PERS task.
void feat_tprof_delay_expired(void);
