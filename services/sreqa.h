// services/sreqa.h: the service-request adapters. UI requests handed to a service client of the
// radio services or to the acknowledged-request sender of the radio features, by a route or type
// in the request; the client's result goes back to the requesting node as UI message 0x1C17
// (result words a and b, and a code: 1 a service client handled it, 2 the acknowledged-request
// sender, 0 neither). An unknown route or type, or a value above 100, is answered (1, 5). Also
// the scan and member-list requests and the channel-entry name reports.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum SreqaEvlogLine : s32 {
    SREQA_EVLOG_SHORT = 2390,     // (message id, length): a request shorter than its fields
    SREQA_EVLOG_NO_ENTRY = 2391,  // (entry, 0): the entry is not in the configuration
    SREQA_EVLOG_NO_CONFIG = 2392, // (type, argument): a scan request with no configuration open
};

// PERS 0x283E, the status request (services/tmsg_scheme.h has its layout): route 1 the service
// clients' text request, route 2 the acknowledged-request sender's. The text is bounded by its
// 63-byte field and by the message.
void sreqa_on_data_request(const TaskMessage *message);
// PERS 0x1C16 with 1 in the u32 at 16 (big-endian): +8/+9 requester A, +10/+11 requester B, +12
// u16 argument, +14 option, +20 u32 type, +24 value, +25 option 2. Types 0 and 1 the service
// clients (kinds 22 and 21), 2 and 3 the acknowledged-request sender.
void sreqa_on_typed_request(const TaskMessage *message);
// The radio features' request client: type 1 the service clients (kind 29), 2 the acknowledged-
// request sender; the hook is called once by the next hooked report. 1 when handed on, 0 for an
// unknown type (the hook is left alone).
using SreqaHook = void (*)(void);
u32 sreqa_request_with_hook(u8 a, u8 b, u8 c, u8 d, u16 e, u32 f, u32 g, u32 type, SreqaHook hook);
// PERS 0x1CA9: +8/+9 the requester, +12 u16 argument, +16 u32 type: 0 stop the scan, 1 a scan
// selection, 2 select a scan list; other types are ignored. A selection or list asked while no
// configuration is open (programming, or none yet) is recorded and dropped: the scan lists live
// in the configuration.
void sreqa_on_scan_request(const TaskMessage *message);
// PERS 0x1D1A: +12 u16 first key, +14 u16 second key: answered with UI 0x1D1B (the member list
// with those keys, 0xFFFF none) to node and sub.
void sreqa_on_list_query(const TaskMessage *message, u8 node, u8 sub);

// The result callbacks handed to the clients: each sends 0x1C17 (a, b, code) to the record's
// requester from the PERS task (a deferred call); the hooked ones then call the one-shot hook.
struct SvccResult;
void sreqa_post_code1(const SvccResult *result);
void sreqa_post_code2(const SvccResult *result);
void sreqa_post_code1_b(const SvccResult *result);
void sreqa_post_code2_b(const SvccResult *result);
void sreqa_post_code1_hook(const SvccResult *result);
void sreqa_post_code2_hook(const SvccResult *result);

// For tests: no hook.
void sreqa_reset_for_tests(void);

// 0x2C00 (marked: entry in the low half of the u32 at 12, list byte at 16, mark flag at 17, entry
// byte at 18) and 0x2C03 (plain: entry u16 at 12, byte at 19); node and sub-address at 8 and 9.
// An entry of 0xFFFF sends nothing.
void sreqa_send_entry_names_marked(TaskMessage *message);
void sreqa_send_entry_names(TaskMessage *message);
