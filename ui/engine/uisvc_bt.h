// ui/engine/uisvc_bt.h: the Bluetooth UI state: the engine's mirror of the Bluetooth
// application's state for the menus and notices, the start-up handshake (0x1D08 answered by
// 0x1D09), the user's settings sent as numbered requests (0x1D23), and the status reports
// (0x1D22) and events (0x1D61) of the radio side. Layouts: ui/engine/uimsg_clock_bt.h.
//
// Settings are chosen by the menus' selection codes: route 32, 22, 33, 105 (0..3); option3 34
// (1), 35 (0); mode 106, 107, 108 (0..2, kept in NV item 14); flag23 and flag24 18 (on), 19 (off).
// A code outside its table is recorded and changes nothing.
//
// State 3 (a connection in progress) holds the event backlight, blinks bit 0 of the status mask
// and sets the title bar's busy reason 2, each once per entry and exit.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 BT_UI_NV_MODE = 14;
constexpr u32 BT_UI_NAME_BYTES = 33;

void bt_ui_start(void);  // entering normal operation: 0x1D08
void bt_ui_request_ready(void);
void bt_ui_send_request(u32 code, u8 value, const char *name);
void uimsg_bt_ready(const TaskMessage *msg);   // 0x1D09
void uimsg_bt_status(const TaskMessage *msg);  // 0x1D22
void uimsg_bt_event(const TaskMessage *msg);   // 0x1D61

void bt_ui_set_ready(u8 ready, u32 default_mode);
u8 bt_ui_is_ready(void);
void bt_ui_set_route(u32 code);
u32 bt_ui_route_code(void);
void bt_ui_set_option3(u32 code);
u32 bt_ui_option3_code(void);
void bt_ui_set_mode(u32 code);
u32 bt_ui_mode_code(void);
void bt_ui_set_flag23(u32 code);
u32 bt_ui_flag23_code(void);
void bt_ui_set_flag24(u32 code);
u32 bt_ui_flag24_code(void);
void bt_ui_select_item(u32 item);
u32 bt_ui_item_callback(void *list, u32 item);
u8 bt_ui_request7_in_state14(void);
u8 bt_ui_request8_in_state14(void);
void bt_ui_request_name(const char *name);
void bt_ui_request17(void);

u8 bt_ui_item_available(u32 item);
u8 bt_ui_flag7(void);
u8 bt_ui_state3_active(void);
u8 bt_ui_state_11_or_12(void);
u32 bt_ui_value24(void);
u8 bt_ui_value24_is_2(void);
const char *bt_ui_paired_name(void);
void bt_ui_show_state_notice(void);
void bt_ui_post_state_notice(void);
void bt_ui_show_state14_notice(void);
void bt_ui_post_state14_notice(void);

// The mirror as tests read it.
struct BtUiView {
    u8 ready;
    u32 mode, route;
    u8 option3, flag24, flag23;
    u32 state, flags, value24;
    const char *device_name;
    const char *paired_name;
};
BtUiView bt_ui_view_for_tests(void);
void bt_ui_reset_for_tests(void);

enum : s32 {
    BT_UI_EVLOG_ROUTE_UNAVAILABLE = 349,  // route 3 chosen while flags bit 7 is clear
    BT_UI_EVLOG_ROUTE_CODE = 355,         // a route code outside the table
    BT_UI_EVLOG_OPTION3_CODE = 380,
    BT_UI_EVLOG_ROUTE_VALUE = 436,  // the kept route is outside 0..3
    BT_UI_EVLOG_ITEM = 530,         // a menu item outside 305..308
    BT_UI_EVLOG_MODE_VALUE = 606,   // the kept mode is outside 0..2
    BT_UI_EVLOG_MODE_CODE = 623,
    BT_UI_EVLOG_FLAG23_CODE = 666,
    BT_UI_EVLOG_FLAG24_CODE = 698,
    BT_UI_EVLOG_ITEM_UNKNOWN = 312,  // an item outside the availability table
};
