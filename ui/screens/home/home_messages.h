// ui/screens/home/home_messages.h: what the home screen does with the UI messages that reach the
// active screen chain and with the engine's internal messages (window event 9). Most update the
// stores and recompose the screen; every message is taken.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"

struct HomeRecord;

constexpr u32 HOME_TALK_TEXT_BYTES = 61;
constexpr u32 HOME_EVENT142_GAP_MS = 1200;

void home_on_message(PwWindow *window, HomeRecord *record, const TaskMessage *message);
void home_ui_event_notice(const TaskMessage *message, HomeRecord *record);
// The talk fields (the head redraw and 0x1C7F/0x1C81).
void home_talk_fields_set(u8 flag, u8 number, const char *text, const char *text_b);
u8 home_talk_flag(void);
u8 home_talk_number(void);
const char *home_talk_text(void);
const char *home_talk_text_b(void);

void home_messages_reset(void);

enum : s32 {
    HOME_MSG_EVLOG_1CAA = 1773,
    HOME_MSG_EVLOG_1CAE_KIND = 1805,
    HOME_MSG_EVLOG_NO_HEAD = 1419,
    HOME_MSG_EVLOG_NOT_HOME = 2381,
    HOME_MSG_EVLOG_EVENT1 = 2425,
    HOME_MSG_EVLOG_EVENT4 = 2397,
    HOME_MSG_EVLOG_EVENT16 = 2441,
};
