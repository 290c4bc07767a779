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

// Whether the data access keeps requests waiting; sends the head's request.
u8 geo_access_blocked(void);
void geo_send_request(const GeoQueueEntry *entry);

// The target hand-over: r becomes the current target when it differs (or force); 1 when it
// differed and the callback took it.
u8 geo_target_apply(const GeoTargetRecord *r, u8 force);
u8 geo_target_notify(void);
void geo_target_set_callback_now(GeoTargetFn fn);
// The kind and first id of the current target (kind 0: none).
void geo_target_current(u32 *kind, u16 *first_id);
GeoTargetRecord geo_current_target_copy(void);
void geo_targets_reset(void);
u16 geo_saved_channel(void);

// Indication byte 2.
void geo_indication_on(void);
void geo_indication_off(void);

// Event lines (aux1, aux2).
enum : s32 {
    GEO_EVLOG_QUEUE_NO_BUFFER = 61,  // a queue freed without its buffer
    GEO_EVLOG_QUEUE_KIND = 300,      // an entry of no known kind reached the head (kind, index)
    GEO_EVLOG_QUEUE_FULL = 4652,     // a full queue's last entry was replaced (kind << 16 |
                                     // index of the replaced one, of the new one)
};

// For tests: an empty, uninitialised queue and no targets.
void geo_queue_reset_for_tests(void);
