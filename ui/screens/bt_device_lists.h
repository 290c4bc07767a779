// ui/screens/bt_device_lists.h: the Bluetooth device lists of the list-view service: list kind
// 41, the devices a device search found (opening it starts a search; while the search runs the
// list ends with the search entry "s", entry id 1; selecting an entry connects to the device),
// and list kind 42, the known devices (its detail request answers 0x1D10 with the device's index,
// state bits and name). Entries are the Bluetooth application's device indexes from 0. The lists
// follow the application's notifications 0x2C44 (byte 8 found, byte 9 searching) and 0x2C45
// (byte 8 new cursor, byte 9 take it, byte 10 known devices).
//
// The Bluetooth application is reached through the operations the wiring sets at start (the
// application reports to the list views, so it cannot be included from here). Without them the
// lists are empty and a select does nothing.
//
// Calls: the PERS task (11) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_kinds.h"
#include "ui/screens/list_view.h"

struct BtDeviceListOps {
    u32 (*scan_start)(void);          // starts a device search unless one runs
    void (*refresh_known)(void);      // refreshes the known-device list (may be null)
    void (*visible_name)(u32 index, u32 size, char *out, u32 *length);
    void (*select_visible)(u32 index);  // connects to a found device
    u8 (*known_count)(void);
    void (*known_name)(u32 index, u32 size, char *out, u32 *length);
    u8 (*known_state_bits)(u32 index);  // the state bits of 0x1D10
    u8 (*known_short_state)(u32 index);  // the entry id of a known device
};
void bt_device_lists_set_ops(const BtDeviceListOps *ops);

struct FoundDeviceList {
    u16 cursor;
    u16 first;  // always 0
    u16 last;
    u8 searching;  // the list ends with the search entry
    u8 found;
};

struct KnownDeviceList {
    u16 cursor;
    u16 first;  // always 0
    u16 last;   // known devices - 1
    u8 count;
};

bool found_devices_create(const ListOpenArgs &args);
bool known_devices_create(const ListOpenArgs &args);
extern const ListProvider FOUND_DEVICES_OPS;
extern const ListProvider KNOWN_DEVICES_OPS;
u8 found_devices_select(void *list, u8 slot, const TaskMessage *request);  // 0x1C56
void known_devices_send_detail(void *list, const TaskMessage *request);     // 0x1C57
void found_devices_notify(const TaskMessage *message);                      // 0x2C44

enum : s32 {
    BT_LISTS_EVLOG_SHORT_MOVE = 153,  // a select's steps ran past the list (made, 0)
};
