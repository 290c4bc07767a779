// services/ids_secure.h: the secure mode and transmit key of the selected group. For the group
// the radio uses, it decides whether calls go encrypted, which key is used and whether the key
// store holds it; it tells call control (0x1861) and the UI (0x1CBA key selection status, 0x1CBB
// key display, 0x1CBD key command result) whenever that changes, and runs the user's secure
// switch and the key selection and erasure commands. The switch position and the user's key
// survive a restart in NV item 13 ({u8 switch, u8 0, u16 key id}, big-endian).
//
// Keys are looked up by key id over the radio's traffic algorithms (the key store's look-up by
// algorithm and key id, traffic kind, active keyset).
//
// Calls: the PERS task; the getters from any task (each reads one word).
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 NV_ITEM_SECURE_SELECTION = 13;
constexpr u16 IDS_KEY_ALL = 0xFFFF;
constexpr u16 IDS_KEY_DIFFERS = 0xFFFE;

enum : MessageId {
    IDS_MSG_TRAFFIC_CRYPTO = 0x1861,   // to the CP task
    IDS_MSG_KEY_STATUS = 0x1CBA,       // UI: key selection status, 36 bytes
    IDS_MSG_KEY_DISPLAY = 0x1CBB,      // UI: key display, 68 bytes
    IDS_MSG_KEY_RESULT = 0x1CBD,       // UI: key command result, 52 bytes
};
constexpr u32 IDS_KEY_STATUS_BYTES = 36;
constexpr u32 IDS_KEY_DISPLAY_BYTES = 68;
constexpr u32 IDS_KEY_NAME_BYTES = 32;  // the key name in 0x1CBB, at byte 17 after its length
constexpr u32 IDS_KEY_RESULT_BYTES = 52;

// Secure modes.
enum : u32 { IDS_SECURE_CLEAR = 0, IDS_SECURE_SWITCH = 1, IDS_SECURE_ALWAYS = 2 };

// The selection record: one instance is the radio's current selection; the key-status query
// works on a copy.
struct GroupSelection {
    u32 secure_mode;       // 0 clear, 1 switch-selectable, 2 always secure
    u32 key_fixed;         // nonzero: the key comes from key_id_a
    u16 key_id_a;          // key id of the group entry
    u8 switch_state;       // position of the secure switch (used in mode 1)
    u8 spare;
    u16 key_id_b;          // the key the user chose
    u8 announce;           // the next display update announces the change
    u16 entry;             // group list entry last selected
    u16 group;             // talkgroup of the selection
    u32 status;            // see the key selection and the secure-mode computation
    u16 key_id;            // key in use; 0xFFFF all keys; 0xFFFE a selection that differs
    u8 quiet_missing_name;
    u32 alt_mode;          // secure mode of the network's second group record: 1 or 2
    u16 alt_key_id;
    u32 tx_key_status;
    u16 tx_key_id;
    u8 tx_from_group;      // 1: transmit with the group's key; 0: with the second record's
    u8 shown_from_tx;      // 1: the shown key follows the transmit key
    u16 shown_key_id;
    u32 shown_key_status;
    u8 override_set;
    u8 override_value;
    u8 force_clear;
};

// Message 0x1861 to call control (32 bytes, host order like the other CP messages).
struct IdsTrafficCryptoMsg {
    TaskMessage head;
    u16 key_id;          // 8
    u16 pad10;
    u32 status;          // 12
    u32 tx_key_status;   // 16: 0 while P25 trunked services are ready
    u16 group;           // 20
    u16 pad22;
    u32 secure;          // 24: 1 when status is nonzero, or the data state is on with the switch set
    u8 announce;         // 28
    u8 data_state;       // 29: the data state call control notified
    u16 pad30;
};
static_assert(sizeof(IdsTrafficCryptoMsg) == 32 && offsetof(IdsTrafficCryptoMsg, key_id) == 8 &&
              offsetof(IdsTrafficCryptoMsg, status) == 12 &&
              offsetof(IdsTrafficCryptoMsg, tx_key_status) == 16 &&
              offsetof(IdsTrafficCryptoMsg, group) == 20 &&
              offsetof(IdsTrafficCryptoMsg, secure) == 24 &&
              offsetof(IdsTrafficCryptoMsg, announce) == 28 &&
              offsetof(IdsTrafficCryptoMsg, data_state) == 29);

