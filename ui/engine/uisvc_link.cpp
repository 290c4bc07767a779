// ui/engine/uisvc_link.cpp
#include "ui/engine/uisvc_link.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_keys.h"

namespace {

constexpr u32 CURVE_MESSAGE_BYTES = 20;  // u8 4 at 12, the table at 13..16
constexpr u32 DISPLAY_QUERY_BYTES = 16;  // u8 level at 12

// The brightness tables of the start-up exchange, by configuration field 0x2263E.
constexpr u8 kBacklightCurves[2][UISVC_CURVE_BYTES] = {{0x00, 0x19, 0x80, 0xFF},
                                                       {0x00, 0x08, 0x33, 0xFF}};
constexpr u8 kLedCurves[2][UISVC_CURVE_BYTES] = {{0x00, 0x19, 0x80, 0xFF},
                                                 {0x00, 0x08, 0x33, 0xFF}};
constexpr u8 kKeypadCurves[2][UISVC_CURVE_BYTES] = {{0x00, 0x19, 0x80, 0xFF},
                                                    {0x00, 0x05, 0x24, 0xFF}};

void send_own(MessageId id) {
    TaskMessage *m = uisvc_link_alloc(id, UIMSG_HEAD_BYTES);
    uisvc_link_address(reinterpret_cast<u8 *>(m), UiLinkAddress::OWN, 0, nullptr);
    uisvc_link_send(m);
}

void send_curve(MessageId id, const u8 *table) {
    TaskMessage *m = uisvc_link_alloc(id, CURVE_MESSAGE_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    b[12] = UISVC_CURVE_BYTES;
    std::memcpy(b + 13, table, UISVC_CURVE_BYTES);
    uisvc_link_send(m);
}

}  // namespace

u32 ui_is_main_unit(void) { return 1; }
u32 ui_frame_mirroring_enabled(void) { return 0; }

void uisvc_link_address(u8 *message, UiLinkAddress how, u8 node, const TaskMessage *request) {
    const u8 own = board_local_platform();
    u8 *a = message + 8;
    switch (how) {
    case UiLinkAddress::OWN:
        a[0] = own;
        a[1] = 0;
        a[2] = own;
        a[3] = 0;
        break;
    case UiLinkAddress::TO_NODE:
        a[0] = node;
        a[1] = 0;
        a[2] = own;
        a[3] = 0;
        break;
    case UiLinkAddress::ANSWER:
        a[0] = uimsg_u8(request, 10);
        a[1] = uimsg_u8(request, 11);
        a[2] = own;
        a[3] = 0;
        break;
    case UiLinkAddress::OWN_SUB:
        board_put_local_addresses(a);
        break;
    }
}

u32 uisvc_link_target(MessageId id, u32 ui_mode) {
    if (id == UIMSG_SELECTOR_EVENT && ui_is_main_unit() != 0) {
        return TASK_UIMMI_ENGINE;
    }
    if (id == UIMSG_KEY_EVENT && ui_mode == UISVC_UI_MODE_HALT) {
        return TASK_UIMMI_ENGINE;
    }
    return TASK_PERS;
}

void uisvc_link_send(TaskMessage *message) {
    const MessageId id = message->id;
    msg_send(uisvc_link_target(id, ui_get_mode()), id, message);
}

TaskMessage *uisvc_link_alloc(MessageId id, u32 length) {
    auto *m = static_cast<TaskMessage *>(mem_alloc(length));
    std::memset(m, 0, length);
    m->length = static_cast<u16>(length);
    m->id = id;
    m->kind = MSG_KIND_BUILT;
    return m;
}

void uisvc_link_send_startup_queries(void) {
    // A programmed configuration may lack either field: its default is taken, and recorded.
    const u32 level = ui_config_field(UISVC_FIELD_DISPLAY_LEVEL, 8, UISVC_DISPLAY_LEVEL_DEFAULT);
    const u32 dim = ui_config_field(UISVC_FIELD_DIM_CURVES, 1, 0) != 0 ? 1 : 0;
    uimsg_send_display_query(static_cast<u8>(level));
    uimsg_send_led_query();
    uimsg_send_key_query();
    uimsg_send_selector_query();
    uimsg_send_backlight_curve(kBacklightCurves[dim]);
    uimsg_send_led_curve(kLedCurves[dim]);
    uimsg_send_keypad_curve(kKeypadCurves[dim]);
}

// The display inquiry; its answer 0x1CB2 reaches uisvc_on_display_report.
void uimsg_send_display_query(u8 level) {
    TaskMessage *m = uisvc_link_alloc(UIMSG_DISPLAY_QUERY, DISPLAY_QUERY_BYTES);
    u8 *b = reinterpret_cast<u8 *>(m);
    uisvc_link_address(b, UiLinkAddress::OWN, 0, nullptr);
    b[12] = level;
    uisvc_link_send(m);
}

// The LED inventory request; the answer 0x1C96 reaches uisvc_on_led_report.
void uimsg_send_led_query(void) { send_own(UIMSG_LED_QUERY); }


void uimsg_send_backlight_curve(const u8 *table) { send_curve(UIMSG_BACKLIGHT_CURVE, table); }

void uimsg_send_led_curve(const u8 *table) { send_curve(UIMSG_LED_CURVE, table); }
