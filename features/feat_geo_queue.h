// features/feat_geo_queue.h: the geofence's action queue: actions that need the radio (talk
// targets, automatic requests, the remembered zones' entries) wait in it and run one at a time
// from its head, each with the position where it arose; actions that need nothing (output lines,
// notices, indications) run at once. The chosen talk target is handed to the radio services
// through the target callback.
//
// Calls: the PERS task only.
#pragma once
#include "features/feat_geo_eval.h"
#include "features/feat_geo_tables.h"
#include "platform/types.h"
#include "runtime/message.h"

// Kinds of the remembered zones' entries.
constexpr u32 GEO_KIND_LEAVE = 17;
constexpr u32 GEO_KIND_ENTER = 18;

constexpr u32 GEO_QUEUE_MAX = 30;
constexpr u32 GEO_TARGET_HOLD_MS = 700;
constexpr u32 GEO_TARGET_TIMER_MS = 710;
constexpr u32 GEO_TARGET_IDS_MAX = 20;

constexpr MessageId GEO_MSG_NOTICE_1C5E = 0x1C5E;  // 20 bytes: u8 on at 12, u32 2 at 16
constexpr MessageId GEO_MSG_NOTICE_1D65 = 0x1D65;  // 16 bytes: u32 value at 12

struct GeoQueueEntry {
    u32 kind;
    u16 index;
    u16 zone;
    GeoPosRecord longitude;
    GeoPosRecord latitude;
    u64 start_ms;
    u32 hold_ms;
    u8 started;
    u8 sequence;
    u8 pad[2];
};
static_assert(sizeof(GeoQueueEntry) == 48);

struct GeoTargetRecord {
    GeoPosRecord longitude;
    GeoPosRecord latitude;
    u32 kind;  // 0 none, 1 to 5
    u8 count;
    u8 pad;
    u16 ids[GEO_TARGET_IDS_MAX];
    u16 zone;
};
static_assert(sizeof(GeoTargetRecord) == 72);

// What the radio services are handed: kind code (target kind - 1; 5 none), target mode, ids.
struct GeoSelectionRecord {
    u32 kind_code;
    u8 target_mode;
    u8 count;
    u16 ids[GEO_TARGET_IDS_MAX];
    u8 pad[2];
};
static_assert(sizeof(GeoSelectionRecord) == 48);

using GeoTargetFn = void (*)(const GeoSelectionRecord *selection);
using GeoOutputFn = void (*)(u32 line_code, u8 on);
using GeoQueueEndFn = void (*)(void);

void geo_queue_init(void);
void geo_queue_free(void);
// Adds an entry (a target or other non-request action equal to the last entry is not added
// again); a full queue's last entry is replaced, with an event.
void geo_queue_add(const GeoAction *action, u32 hold_ms, const GeoPosRecord *longitude,
                   const GeoPosRecord *latitude);
// The entry at index; beyond the end an empty entry of zone 0xFFFF.
const GeoQueueEntry *geo_queue_get(u32 index);
void geo_queue_remove(u32 from, u32 to);  // entries from..to inclusive
u8 geo_queue_is_empty(void);
u32 geo_queue_count(void);
void geo_queue_set_end_hook(GeoQueueEndFn fn);
void geo_queue_clear_end_hook(void);

// Runs the actions that need no radio (output lines, notices, indications) in list order.
void geo_actions_run(const GeoAction *actions, u32 n);
void geo_set_output_hook(GeoOutputFn fn);
// Queues each request action (kinds 13 to 15) with the request hold time, then runs the queue.
void geo_queue_add_requests(const GeoAction *actions, u32 n, const GeoPosRecord *longitude,
                            const GeoPosRecord *latitude);
// Queues the first target (or the leading run of kind-5 targets), then runs the queue.
void geo_queue_add_targets(const GeoAction *actions, u32 n, const GeoPosRecord *longitude,
                           const GeoPosRecord *latitude);

// Whether the data access keeps requests waiting; sends the head's request (only from the
// handshake's idle state, once the channel is ready; otherwise the request timer retries in 2 s).
u8 geo_access_blocked(void);
void geo_send_request(const GeoQueueEntry *entry);
// The request's service type, target and value from the configuration; 0 (with an event) when
// an index lies beyond its records.
u8 geo_read_request_target(u8 *message, const GeoQueueEntry *entry);
// The handshake's start and stop: the request timer, the readiness flags.
void geo_req_start(void);
void geo_req_stop(void);

constexpr MessageId GEO_MSG_SVC_REQUEST = 0x1435;
constexpr u32 GEO_SVC_REQUEST_BYTES = 32;
enum : u32 {
    GEO_SVC_AT_TYPE = 12,       // u32 service type: 8 (kind 14), 2 (kind 15)
    GEO_SVC_AT_SELECTION = 16,  // u16 target selection, 0xFFFE on a trunked channel
    GEO_SVC_AT_TARGET = 20,     // u32 target id
    GEO_SVC_AT_GROUP = 24,      // u8 1 no target or a talkgroup, 0 a unit
    GEO_SVC_AT_VALUE = 26,      // u16 the value record's field 0
    GEO_SVC_AT_TIMEOUT = 28,    // u16 3000
};
constexpr u32 GEO_REQ_RETRY_MS = 2000;

