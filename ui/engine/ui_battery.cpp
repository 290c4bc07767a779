// ui/engine/ui_battery.cpp
#include "ui/engine/ui_battery.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr u32 EVENT_LOW = 134;
constexpr u32 EVENT_SOURCE = 133;
constexpr u32 NOTICE_FLAG25 = 538;
constexpr u32 NOTICE_EXTERNAL = 282;
constexpr u32 NOTICE_INTERNAL = 283;
constexpr u32 HYSTERESIS = 5;  // a rise smaller than this leaves the shown level

struct Mirror {
    u32 word0, word1;
    u16 half;
    u8 source, level, flag24, flag25, flag26;
    u8 shown_level;
    u32 bars;  // 0 until a report came
    u8 low_alert_on;
    u8 source_state;
    u8 source_seen_zero;
    u8 flag25_noticed;
};
Mirror g_bat;

}  // namespace

u32 ui_bat_bars_of(u8 shown_level) {
    return shown_level > 80 ? 4 : shown_level > 20 ? 3 : shown_level > 4 ? 2 : 1;
}

void ui_battery_message(const TaskMessage *message) {
    if (message == nullptr || message->length < UI_BATTERY_MESSAGE_BYTES) {
        return;  // the handler's table checks the length; a short one changes nothing
    }
    g_bat.word0 = uimsg_u32(message, uimsg_1c6f::WORD0);
    g_bat.word1 = uimsg_u32(message, uimsg_1c6f::WORD1);
    g_bat.half = uimsg_u16(message, uimsg_1c6f::HALF);
    g_bat.source = uimsg_u8(message, uimsg_1c6f::SOURCE);
    g_bat.level = uimsg_u8(message, uimsg_1c6f::LEVEL);
    g_bat.flag24 = uimsg_u8(message, uimsg_1c6f::LOW_FLAG);
    g_bat.flag25 = uimsg_u8(message, uimsg_1c6f::FLAG25);
    g_bat.flag26 = uimsg_u8(message, uimsg_1c6f::FLAG26);

    if (g_bat.level < g_bat.shown_level || g_bat.level > g_bat.shown_level + HYSTERESIS) {
        g_bat.shown_level = g_bat.level;
    }
    g_bat.bars = ui_bat_bars_of(g_bat.shown_level);

    if (g_bat.low_alert_on != 0) {
        UiPostEvent(0, EVENT_LOW, 1);
        g_bat.low_alert_on = 0;
    }
    if (g_bat.flag26 == 0 && g_bat.source == 0 && g_bat.flag24 != 0 &&
        ui_get_mode() != UI_MODE_POWER_DOWN) {
        UiPostEvent(1, EVENT_LOW, 0);
        g_bat.low_alert_on = 1;
    }
    if (g_bat.flag25 == 0 && g_bat.flag25_noticed == 0) {
        ShowTimedNotice(NOTICE_FLAG25);
        g_bat.flag25_noticed = 1;
    }
    if (g_bat.source == 0) {
        g_bat.source_seen_zero = 1;
        if (g_bat.source_state == 1) {
            ShowTimedNotice(NOTICE_INTERNAL);
            g_bat.source_state = 0;
            UiPostEvent(1, EVENT_SOURCE, 0);
        }
    } else if (g_bat.source_state == 0) {
        if (g_bat.source_seen_zero != 0) {
            ShowTimedNotice(NOTICE_EXTERNAL);
            UiPostEvent(1, EVENT_SOURCE, 0);
        }
        g_bat.source_state = 1;
    }
}

void ui_battery_reset(void) { g_bat = Mirror{}; }

u8 ui_bat_source(void) { return g_bat.source; }
u8 ui_bat_flag24(void) { return g_bat.flag24; }
u8 ui_bat_flag25(void) { return g_bat.flag25; }
u8 ui_bat_flag26(void) { return g_bat.flag26; }
u32 ui_bat_word0(void) { return g_bat.word0; }
u32 ui_bat_word1(void) { return g_bat.word1; }
u8 ui_bat_level(void) { return g_bat.level; }
u32 ui_bat_bars(void) { return g_bat.bars; }
u16 ui_bat_half(void) { return g_bat.half; }

UiBatteryIndicator ui_bat_indicator(void) {
    return UiBatteryIndicator{g_bat.bars != 0 ? u8{1} : u8{0}, g_bat.bars,
                              g_bat.source != 0 ? u8{1} : u8{0}, g_bat.flag24 != 0 ? u8{1} : u8{0}};
}
