// location/locrep.h: the compact location report and the report jobs that send it.
//
// The report PDU is BCD-coded: header byte, unit number, UTC time, latitude, longitude, day of the
// month and speed, optionally altitude and HDOP. Three layouts, chosen by the length asked for:
// 17 bytes (header 0x80, 4-digit unit), 19 bytes (header 0x90, 8-digit unit) and 21 bytes (the
// 17-byte layout plus altitude and HDOP). Without a position the PDU ends after the unit (3 or 5
// bytes). The header ORs in 0x04 while an emergency is active, 0x08 while a repeated-report
// sequence runs, and the fix code: 0x01 stale, 0x02 receiver error or undetermined, 0x03 no fix.
// Example: 12:34:56 UTC, 48°07.0380' N, 11°31.5210' E, day 9, 12.5 kn, unit 2718 gives
// 80 27 18 92 B4 D6 84 88 70 38 A1 1B 15 21 89 01 25.
//
// A report job (locrep_request_report) takes one of three job slots, asks the fix processing for
// the current fix (0x2405), builds the report behind an 8-byte report header and submits it as a
// service request; the request's client transmits it and reports the outcome as job events
// (0x1420): 0 transmitted, 1 failed, 2 delivered, 3 cancelled. The completion callback gets 1 for
// success, 0 for failure. With all three slots busy, a fourth slot refuses the job at once
// (0x1421). A received location request is answered by such a job after a configured delay.
//
// Calls: the PERS task (task 11) only; every entry point is called there or posts to it.
#pragma once
#include <cstddef>

#include "location/gps_fix.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u16 LOCREP_PDU_SHORT = 17;
constexpr u16 LOCREP_PDU_LONG_UNIT = 19;   // 8-digit unit
constexpr u16 LOCREP_PDU_WITH_ALTITUDE = 21;
constexpr u16 LOCREP_PDU_MAX = 21;
constexpr u32 LOCREP_HEADER_CHARS = 8;
constexpr u32 LOCREP_SENTENCE_CHARS = 128;  // a forwarded sentence with its NUL
// The largest record a submission carries: the header and a report PDU or a sentence.
constexpr u32 LOCREP_SUBMIT_MAX = LOCREP_HEADER_CHARS + LOCREP_SENTENCE_CHARS;
// The job handle of the sentence reports' data request (beyond the job slots): its events go to
// the sentence state machine.
constexpr u16 LOCREP_SENTENCE_SLOT = 0xFE;
constexpr u16 LOCREP_NO_CHANNEL = 0xFFFF;
constexpr u32 LOCREP_JOB_SLOTS = 4;        // 0-2 take jobs; 3 refuses one when they are busy

// Job slot states.
enum : u32 {
    LOCREP_FREE = 0,
    LOCREP_WAIT_FIX = 1,
    LOCREP_SUBMITTED = 2,
    LOCREP_TRANSMITTED = 3,
    LOCREP_FAILED = 4,
    LOCREP_SUCCEEDED = 5,
};
// Job events (0x1420).
enum : u32 {
    LOCREP_EV_TRANSMITTED = 0,
    LOCREP_EV_FAILED = 1,
    LOCREP_EV_DELIVERED = 2,
    LOCREP_EV_CANCELLED = 3,
};
// Service-request events that end the active request.
constexpr u32 LOCREP_SREQ_EVENT_FAILED = 8;
constexpr u32 LOCREP_SREQ_EVENT_DONE = 9;

// PERS messages.
enum : MessageId {
    LOCREP_MSG_JOB_EVENT = 0x1420,    // 16 bytes: u16 slot at 8, u32 event at 12
    LOCREP_MSG_JOB_REFUSED = 0x1421,  // 12 bytes: u16 slot at 8
    LOCREP_MSG_ANSWER = 0x1422,       // the answer timer of a received request
    LOCREP_MSG_SENTENCE = 0x1423,     // 24 bytes: data at 8, u16 length at 22
    LOCREP_MSG_SENTENCE_DELAY = 0x1424,    // the sentence report's answer delay passed
    LOCREP_MSG_SENTENCE_TIMEOUT = 0x1425,  // the sentence report's timeout
    LOCREP_MSG_SENTENCE_KEPT = 0x1426,     // the forwarded sentence is kept
    LOCREP_MSG_CANCEL_SEEN = 0x2C54,  // to PERS: a received report request was cancelled
};
struct LocrepJobEventMsg {
    TaskMessage head;
    u16 slot;     // 8
    u16 pad10;
    u32 event;    // 12
};
static_assert(sizeof(LocrepJobEventMsg) == 16 && offsetof(LocrepJobEventMsg, event) == 12);
struct LocrepJobRefusedMsg {
    TaskMessage head;
    u16 slot;     // 8
    u16 pad10;
};
static_assert(sizeof(LocrepJobRefusedMsg) == 12);
struct LocrepSentenceMsg {
    TaskMessage head;
    u8 data[14];  // 8
    u16 length;   // 22
};
static_assert(sizeof(LocrepSentenceMsg) == 24 && offsetof(LocrepSentenceMsg, length) == 22);

// The report request record (one, shared by the jobs).
struct LocrepRequest {
    u16 channel;          // LOCREP_NO_CHANNEL: none
    u32 timing;           // configuration 0x1450B x 5; 500 by default
    u8 status[2];         // set by a received request: [0] bit 7 cancel seen, [1] request seen
    u16 length;           // header and PDU
    u8 *data;             // valid during the submission only
    const char *header;
    u32 one;              // 1
    u32 kind;             // job kind
};

// The job's handle on its result events: the submitter keeps it and reports through
// locrep_job_result (from any task: it posts 0x1420 to the PERS task).
struct LocrepJobHandle {
    u16 slot;
};
void locrep_job_result(LocrepJobHandle handle, u32 event);

