// ui/engine/uimsg_send.h: the radio side's UI message senders and the UI call lock.
//
// Each sender builds one UI message on the caller's stack (head of uimsg_head.h) and posts a copy
// to the PERS task, which forwards it to the UI engine. "_to" senders address the given node and
// sub-address; the others the own node (board_local_platform) with sub-address 0. The source is
// always the own node with sub-address 0. Records passed by pointer are borrowed and copied as
// byte images; a null record gives zero bytes.
//
// The UI call lock lets one radio-side client at a time drive the UI's call display. Its fields
// are claimed, read and released under the scheduler lock, so the PERS and CP tasks may use it.
// A reported call-ending event releases it.
//
// Calls: any task (senders and lock); not from an interrupt handler or alarm function (a full
// mailbox may wait).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Ids of the senders here.
constexpr MessageId UIMSG_CALL_EVENT = 0x1C0F;
constexpr MessageId UIMSG_1C11 = 0x1C11;
constexpr MessageId UIMSG_1C12 = 0x1C12;
constexpr MessageId UIMSG_CALL_REQUEST = 0x1C13;
constexpr MessageId UIMSG_CALL_LOCK_STATE = 0x1C14;
constexpr MessageId UIMSG_1C17 = 0x1C17;
constexpr MessageId UIMSG_CHANNEL_DISPLAY = 0x1C18;
constexpr MessageId UIMSG_1C1C = 0x1C1C;
constexpr MessageId UIMSG_1C1D = 0x1C1D;
constexpr MessageId UIMSG_1C20 = 0x1C20;
constexpr MessageId UIMSG_1C21 = 0x1C21;
constexpr MessageId UIMSG_1C23 = 0x1C23;
constexpr MessageId UIMSG_1C25 = 0x1C25;
constexpr MessageId UIMSG_1C29 = 0x1C29;
constexpr MessageId UIMSG_1C2A = 0x1C2A;

// Byte sizes of the messages and of the records they carry.
constexpr u32 UIMSG_CALL_EVENT_BYTES = 32;
constexpr u32 UIMSG_CALL_REQUEST_BYTES = 892;
constexpr u32 UIMSG_CALL_REQUEST_RECORD_BYTES = 876;
constexpr u32 UIMSG_RECORD140_BYTES = 140;
constexpr u32 UIMSG_RECORD260_BYTES = 260;
constexpr u32 UIMSG_CHANNEL_DISPLAY_BYTES = 244;
constexpr u32 UIMSG_1C20_BYTES = 580;

// The call event record: the first word is its kind, the second its event code. It travels as
// three big-endian words.
struct UiCallEvent {
    u32 kind;
    u32 code;
    u32 value;
};

// ---------------------------------------------------------------------------------------------
// Senders.

// 0x1C0F (32 bytes): the record at 12, value at 24, flag at 28.
void uimsg_send_call_event_to(const UiCallEvent *record, u8 node, u8 sub, u8 flag, u32 value);
void uimsg_send_call_event(const UiCallEvent *record, u8 flag, u32 value);
// Sends like uimsg_send_call_event_to, then releases the UI call lock when the record reports a
// call end (kind 1 or 7 with an event code of the call-end set: 1, 3-5, 9, 10, 12-14, 19-31).
void uimsg_report_call_event_to(const UiCallEvent *record, u8 node, u8 sub, u8 flag, u32 value);
void uimsg_report_call_event(const UiCallEvent *record, u8 flag, u32 value);

// 0x1C11 (24 bytes): a at 12, b at 16, c at 20, d at 22.
void uimsg_send_1c11_to(u8 node, u8 sub, u32 a, u32 b, u16 c, u16 d);
// 0x1C12 (28 bytes): 2 at 12, v at 16, 4 at 20, 3 at 24.
void uimsg_send_1c12_to(u8 node, u8 sub, u16 v);
// 0x1C13 (892 bytes): the 876-byte call request at 12, byte 1 at 888.
void uimsg_send_call_request_to(const u8 *request, u8 node, u8 sub);
void uimsg_send_call_request(const u8 *request);
// 0x1C14 (16 bytes): v at 12.
void uimsg_send_1c14_to(u8 node, u8 sub, u8 v);
// 0x1C17 (24 bytes): a, b, c at 12, 16, 20.
void uimsg_send_1c17_to(u8 node, u8 sub, u32 a, u32 b, u32 c);

