// features/feat_tgtsess.h: requests to an addressed target that the radio services hand to the
// radio features (set up with confirmation, set up directly, or release, optionally with a
// text). Each runs as a service request of kind 33 or 34 and is sent through the radio
// services' message transport (subtypes 0 and 2) or as a CP operation request (subtype 1). Up to
// four requests are in progress and up to four target keys are active; while any key is active
// the UI shows it (0x1C4B) and the receive mode is held.
//
// Requests are named outside this module by a registry id, never by address: the transport's
// results, the hold timer's message 0x142A and the service client record carry the id, and an
// id that names no active request (a late or stale message) is dropped and recorded.
//
// The radio services are reached through TgtsessOps, wired at start by system/ (a missing entry
// answers 0 or does nothing).
//
// Calls: the PERS task, except feat_tgtsess_post_sent and feat_tgtsess_post_result (any task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The result of a request: its class and code, the requester, and the requester's d (low byte)
// and val passed back.
struct TgtsessResult {
    u32 cls;
    u32 code;
    u32 node;
    u32 sub;
    u8 d;
    u8 val;
};
using TgtsessCallback = void (*)(const TgtsessResult &result);
// An optional owner of a request: told when it was sent and when it ended.
struct TgtsessOwner {
    void (*sent)(void);
    void (*end)(u32 value);
};

constexpr u32 FEAT_TGTSESS_REQUESTS = 4;
constexpr u32 FEAT_TGTSESS_KEYS = 4;
constexpr u32 FEAT_TGTSESS_HOLD_MS = 30000;
constexpr u32 FEAT_TGTSESS_TEXT_KEY = 221;
constexpr u32 FEAT_TGTSESS_KIND = 33;
constexpr u32 FEAT_TGTSESS_KIND_PROFILE = 34;  // the selection's network has profile flag 6
enum : u32 {
    TGTSESS_IDLE = 0,
    TGTSESS_RELEASE_SENT = 1,
    TGTSESS_SETUP_SENT = 2,
    TGTSESS_HELD = 3,
    TGTSESS_DIRECT_SENT = 4,
};
enum : u32 { TGTSESS_SETUP = 0, TGTSESS_DIRECT = 1, TGTSESS_RELEASE = 2 };
enum : u32 { TGTSESS_SUB_TEXT = 0, TGTSESS_SUB_CP = 1, TGTSESS_SUB_LISTED = 2 };
enum : MessageId {
    FEAT_TGTSESS_MSG_SENT = 0x2C06,          // 24 bytes
    FEAT_TGTSESS_MSG_HOLD_EXPIRED = 0x142A,  // 12 bytes: u32 request id at 8
    FEAT_TGTSESS_MSG_UI_REQUEST = 0x1C4D,    // 24 bytes, below
};
enum : u32 {
    FEAT_TGTSESS_UI_SELECTION = 12,  // u16
    FEAT_TGTSESS_UI_TYPE = 16,       // u32: 1 set up, 2 release
    FEAT_TGTSESS_UI_KEY = 20,        // u32
};
// Service events the requests end the active service request with.
enum : u32 { TGTSESS_EVENT_FAILED = 20, TGTSESS_EVENT_CP_END = 21, TGTSESS_EVENT_DONE = 28 };
enum : s32 {
    FEAT_TGTSESS_EVLOG_STALE = 4820,   // a message for a request no longer active (id, what)
    FEAT_TGTSESS_EVLOG_STATE = 4821,   // a result in a state that does not take it (state, value)
    FEAT_TGTSESS_EVLOG_CLIENT = 4822,  // a service client record without its request
    FEAT_TGTSESS_EVLOG_UI_TYPE = 4823, // 0x1C4D with a type other than 1 or 2 (type)
};

