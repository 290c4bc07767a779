// p25sig/trunking/site_table.h: the site and system channel table. Up to 70 trunking sites the
// radio learned or was configured with: identity, control channel, control-channel type and the
// radio's recent experience with each. Persisted in NV item 79 (1124 bytes, big-endian, written
// and read by the codec below) with the current index in NV item 78.
//
// Writes of item 79 are coalesced: a change marks the image dirty and the image is written at
// most once per SITE_NV_MIN_INTERVAL_MS (and at once when the table is reset). Item 78 is written
// only when the current index differs from the one it holds, at most once per
// SITE_CURRENT_NV_MIN_INTERVAL_MS: leaving the control channel for a call and coming back to the
// same site writes nothing. A write that waits is made by a timer when it is due; the loaded
// table registers its flush with the deferred NV writers (storage/nvdefer.h), so the power-down
// path writes whatever still waits. Whenever item 79 is written, a changed current index goes
// with it in one NV session, and the index never goes alone while a change of the image waits:
// after a power cut item 78 always names an entry of the table item 79 holds.
//
// Calls: the CP task; trunk_current_site_valid and the penalty and signal-strength reads from any
// task (under the scheduler lock).
#pragma once
#include "platform/types.h"

constexpr u32 SITE_MAX = 70;
constexpr u16 SITE_NONE = 0xFFFF;
constexpr u32 SITE_NV_ITEM = 79;
constexpr u32 SITE_CURRENT_NV_ITEM = 78;
constexpr u32 SITE_ENTRY_BYTES = 16;
constexpr u32 SITE_IMAGE_BYTES = 4 + SITE_MAX * SITE_ENTRY_BYTES;  // 1124
static_assert(SITE_IMAGE_BYTES == 1124);
constexpr u32 SITE_NV_MIN_INTERVAL_MS = 5000;
constexpr u32 SITE_CURRENT_NV_MIN_INTERVAL_MS = 60000;

// One persistent entry (16 bytes in the image).
struct SiteEntry {
    u32 system_key;  // bits 0-11 system id, bits 12-31 WACN
    u16 site_id;
    u16 rfss_id;
    u16 tx_channel;  // identifier << 12 | number, 0xFFFF none
    u16 rx_channel;
    u32 cch_type;    // 0, 1, 2 (2: never selected as a plain control channel)
};
static_assert(sizeof(SiteEntry) == SITE_ENTRY_BYTES);

struct SiteTableImage {
    u16 count;
    SiteEntry entries[SITE_MAX];
};
void site_image_encode(const SiteTableImage &image, u8 *out1124);
void site_image_decode(const u8 *in1124, SiteTableImage *image);
void site_image_default(SiteTableImage *image);

// Run-time record per entry (not persistent).
struct SiteRuntime {
    u32 configured_class;
    u32 klass;
    u32 access_a;
    u32 access_b;
    u32 scan_mark;
    u32 candidate_mark;
    u32 changed_ms;
    u32 access_count_snapshot;
    u32 penalty[3];
    u16 rssi;
    u32 mark4_timeout_ms;
};
SiteRuntime site_runtime_template(void);

// A site a broadcast gave (site_learn) or the configuration names.
struct SiteBroadcast {
    u16 system_id;
    u32 wacn;
    u16 site_id;
    u16 rfss_id;
    u16 rx_channel;
    u16 tx_channel;
    u32 cch_type;
};

// The listing record of one entry.
struct SiteListingRecord {
    u32 system_id;
    u32 wacn;
    u16 site_id;
    u16 rfss_id;
    u16 tx_identifier;
    u16 tx_number;
    u16 rx_identifier;
    u16 rx_number;
    u32 klass;
    u8 valid;
    u8 is_current;
    u8 zero;
    u32 cch_type;
};

void site_table_load(void);
void site_table_reset(void);
u32 trunk_site_count(void);
bool site_valid(u16 index);
u16 site_find(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn);

u16 site_system_id(u16 index);
u32 site_wacn(u16 index);
u16 site_site_id(u16 index);
u16 site_rfss_id(u16 index);
u32 site_rx_hz(u16 index);
u32 site_tx_hz(u16 index);
u32 site_cch_type(u16 index);
u32 site_class(u16 index);
u32 site_access_a(u16 index);
u32 site_access_b(u16 index);
u32 site_candidate_mark(u16 index);
u32 site_scan_mark(u16 index);
u32 site_penalty(u16 index, u32 which);
u32 site_penalty_sum(u16 index);
u16 site_rssi(u16 index);
SiteEntry site_entry(u16 index);  // the default entry when invalid
SiteListingRecord site_listing_record(u16 index);

u32 site_class_by_identity(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn);
u32 site_access_a_by_identity(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn);
u32 site_access_b_by_identity(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn);
u32 site_usable_a_by_identity(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn);
u32 site_usable_b_by_identity(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn);

u16 site_get_current(void);
void site_set_current(u16 index, bool store);
void site_clear_current(void);
u8 trunk_current_site_valid(void);

u16 site_add(const SiteEntry &entry, const SiteRuntime &runtime);
u16 site_learn(const SiteBroadcast &broadcast);
void site_configure(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn, u32 klass);

bool site_is_usable(u16 index);
void site_clear_candidates(void);
void site_mark_candidate(u16 index, u32 mark);
u32 site_candidate_count(void);
u32 site_mark_background_candidates(void);
bool site_first_usable(u16 *index);
u32 site_count_scan_candidates(void);
void site_forget_access_states(void);
void site_report_failure(u32 code);
void site_mark_present(u16 index);  // scan mark 1 when it was 0 or 3
void site_set_access_state_a(u16 index, u32 state);
void site_set_access_state_b(u16 index, u32 state);
// The current candidate: the site to which call control last gave an access state. Answers its
// index while that entry still holds the site (compaction may have moved or removed it), else
// SITE_NONE; *access (may be null) gets the access state it was given.
u16 site_current_candidate(u32 *access);
// Clears every scan mark of the given value (the extended scan releases the marks 4 that hold
// strong sites back once it finds no candidate).
void site_clear_scan_marks(u32 mark);
void site_note_rssi(u16 index, u16 strength);
void site_set_penalty(u16 index, u32 value, u32 which);
void site_fast_ageing(void);
void site_raise_class(u16 index, u32 klass);
void site_note_request_penalty(u32 grow);
void site_raise_class_on_frequency(u32 klass);
void site_note_quality(u32 ratio, u32 valid);
void site_set_loss_threshold(u32 configured_percent);
u32 site_loss_threshold_excess(void);
// One ageing pass and one penalty pass (the one-second timers call them).
void site_age(void);
void site_decay_penalties(void);
// Writes now whatever waits: a dirty image, a changed current index (the power-down path calls it).
void site_flush(void);

// Event lines (aux1, aux2).
enum : s32 {
    SITE_EVLOG_FULL = 6140,         // an addition refused with a full table (system key, site)
    SITE_EVLOG_RESET = 6141,        // the table was reset to keep the current site (count, 0)
    SITE_EVLOG_BAD_COUNT = 6142,    // a stored count above 70 was cut (count, 0)
};

// For tests: back to not loaded; NV writes of items 79 and 78; a change of the image, of the
// current index, waits for its write.
void site_table_reset_for_tests(void);
u32 site_nv_writes(void);
u32 site_current_nv_writes(void);
bool site_nv_pending(void);
bool site_current_nv_pending(void);
