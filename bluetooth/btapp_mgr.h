// bluetooth/btapp_mgr.h: the Bluetooth application's core in the PERS task: the stack manager
// (power up and down, the client registration under the local name, the merge of the kit's
// paired list, the scan, discoverable and connectable modes), the settings (NV item 19), the
// known devices (NV item 18), the reports to the user interface and its requests (0x1D23).
//
// Known-device store, NV item 18, 392 bytes (big-endian): u8 count (0..6), 7 reserved, then 6
// entries of 64 bytes: u8 auto-connect, u8 was-connected, 6 reserved, u64 address, u16 profile
// bits (1 HSP, 2 SPP, 3 HFP, 4 the fourth), 32-byte name, 14 reserved. Settings, NV item 19:
// start-up connection mode, per-device selection. NV item 20: 1 when a device was connected at
// a mode change. Each is written only on a change; every write is one NV session.
//
// Messages to the PERS task: 0x1D22 status (76 bytes), 0x1D61 event (56), 0x2C44 visible
// devices (12), 0x2C45 paired list changed (12); words big-endian.
//
// User-interface requests come from a head: a code outside 1..24, an index beyond the lists, or
// a PIN entered while no PIN is asked for, is recorded and ignored (never fatal).
//
// Calls: the PERS task (the screens' direct calls too).
#pragma once
#include "bluetooth/btlist.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "storage/db_image.h"

constexpr MessageId BTAPP_MSG_STATUS = 0x1D22;
constexpr MessageId BTAPP_MSG_UI_REQUEST = 0x1D23;
constexpr MessageId BTAPP_MSG_EVENT = 0x1D61;
constexpr MessageId BTAPP_MSG_VISIBLE = 0x2C44;
constexpr MessageId BTAPP_MSG_PAIRED = 0x2C45;
constexpr u32 BTAPP_STATUS_BYTES = 76;
constexpr u32 BTAPP_EVENT_BYTES = 56;
constexpr u32 BTAPP_LIST_MSG_BYTES = 12;

constexpr u32 BTAPP_NV_KNOWN = 18;
constexpr u32 BTAPP_NV_SETTINGS = 19;
constexpr u32 BTAPP_NV_CONNECTED = 20;
constexpr u32 BTAPP_KNOWN_BYTES = 392;
constexpr u32 BTAPP_KNOWN_MAX = 6;
constexpr u32 BTAPP_NAME_MAX = 40;
constexpr u32 BTAPP_SCAN_MS = 45000;
constexpr u32 BTAPP_DISCOVERABLE_MS = 90000;

constexpr u32 BTAPP_FIELD_STARTUP = db_field_id(1, 0xF3, 0x00);
constexpr u32 BTAPP_FIELD_MULTI = db_field_id(1, 0xF3, 0x01);
constexpr u32 BTAPP_FIELD_PER_DEVICE = db_field_id(1, 0xF3, 0x02);
constexpr u32 BTAPP_FIELD_RECONNECT = db_field_id(1, 0xF3, 0x03);
constexpr u32 BTAPP_FIELD_EXTRA = db_field_id(1, 0xF3, 0x05);
constexpr u32 BTAPP_FIELD_PIN_PROMPT = db_field_id(1, 0xF3, 0x06);
constexpr u32 BTAPP_FIELD_NAME = db_field_id(1, 0xF3, 0x07);
constexpr u32 BTAPP_FIELD_UNIT_SUFFIX = db_field_id(1, 0xF3, 0x08);

enum : u32 { BTMGR_OFF = 0, BTMGR_STARTING = 1, BTMGR_SCANNING = 2, BTMGR_POWERING_OFF = 3,
             BTMGR_READY = 4 };

// Event codes of 0x1D61.
enum : u32 { BTAPP_EV_GONE = 11, BTAPP_EV_HEADSET_AUDIO = 15, BTAPP_EV_NOT_NOW = 18,
             BTAPP_EV_RENAMED = 21, BTAPP_EV_NAME_TAKEN = 22, BTAPP_EV_INCOMING = 23 };

void btapp_start(void);
void btapp_on_ui_request(const TaskMessage *message);
void btapp_on_mode_change(void);
void btapp_start_connect_walk(void);
void btapp_disconnect_all(u32 force);

// The screens' operations.
void btapp_visible_name(u32 index, u32 size, char *out, u32 *length);
u8 btapp_paired_count(void);
void btapp_paired_name(u32 index, u32 size, char *out, u32 *length);
u8 btapp_paired_flags(u32 index);
u8 btapp_paired_state(u32 index);
void btapp_select_visible(u32 index);
u32 btapp_scan_start(void);
void btapp_scan_stop(void);
void btapp_power_on(void);
void btapp_set_discoverable(u32 on);
void btapp_set_connectable(u32 on);
u32 btapp_capability_mask(void);

// Posting.
void btapp_post_request_event(u32 code, u32 value, const char *name);
void btapp_post_status(u32 mask, u32 status, u32 event, u32 detail, const char *name);
void btapp_post_list_changed(u8 index, u8 list_changed);
// The known-device list asked to be refreshed (a list of them opens): the list lives here and is
// kept current, so the refresh announces it again, 0x2C45 (0, not changed, count), which every
// open list of known devices takes; nothing before the device list exists.
void bt_known_refresh(void);

// The local device name: text from the configuration (may be empty), whether the unit identity
// is appended, and the identity; at most 40 characters.
void btapp_build_name(const char *configured, u32 suffix, u32 unit_id,
                      char out[BTAPP_NAME_MAX + 1]);
// The known-device store's image of the first min(paired, 6) paired devices, and back.
void btapp_known_encode(u8 out[BTAPP_KNOWN_BYTES]);
void btapp_known_decode(const u8 in[BTAPP_KNOWN_BYTES]);
void btapp_known_save(void);

// For the operation machine.
u32 btapp_mgr_power_up(void (*ready)(void));  // 1 when the manager is ready now
bool btapp_mgr_disabled(void);
void btapp_mgr_finish_power_down(void);
u8 btapp_multi(void);
u8 btapp_per_device(void);
u8 btapp_pin_prompt(void);
u8 btapp_auto_reconnect(void);

u32 btapp_mgr_state(void);
u32 btapp_mgr_mode(void);
u32 btapp_startup_mode(void);
const char *btapp_local_name(void);

// Event lines.
enum : s32 {
    BTAPP_EVLOG_STARTUP_MODE = 0xCDF,   // a configured start-up mode above 3 (mode, 0)
    BTAPP_EVLOG_FLAGS_MISSING = 0xC04,  // no paired device at the index (index, 0)
    BTAPP_EVLOG_STATE_MISSING = 0xC42,  // no paired device at the index (index, 0)
    BTAPP_EVLOG_POWERING_OFF = 685,     // a power-up while powering off (state, 0)
    BTAPP_EVLOG_UI_REQUEST = 5435,      // a head's request that cannot be run (code, argument)
    BTAPP_EVLOG_FAILED = 5436,          // a stack request failed (step, value)
    BTAPP_EVLOG_ACCEPT_BUSY = 5443,     // a paired peer asked while an acceptance ran (0, 0)
};

// For tests.
void btapp_reset_for_tests(void);