// 0x1C18 (244 bytes), the channel display, to the own node. record6: a 140-byte record (null:
// zeros). text12: at most 3 bytes of whole UTF-8 characters; text13: at most 31 (null: empty).
void uimsg_send_channel_display(u32 a0, u32 a1, u32 a2, u16 a3, u32 a4, u32 a5, const u8 *record6,
                                u8 a7, u8 a8, u32 a9, u32 a10, u32 a11, const char *text12,
                                const char *text13, u8 a14, u8 a15, u8 a16, u16 a17, u8 a18,
                                u32 a19);

// 0x1C1C (152 bytes): the 140-byte record at 12.
void uimsg_send_1c1c_to(u8 node, u8 sub, const u8 *record);
// 0x1C1D (16 bytes): v at 12, 0 at 13.
void uimsg_send_1c1d_to(u8 v, u8 node, u8 sub);
// 0x1C20 (580 bytes) to node a8, sub-address a9: a0 at 16, r3 (140 bytes) at 20, r4 (260) at
// 160, r5 (140) at 420, a1 at 560, a2 at 561, a6 at 564, a7 at 568, a10 at 572, a11 at 576.
void uimsg_send_1c20_to(u32 a0, u8 a1, u8 a2, const u8 *r3, const u8 *r4, const u8 *r5, u32 a6,
                        u8 a7, u8 a8, u8 a9, u32 a10, u16 a11);
// 0x1C21 (156 bytes): a at 12, b at 13, the 140-byte record at 16.
void uimsg_send_1c21(const u8 *record, u8 a, u8 b);
// 0x1C23 (12 bytes): the head only.
void uimsg_send_1c23_to(u8 node, u8 sub);
// 0x1C25 (16 bytes): own node with sub-address 2 as destination and source; v at 12.
void uimsg_send_1c25(u8 v);
// 0x1C29 (36 bytes): a2 at 12, a3 at 15, a4 at 16, a5 at 20, a6 at 21, a7 at 22, a8 at 24, a9 at
// 25, a10 at 28, a11 at 32.
void uimsg_send_1c29_to(u8 node, u8 sub, u16 a2, u8 a3, u32 a4, u8 a5, u8 a6, u16 a7, u8 a8,
                        u8 a9, u32 a10, u8 a11);
// 0x1C2A (12 bytes): the head only, own node.
void uimsg_send_1c2a(void);

// Configuration codes 1, 2, 3, 4 give 2, 3, 4, 6; any other gives 1.
u8 uimsg_map_config_code(u16 code);

// ---------------------------------------------------------------------------------------------
// Client hooks: three optional functions of one pointer, registered as a whole (kept).
using UiClientHook = u8 (*)(void *arg);
struct UiClientHooks {
    UiClientHook hook[3];
};
void uimsg_set_client_hooks(const UiClientHooks *hooks);
// which 0 or 2: calls that hook with arg and answers 1, 0 when none is set. which 1: when hook 1
// is set, reads uimsg_call_lock_held first, calls the hook and answers what it read; else 0.
// Any other which: 0.
u8 uimsg_invoke_client_hook(void *arg, u32 which);

// ---------------------------------------------------------------------------------------------
// The UI call lock.
constexpr u32 UIMSG_CALL_LOCK_NO_OWNER = 99;
using UiCallLockReleaseHook = void (*)(u8 node);

u8 uimsg_call_lock_held(void);                        // 1 while somebody holds it
u8 uimsg_call_lock_is_owner(u32 id, u8 *reason);      // *reason := 0; 1 when id holds it
// *reason := 0; 1 when id holds it already or it was free and id now holds it; 0 when another
// id holds it (nothing changes).
u8 uimsg_call_lock_claim(u32 id, u8 *reason);
// Called once at the next release with its node, then forgotten.
void uimsg_set_release_hook(UiCallLockReleaseHook hook);
// Frees the lock, runs the release hook, sends 0x1C14 (byte 0) to (node, sub) and tells the
// service-request manager that the active request ended with event 14. flag must be 0 (a
// non-zero flag is a programming error: fatal).
void uimsg_call_lock_release(u8 node, u8 sub, u8 flag);

// What the release tells the service-request manager (event 14); system/ registers it, since
// the engine does not reach the radio services. None: nobody is told.
using UiCallLockEndFn = u8 (*)(u32 event);
void uimsg_set_call_end_handler(UiCallLockEndFn handler);