struct TgtsessOps {
    u8 (*member_in_any_list)(u16 selection, u32 key);
    u8 (*member_in_list)(u16 selection, u32 key, u32 list);
    u8 (*selection_network)(u16 selection, u16 *network);  // 1 when it has one
    u8 (*network_profile_flag)(u16 network, u32 flag);    // flags 3 and 6
    void (*transport_prepare)(void);
    // Sends a request of type for the target key; the transport answers through
    // feat_tgtsess_post_sent and feat_tgtsess_post_result with the id. 0: not sent.
    u8 (*transport_send)(u32 type, u32 key, u32 subtype, const char *text, u32 id);
    // Submits the service request; the client record (heap, taken) goes to the feat_tgtsess_svc_*
    // hooks. 0: refused.
    u8 (*submit_service)(u16 selection, u32 kind, u32 node, u32 sub, void *client);
    void (*end_active_service)(u32 event);
    // The CP operation request 0x180B of subtype 1 (flags byte bit 5: the held request of user
    // functions 2 and 3 runs for the selection).
    void (*cp_request)(u16 selection, u8 flags, u32 id);
    void (*ptt_block)(u8 on);
    u8 (*fn_request_active_for)(u16 selection);
    void (*cp_accepted_hook)(void);
    u32 (*active_kind)(void);       // the active service request's kind, 0 none
    void *(*active_client)(void);   // its client record
};
void feat_tgtsess_set_ops(const TgtsessOps *ops);  // kept

void feat_tgtsess_init(void);
// The entry of the radio services; answers 1 when the request was taken (its result follows
// through callback), 0 when the callback already has its result.
u32 feat_tgtsess_submit(TgtsessCallback callback, const TgtsessOwner *owner, u8 node, u8 sub,
                        u16 selection, u16 d, u32 key, u32 value, u32 type, u32 subtype,
                        const char *text, u8 val);
// Without owner and text (transport after a list check).
u32 feat_tgtsess_submit_plain(TgtsessCallback callback, u8 node, u8 sub, u16 selection, u16 d,
                              u32 key, u32 value, u32 type, u8 val);
// With a text (key 221, value 16, val 1).
u32 feat_tgtsess_submit_text(TgtsessCallback callback, u8 node, u8 sub, u16 selection, u16 d,
                             u32 type, const char *text);

// The service request's hooks (client: the record handed to submit_service).
void feat_tgtsess_svc_start(void *client, u32 zero);
void feat_tgtsess_svc_complete(u32 word1, u32 word2, void *client, u32 result);
u32 feat_tgtsess_svc_event_filter(u32 event, void *client);
u32 feat_tgtsess_svc_abort_query(u32 reason, u32 competing_kind, void *client);
u32 feat_tgtsess_svc_release(void *client);

// The transport's callbacks, posted to the PERS task.
void feat_tgtsess_post_sent(u32 id);
void feat_tgtsess_post_result(u32 id, u32 value);
// The CP operation's callbacks of subtype 1.
void feat_tgtsess_cp_accepted(u32 id);
void feat_tgtsess_cp_ended(u32 id);
void feat_tgtsess_cp_refused(u32 id);
void feat_tgtsess_cp_released(u32 id);

// PERS messages.
void feat_tgtsess_hold_timeout(const TaskMessage *message);  // 0x142A
void feat_tgtsess_reset_release(void);                       // 0x1400
void feat_tgtsess_release_first(u8 val);                     // 0x1C44 (1)
// 0x1C4D from the UI: type 1 set up, 2 release, for the selection and key it names, from this
// unit's node; another type is recorded and dropped.
void feat_tgtsess_ui_request(const TaskMessage *message);
void feat_tgtsess_ui_setup(const TaskMessage *message);
void feat_tgtsess_ui_release(const TaskMessage *message);
u32 feat_tgtsess_cancel_all(void);                           // 0x2830; 1 when there were any
void feat_tgtsess_reset(void);

// Queries.
u8 feat_appc_any_active(void);  // a key is active
u32 feat_tgtsess_key_first(void);
u8 feat_tgtsess_rx_allowed(void);

// For tests.
struct TgtsessView {
    u32 id;
    u32 state;
    u32 type;
    u8 cancel_requested;
    u32 key;
};
u32 feat_tgtsess_active_for_tests(TgtsessView *out, u32 max);  // head first
u32 feat_tgtsess_key_count_for_tests(void);
void feat_tgtsess_test_reset(void);