using LocrepCompletionFn = void (*)(u32 success);
using LocrepBuilderFn = void (*)(const GpsFix *fix, LocrepJobHandle handle, u32 kind,
                                 u8 long_form, u8 custom_flag, const char *header);

// What the jobs ask of their neighbours (wired at start; unset, an operation answers no: no
// emergency, no repetition, no feature channel, and a submission fails the job).
struct LocrepEnvironment {
    u8 (*emergency_active)(void);
    u8 (*repetition_running)(void);
    u16 (*feature_report_channel)(u32 kind);  // LOCREP_NO_CHANNEL: none
    // Submits the record as a service request of service_kind; the data is copied. 1 when the
    // manager took it (its outcome comes through the handle), 0 when refused at once.
    u8 (*submit)(const LocrepRequest *request, u32 service_kind, LocrepJobHandle handle);
    u8 (*end_active_on_event)(u32 event);
};
void locrep_set_environment(const LocrepEnvironment &environment);

// Jobs.
u8 locrep_request_report(LocrepCompletionFn done, u32 kind, u8 long_form, u8 custom_flag,
                         const char *header);
u8 locrep_start_job(LocrepCompletionFn done, LocrepBuilderFn builder, u32 kind, u8 long_form,
                    u8 custom_flag, const char *header);
void locrep_build_air_report(const GpsFix *fix, LocrepJobHandle handle, u32 kind, u8 long_form,
                             u8 custom_flag, const char *header);
// The PERS task's messages 0x1420 to 0x1426.
void locrep_handle_message(const TaskMessage *message);
// Submits a record that is not a report job's (the sentence reports' data request) through the
// report jobs' own road; its events come back through handle. 1 when taken.
u8 locrep_submit_record(const LocrepRequest *request, LocrepJobHandle handle);
// Service kinds of job kinds 1..5 (7, 5, 8, 9, 6), else 4.
u32 locrep_service_kind(u32 job_kind);

// The PDU.
// Lays the report out for a known unit number (flags: the header's 0x04 and 0x08 bits); answers
// the length: the one asked for (17, 19 or 21), or 3 or 5 without a position.
u16 locrep_encode_pdu(const GpsFix *fix, u8 *out, u16 length, u32 unit, u8 flags);
void locrep_build_report_pdu(const GpsFix *fix, u8 *out, u16 *length, u16 channel);
void locrep_build_report_pdu_long(const GpsFix *fix, u8 *out, u16 *length, u16 channel);
const GpsFix &locrep_last_fix(void);  // the builder's copy of the last fix
// The unit number of a report channel (0 when none or unreadable).
u32 locrep_unit_number(u16 channel);

// The report channel of a channel-list entry (field 0x1052E: 1 the active selection, 2 field
// 0x1052F, 0 none). 1 on success.
u8 locrep_report_channel_select(u16 entry, u16 *out_channel);

// A received location request (kind 2 sub-kind 6: a sentence request of up to 14 bytes).
u8 locrep_on_request_pdu(const u8 *data, u16 length, u32 kind, u32 sub_kind);

// The data characters of a location frame the text-message service received from the air (the
// frame text after its length prefix), offered with the frame's class and type: a class 2, type 6
// frame is a sentence request (0x1423 when it holds at most 14 characters); otherwise the first
// character is the request's flag byte (bit 7: a cancelled request, 0x2C54) and a request, with
// its optional 8-character report header, starts a report job. Nonzero: the frame was taken and
// the caller empties its frame buffer. Any length is safe: past 0xFFFF it counts as 0xFFFF, and
// a null text as empty.
u32 loc_take_location_frame(const char *text, u32 length, u32 cls, u32 type);

// Start-up (PERS task's start).
void locrep_jobs_init(void);

// Accessors.
const char *locrep_report_header(void);
u16 locrep_report_channel(u8 *none);
u16 locrep_timing(void);
u32 locrep_answer_delay(void);
u32 locrep_sentence_timeout(void);
u8 locrep_no_job_kind(void);
u8 locrep_service_enabled(void);
// A command of the serial command interface (operation 0 to 4, mode, number), carried out by the
// report service in the PERS task.
void locrep_post_report_call(u32 operation, u32 mode, u32 number);
u8 locrep_sentence_option(void);
u8 locrep_option_14516(void);
u8 locrep_option_enabled(void);

// Configuration fields (database 1).
constexpr u32 LOCREP_FIELD_CHANNEL = 0x14502;
constexpr u32 LOCREP_FIELD_TIMING = 0x1450B;
constexpr u32 LOCREP_FIELD_HEADER = 0x1450D;
constexpr u32 LOCREP_FIELD_SERVICE = 0x14511;
constexpr u32 LOCREP_FIELD_MODE = 0x14512;
constexpr u32 LOCREP_FIELD_ANSWER_DELAY = 0x14513;
constexpr u32 LOCREP_FIELD_14516 = 0x14516;
constexpr u32 LOCREP_FIELD_SENTENCE = 0x14517;
constexpr u32 LOCREP_FIELD_OPTION = 0x1093E;
constexpr u32 LOCREP_FIELD_SELECT = 0x1052E;
constexpr u32 LOCREP_FIELD_SELECT_CHANNEL = 0x1052F;

struct LocrepSlotView {
    u32 state;
    u32 kind;
    u8 long_form;
};
LocrepSlotView locrep_slot_view(u32 slot);

enum : s32 {
    LOCREP_EVLOG_NO_HEADER = 453,   // no report header configured (0, 0)
    LOCREP_EVLOG_FIX_TAG = 454,     // a fix answer for a slot that is not waiting (slot, state)
};

// For tests: every slot free, the request record at its defaults, the environment unset.
void locrep_reset_for_tests(void);
