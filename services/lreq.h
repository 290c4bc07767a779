// services/lreq.h: local procedure requests and the small service-request clients.
//
// A request operation checks the channel, chooses the call's priority level and admission mode,
// builds a LocalProcedureRequest and hands it to the admission (slot 1). The requester hears the
// outcome once through its callback: (1, 2) the channel has no valid network, (1, 5) a check
// failed or no mode applies, (1, 9) the admission refused it, else the slot-1 machine's result.
// Its progress goes to the PERS task as message 0x2C06.
//
// The clients: service kind 32 (a short call-processing request of type 3), kind 43 (the call
// notice of a network offer, shown with UI message 0x1C20) and the network's inhibit command.
// The serial interface's requests (message 0x282E) become these operations.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/sproc.h"

struct LreqOutcome {
    u32 result;
    u32 code;
    u32 one;       // 1
    u32 context0;
    u32 context1;
    u32 value;
    u16 channel;
};
using LreqCallback = void (*)(const LreqOutcome *outcome);
using Kind32Callback = void (*)(u32 result, u32 code, u32 context, u32 value);

constexpr MessageId LREQ_MSG_PROGRESS = 0x2C06;  // 24 bytes (kind 0x7E), big-endian fields
constexpr u32 LREQ_PROGRESS_BYTES = 24;
constexpr u32 LREQ_UNINHIBIT_MS = 1000;

// Completes the request (code, mode, callbacks), tells the priority selector and asks the
// admission; done gets (1, 9) when the admission refuses. True when admitted.
bool sproc_request(u32 context0, u32 context1, u16 channel, const TxOpRequest *block, u32 code,
                   u32 mode, LreqProgress progress, LreqDone done, const TxOpClientOps *client,
                   void *user);

// The request family (request class, code): text 7/25, class 4 22, class 4b 29, class 3 21,
// class 9 23, class 10 24, class 6 with text 26, the caller's block 30, class 8 28. Each answers 1 when the request was taken (its
// callback follows, possibly at once); class 9 answers 0, without a callback, on a network of
// system kind 6.
u32 lreq_send_text(LreqCallback cb, u32 ctx0, u32 ctx1, u8 default_level, u32 kind, u16 channel,
                   const char *text);
u32 lreq_class4(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, u8 default_level, u32 kind);
u32 lreq_class4b(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, u8 default_level, u32 kind);
u32 lreq_class3(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, u8 default_level);
u32 lreq_class9(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value);
// Class 10 (code 24, admission mode 0, the fixed block: priority none, option 0x02): (1, 5) on a
// channel without the data capability (its capability record's first flag).
u32 lreq_class10(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value);
// Class 6 with a text (code 26, mode 4; the text is copied): (1, 5) when value is no single unit.
u32 lreq_class6_text(LreqCallback cb, u32 ctx0, u32 ctx1, u16 channel, u32 value, const char *text);
// The unit check: a single unit's id, 1 to 0xFFFFFC (above it the system's and all units' ids).
constexpr u32 LREQ_UNIT_MAX = 0xFFFFFC;
bool lreq_unit_accepted(u32 unit);
u32 lreq_block(LreqCallback cb, const TxOpRequest *block, u32 ctx0, u16 channel, u32 value);
u32 lreq_class8(u32 ctx0, u32 ctx1, u16 channel, LreqProgress progress, LreqDone done, void *user);

// Service kind 32: (1, 2) at once on a network whose system kind is not 1.
void svc_kind32_submit(Kind32Callback cb, u32 ctx, u32 value, u16 channel, u32 extra);
// Builds and posts the call notice of an offer (origin kinds 0, 3 and 4). An address with an
// alias (the alias records of database 1 whose key, 0x18F00, is the offer network's 0x11526,
// address 0x18F01, name index 0x18F02) shows the alias as its name.
constexpr u32 LREQ_ALIAS_RECORDS = 0x18F00;

void svc_call_notice_build(const NetOffer *offer);
// The call notice's deferred variant: posts to the PERS task the showing of the caller's display
// text (at most LREQ_DISPLAY_TEXT_MAX characters): UI message 0x1C1D (0) and then 0x1C1C, whose
// 140-byte record carries 1 and the text after it.
constexpr u32 LREQ_DISPLAY_TEXT_MAX = 32;
void svc_call_notice_post_deferred(const char *display_text, u32 length);
// The network's inhibit (subtype 3) or uninhibit (subtype 4) command of an offer.
void svc_inhibit_command(const NetOffer *offer);

// The serial interface's request, message 0x282E (200 bytes, host order): the requester's node
// and sub-address at 10 and 11, u32 sub-code at 12, u16 text length at 16, the text at 18 (at
// most 181 bytes with its terminator). Sub-codes: 0 a class-6 text request for the unit the
// text starts with, on the active selection; 1 the same through the radio features'
// acknowledged request sender; 6 a dash-separated text checked field by field; 8 the status
// client's text request (its first 5 characters). Outcomes and errors go to the serial
// interface as progress reports: event '7' done, '6' failed.
constexpr MessageId LREQ_MSG_SERIAL = 0x282E;
constexpr u32 LREQ_SERIAL_AT_TEXT = 18;
constexpr u32 LREQ_SERIAL_TEXT_MAX = 181;
constexpr u8 LREQ_SERIAL_DONE = '7';
constexpr u8 LREQ_SERIAL_FAILED = '6';
constexpr u32 LREQ_SERIAL_NONE = 0xFFFFFFFF;  // a progress report's absent value
enum : u32 {
    LREQ_EVLOG_SERIAL = 7163,  // a serial request not understood (message length, sub-code)
};
void lreq_on_serial_request(const TaskMessage *message);
// 1 once a status text request of the serial interface was posted.
u8 lreq_serial_active(void);

// For tests: the serial progress reports sent so far and the last one.
struct LreqSerialReport {
    u32 count;
    u8 event;
    u32 a;
    u32 b;
};
LreqSerialReport lreq_serial_last_report(void);
void lreq_serial_reset(void);