// The UI call-event sink: three callbacks the radio services install (each null when unused).
using UiCallSinkFn = void (*)(const u8 *record);
struct UiCallSink {
    UiCallSinkFn fn[3];
};
void uimsg_set_call_sink(const UiCallSink *ops);  // null: the three are cleared
UiCallSink uimsg_call_sink(void);

// For tests: the lock back to its start state (free, owner 99, no release hook).
void uimsg_call_lock_reset(void);

// 0x1C15 (20 bytes), a call action: the action at 12, u16 0 at 16, the call reference at 18.
void uimsg_send_call_action(u32 action, u8 reference);
// 0x1C5B (24 bytes): a0 at 12, a1 at 16, a2 at 20.
void uimsg_send_1c5b(u32 a0, u32 a1, u8 a2);
// 0x1C04 (16 bytes), the activity notice: the value at 12. The radio side restarts its inactivity
// timer on every notice.
void uimsg_send_activity_notice(u32 value);

// The requests of the screens and the engine to the radio side (to the PERS task). Head forms:
// L own node and sub-address 0 both ways; S own node and own sub-address both ways; D the given
// node with sub-address 0, from the own node and sub-address.
void uimsg_send_1ca9(u8 node, u16 a1, u32 a2);  // 20, D: u16 a1 at 12, a2 at 16
void uimsg_send_1c16(u32 a0, u16 a1, u8 a2, u32 a3, u8 a4, u8 a5);  // 28, L
// on: uimsg_send_1c16(1, a0, a2, a3, a4, 0), else (2, a0, a2, 4, a4, 0xFF); then one refresh.
void uimsg_send_1c16_pair(u16 a0, u8 on, u8 a2, u32 a3, u8 a4);
void uimsg_send_1c24(u16 a0, u8 a1);                             // 16, S
void uimsg_send_1c27(u16 a0, u32 a1, u32 a2, u16 a3, u32 a4, u8 a5);  // 32, S
void uimsg_send_1c19(u32 a0, u32 a1, u16 a2);                    // 24, L
void uimsg_send_1c7e_to(u8 node, u16 a1, u16 a2, u32 a3);        // 20, D
void uimsg_send_1d41(u32 a0);                                    // 20, S
void uimsg_send_1ce7(u32 a0, u32 a1);
// 0x1D4A: the edited menu text (at most 32 bytes, cut on a whole UTF-8 sequence) with its flag.
void uimsg_send_1d4a(const char *text, u8 flag);                            // 20, S
void uimsg_send_1c43(u16 a0, u8 a1, u8 a2, u32 a3, u32 a4);      // 28, S
void uimsg_send_1c88(u32 a0);                                    // 16, L
void uimsg_send_1c59(u32 a0);                                    // 16, S
void uimsg_send_1d60(u8 a0);                                     // 24, L
void uimsg_send_1c78(u16 a0, u8 a1, u32 a2);                     // 24, L
void uimsg_send_1d21(u32 a0);                                    // 20, L
// 28, L; a request equal to the last one sent (words 12 and 20, bytes 16, 24 and 25) is dropped.
void uimsg_send_1c71(u32 a0, u32 a1, u8 a2, u8 a3);
void uimsg_send_1c71_reset(void);                                // engine start: nothing sent yet
void uimsg_send_1c73(u32 a0, u8 a1);                             // 20, L
void uimsg_send_1c66(u8 a0);                                     // 16, L
void uimsg_send_1c67(u32 a0);                                    // 16, L
void uimsg_send_1cd1(u32 a0, u16 a1);                            // 20, S
// Bytes 231 and 232 of the channel display message: 0 both.
u8 ui_query_stub_a(void);
u8 ui_query_stub_b(void);
// The UI refresh flag, 1 at start: a change posts 0x805A (one byte 0) to the engine's task.
u8 ui_refresh_flag(void);
void ui_set_refresh_flag(u8 value);

// The power requests to the PERS task, 16 bytes with the u32 value at 12: 0x1C66 asks the radio
// to power down (value 1 from the panel's power key), 0x1C67 reports the panel's shutdown.
constexpr MessageId UIMSG_POWERDOWN_REQUEST = 0x1C66;
constexpr MessageId UIMSG_POWERSTATE = 0x1C67;
constexpr u32 UIMSG_POWER_BYTES = 16;
void uimsg_send_powerdown_request(u32 value);
void uimsg_send_powerstate(u32 value);