// The target hand-over: r becomes the current target when it differs (or force); 1 when it
// differed and the callback took it.
u8 geo_target_apply(const GeoTargetRecord *r, u8 force);
u8 geo_target_notify(void);
void geo_target_set_callback_now(GeoTargetFn fn);
// The kind and first id of the current target (kind 0: none).
void geo_target_current(u32 *kind, u16 *first_id);
GeoTargetRecord geo_current_target_copy(void);
GeoTargetRecord geo_requested_target_copy(void);
// A target restored at start becomes the requested and the current target (not handed over).
void geo_target_restore_current(const GeoTargetRecord *target);
void geo_targets_reset(void);
u16 geo_saved_channel(void);

// The indication message 0x143C {valid at 12, byte 2 at 13}, sent only while enabled (the
// tables enable it when a zone switches indications; the reset disables it).
constexpr MessageId GEO_MSG_INDICATION = 0x143C;
void geo_indication_enable(void);
void geo_indication_send(void);
void geo_indication_reset(void);
void geo_indication_valid(u8 valid);
void geo_indication_on(void);
void geo_indication_off(void);

// Code lists (actions of kind 16). The queue sends the leading run of kind-16 entries as one
// code-list message 0x143A (a copy to the PERS task) and waits, with the head started, until the
// receiver reports completion through geo_list_done_post; the rest of the run leaves the queue
// when it is sent, so that it is not sent again shorter. 0x143A, 100 bytes: from 12 up to 10
// pairs {u32 code, u32 value} in host order, u16 pair count at 92, u32 completion handler id at
// 96 (GEO_LIST_DONE_HANDLER). Code from the action's index: 0 -> 1, 1 -> 2, 2 -> 4, 3 -> 3,
// 4 -> 6, any other -> 0 (written, not counted); value: the zone index. A code already in the
// message is skipped. The default list (no zone selects one on this radio) is kept for its
// owner; a reset or a new list is told to the receiver with 0x143B (value 0: none, 1: set).
constexpr MessageId GEO_MSG_LIST = 0x143A;
constexpr u32 GEO_LIST_BYTES = 100;
constexpr u32 GEO_LIST_AT_PAIRS = 12;
constexpr u32 GEO_LIST_AT_COUNT = 92;
constexpr u32 GEO_LIST_AT_DONE = 96;
constexpr u32 GEO_LIST_PAIRS_MAX = 10;
constexpr u32 GEO_LIST_RUN_MAX = 20;
constexpr u32 GEO_LIST_DONE_HANDLER = 0x143A;
constexpr MessageId GEO_MSG_LIST_RESET = 0x143B;
void geo_send_list_message(const GeoAction *actions, u32 n);
u8 geo_list_message_pending(void);
// The receiver's completion (any task): posts geo_list_done to the PERS task; another handler id
// is recorded (GEO_EVLOG_LIST_HANDLER) and dropped.
void geo_list_done_post(u32 handler);
// Clears the pending mark and runs the queue (PERS task).
void geo_list_done(void);
void geo_list_reset(void);
void geo_list_set(const GeoAction *list, u32 n);
// The default list (for its owner and tests): *n := its length.
const GeoAction *geo_list_default(u32 *n);

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_QUEUE_NO_BUFFER = 61,  // a queue freed without its buffer
    GEO_EVLOG_QUEUE_KIND = 300,      // an entry of no known kind reached the head (kind, index)
    GEO_EVLOG_REQUEST_EMPTY = 287,   // a request entry that sends nothing reached the head
    GEO_EVLOG_REQ_RECORD = 671,      // a request record beyond the records (index, count)
    GEO_EVLOG_REQ_VALUE_14 = 687,    // a kind-14 value beyond its records (index, count)
    GEO_EVLOG_REQ_VALUE_15 = 698,    // a kind-15 value beyond its records (index, count)
    GEO_EVLOG_REQ_KIND = 705,        // a request of another kind (kind, 0)
    GEO_EVLOG_REQ_GROUP = 721,       // a talkgroup beyond its records (index, count)
    GEO_EVLOG_REQ_UNIT = 732,        // a unit beyond its records (index, count)
    GEO_EVLOG_REQ_TYPE = 739,        // a target type of no meaning (type, 0)
    GEO_EVLOG_LIST_HANDLER = 4654,   // a code-list completion with another handler id (id, 0)
    GEO_EVLOG_QUEUE_FULL = 4652,     // a full queue's last entry was replaced (kind << 16 |
                                     // index of the replaced one, of the new one)
};

// For tests: an empty, uninitialised queue and no targets; no request timer.
void geo_queue_reset_for_tests(void);
void geo_req_reset_for_tests(void);
