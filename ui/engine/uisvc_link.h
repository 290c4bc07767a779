// ui/engine/uisvc_link.h: the remote-head link: the unit's role, how the link's UI messages are
// addressed and which task they go to, and the start-up exchange.
//
// A main unit runs its own MMI; a remote head shows and operates another unit's MMI. This build
// is a main unit that does not mirror frames. Every message of the link is a UI message built on
// the heap and handed to msg_send; the PERS task carries it to the other unit and forwards what
// arrives to the engine. The link has no sequence numbers, acknowledgements or retries: a request
// whose answer never comes leaves the remote-head flags clear and the services work on the own
// panel only.
//
// Calls: the UIMMI_ENGINE task (8), except ui_is_main_unit and ui_frame_mirroring_enabled (any).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId UIMSG_LED_QUERY = 0x1C95;
constexpr MessageId UIMSG_DISPLAY_QUERY = 0x1CB1;
constexpr MessageId UIMSG_SELECTOR_QUERY = 0x1CB6;
constexpr MessageId UIMSG_SELECTOR_EVENT = 0x1CB9;
constexpr MessageId UIMSG_BACKLIGHT_CURVE = 0x1D8A;
constexpr MessageId UIMSG_LED_CURVE = 0x1D8B;

constexpr u32 UISVC_CURVE_BYTES = 4;
constexpr u32 UISVC_DISPLAY_LEVEL_DEFAULT = 50;  // the start-up level while database 2 is closed
constexpr u32 UISVC_FIELD_DISPLAY_LEVEL = 0x22604;
constexpr u32 UISVC_FIELD_DIM_CURVES = 0x2263E;
constexpr u32 UISVC_UI_MODE_HALT = 11;          // the halt screen's UI mode

u32 ui_is_main_unit(void);             // 1: this build runs its own MMI
u32 ui_frame_mirroring_enabled(void);  // 0: no compressed frames

// How the link's messages are addressed (bytes 8 to 11 of the head).
enum class UiLinkAddress : u8 {
    OWN,         // own node / 0, own node / 0: requests and reports of the unit's own initiative
    TO_NODE,     // the given node / 0, own node / 0
    ANSWER,      // the request's source node / source sub, own node / 0
    OWN_SUB,     // own node / own sub, own node / own sub: key events and frame data
};
// Writes the head's address bytes. node: TO_NODE's destination; request: ANSWER's request.
void uisvc_link_address(u8 *message, UiLinkAddress how, u8 node, const TaskMessage *request);
// The task a message of the link goes to in UI mode ui_mode: PERS, except a selector event on a
// main unit and a key event on the halt screen, which go to the engine itself.
u32 uisvc_link_target(MessageId id, u32 ui_mode);
// Sends message (heap-built, kind MSG_KIND_BUILT, taken) to the link's target.
void uisvc_link_send(TaskMessage *message);
// A heap message of length bytes, zeroed, with length, id and kind set (fatal when the heap is
// out).
TaskMessage *uisvc_link_alloc(MessageId id, u32 length);

// The start-up exchange, sent on every entry into the engine's start-up mode (3), in order:
// display description request with the display level, LED, key and selector inventory requests,
// then the display backlight, LED and keypad brightness tables.
void uisvc_link_send_startup_queries(void);

// The other services' requests of the exchange.
void uimsg_send_display_query(u8 level);
void uimsg_send_led_query(void);
void uimsg_send_selector_query(void);
void uimsg_send_backlight_curve(const u8 table[UISVC_CURVE_BYTES]);
void uimsg_send_led_curve(const u8 table[UISVC_CURVE_BYTES]);
