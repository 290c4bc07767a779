// ui/screens/home/home_messages.cpp
#include "ui/screens/home/home_messages.h"

// MINIMAL BODY until the home messages are built: every message is taken without effect.
void home_on_message(PwWindow *, HomeRecord *, const TaskMessage *) {}
void home_ui_event_notice(const TaskMessage *, HomeRecord *) {}
void home_talk_fields_set(u8, u8, const char *, const char *) {}
u8 home_talk_flag(void) { return 0; }
u8 home_talk_number(void) { return 0; }
const char *home_talk_text(void) { return ""; }
const char *home_talk_text_b(void) { return ""; }
void home_messages_reset(void) {}
