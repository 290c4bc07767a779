// ui/engine/uisvc_led.h: the indicator LEDs' link messages. A main unit asks the remote head for
// its LED inventory (0x1C95) and records the answer (0x1C96); a remote head answers the inventory
// request and executes indicator requests (0x1C97), LED controls (0x1C98) and the LED brightness
// table (0x1D8B). The LED operations by id are in ui/engine/uisvc.h.
//
// Layouts (after the 12-byte UI message head):
//   0x1C96 (16 bytes): u8 mask of LEDs 0..5 (bit id) at 12, u8 mask of LEDs 8, 7, 6 (bits 0x01,
//          0x02, 0x04) at 13, u8 combined-LED flag at 14, u8 reserved at 15.
//   0x1C97 (28 bytes): u32 on (not 0) or off at 12, u32 group at 16 (0: LEDs 0..5, other: 8, 7,
//          6), u8 one bit of the group's mask at 20, u16 on ms at 22, u16 off ms at 24, u16
//          duration ms at 26 (0 unlimited).
//   0x1C98 (16 bytes): u8 op at 12, u8 value at 13, u8 value2 at 14. Op 0 brightness step, 1 the
//          panel test on or off, 2 LED value lit steadily with normal indication suspended
//          (value2 not 0) or off with it resumed.
//   0x1D8B (20 bytes): u8 4 at 12, the four brightness bytes of steps 0..3 at 13..16.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UISVC_LED_IDS = 10;
constexpr MessageId UIMSG_LED_REPORT = 0x1C96;
constexpr MessageId UIMSG_LED_REQUEST = 0x1C97;
constexpr MessageId UIMSG_LED_CONTROL = 0x1C98;
constexpr u32 UISVC_LED_REPORT_BYTES = 16;
constexpr u32 UISVC_LED_REQUEST_BYTES = 28;

// 1 while LEDs 6, 7 and 8 follow the priority rule (the HAL's LED listing says so).
u8 uisvc_led_combined(void);

void uisvc_on_led_query(const TaskMessage *msg);    // 0x1C95 on a remote head: answers 0x1C96
void uisvc_on_led_report(const TaskMessage *msg);   // 0x1C96 on a main unit
void uisvc_on_led_request(const TaskMessage *msg);  // 0x1C97 on a remote head
void uisvc_on_led_control(const TaskMessage *msg);  // 0x1C98 on a remote head
void uisvc_on_led_curve(const TaskMessage *msg);    // 0x1D8B on a remote head