// Results of the key commands (0x1CBD at +48).
enum : u32 {
    IDS_KEY_RESULT_SELECTED = 0,
    IDS_KEY_RESULT_CLEARED = 2,
    IDS_KEY_RESULT_ERASED = 3,
    IDS_KEY_RESULT_ALL_ERASED = 4,
    IDS_KEY_RESULT_FAILED = 5,
};

// Start (PERS task): NV item 13 and the radio's key settings.
void ids_selection_init(void);
// The inhibit listener, added when the first channel is loaded (PERS task).
void ids_selection_listen_inhibit(void);
void ids_selection_start(void);
void ids_selection_reset(void);

// Selection: kind 2 takes the talkgroup from entry and the key from the radio unit monitor;
// kind 1 selects with announcement, kind 0 without. key: 0 none, 0xFFFF all, 0xFFFE, or an id.
void ids_select_group_entry(u16 entry, u32 kind, u16 key);
void ids_reselect_group(u16 entry);
void ids_reselect_current(void);

// The computation over a record; with notify, 0x1861 is sent for the current record.
void ids_compute_secure(GroupSelection *record, u32 notify);
// The current record (read-only).
const GroupSelection &ids_current_selection(void);
// Key look-up by key id: a traffic key of any traffic algorithm in an active keyset.
bool ids_key_present(u16 key_id);

// Getters.
u8 ids_group_encrypted(void);
u8 ids_secure_switch_state(void);
u32 ids_status_not_all(void);
u16 ids_get_selected_group_index(void);
// The auxiliary selection list kind 36 opens on (0xFFFF: none).
u16 ids_get_aux_selection(void);
u16 ids_get_tx_key(void);
u16 ids_get_network_group(void);
u16 ids_get_tx_key_raw(void);
u32 ids_tx_encrypted(u32 required);
u32 ids_tx_encrypted_now(void);
// The protected byte of the last data channel grant (0 when the selected talkgroup is clear).
void ids_set_override_pending(u8 value);
u8 ids_override_pending(void);
void ids_set_selected_index(u16 key);

// The secure switch (user functions 13 and 14 reach it too: 13 switches it on and off, 14 sets
// the override, which holds the switch from then on). Each change the user sees posts UI event 13.
constexpr u32 IDS_UI_EVENT_SECURE = 13;
bool ids_secure_allowed(void);
void ids_secure_on(void);
void ids_secure_off(void);
u32 ids_secure_toggle(void);  // 2 when not allowed or transmitting, else 0 after toggling
void ids_secure_override(u8 value);
// The data state call control notified (used by the secure switch and 0x1861 at +29).
void ids_set_data_state(u8 on);

// Key commands (the message's key entry at +12, the select flag at +14).
void ids_select_key(const TaskMessage *message);
void ids_clear_key(void);
void ids_erase_key(const TaskMessage *message);
void ids_erase_all_keys(void);
void ids_erase_keys_on_command(void);
void ids_erase_keys(void);
// The emergency's mark on the key displays, only on a network whose emergency profile has an
// emergency group: set (the next refresh request sends 0x1CBA and 0x1CBB again) and cleared, each
// with a refresh of the displays.
void ids_emergency_refresh(void);
void ids_erase_refresh(void);
void ids_refresh_request(void);
// The key-status query for a channel: the 8-byte answer goes to the receive side.
void ids_key_status_query(u16 channel);
// The inhibit listener's posted handler: state 2 with 0x1DF02 set erases every key.
void ids_on_inhibit(u32 state);

// Event lines (aux1, aux2).
enum : s32 {
    IDS_EVLOG_KEY_ZERO = 7201,       // a key id of 0 looked up in secure mode 2 (mode, 0)
    IDS_EVLOG_NOTIFY_COPY = 7202,    // a computation of a copy asked to notify (0, 0)
    IDS_EVLOG_NO_NAME = 7203,        // a refresh with no key name before any selection (key, 0)
    IDS_EVLOG_ALL_EVENT2 = 7204,     // all keys given with a display event 2 (key, event)
    IDS_EVLOG_INHIBIT_ERASE = 7205,  // a permanent inhibit erased every key (state, 0)
};

// For tests (PERS task): the selection and module state cleared; the radio's erase settings
// (0x1DF01, 0x1DF02) as the configuration would give them.
void ids_secure_reset_for_tests(void);
void ids_secure_set_radio_flags_for_tests(u8 erase_on_command, u8 erase_on_inhibit);
