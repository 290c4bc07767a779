// ui/engine/ui_query.h: the radio side's query that waits for the user (UI message 0x1D51), its
// result (0x1D53) and the answer (0x1D52). The engine keeps the first 32 bytes of the last query;
// query 94 is shown as dialog 398, whose soft key 2 answers it and whose soft key 1 forgets it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 UI_QUERY_KEPT_BYTES = 32;
constexpr u32 UI_QUERY_SHOWN = 94;  // the query dialog 398 shows
constexpr MessageId UI_MSG_QUERY = 0x1D51;
constexpr MessageId UI_MSG_QUERY_ANSWER = 0x1D52;  // 32 bytes to the PERS task
constexpr MessageId UI_MSG_QUERY_RESULT = 0x1D53;

void ui_query_received(const TaskMessage *message);  // 0x1D51
void ui_query_result(const TaskMessage *message);    // 0x1D53
void ui_query_answer(void);
void ui_query_clear(void);
const u8 *ui_query_kept(void);  // UI_QUERY_KEPT_BYTES
void ui_post_event_195(void);   // the tone of a query that could not be shown
