// instrumentation/commands/sysman_ch.h: what a control head reports to the command console: its
// error dump (0x1CF1), its text lines (0x1D4D) and a value (0x1CF3), each turned into console
// replies under reply code 265 (the value under 256).
//
// The messages come from a peer: every field is read within the message's length, and texts are
// cut at their end or at 340 characters. A text line that is not the last one leaves the answer
// open (no prompt) without arming a continuation, so lines that come faster than the console
// writes them never meet a continuation still pending.
//
// Calls: the PERS task's message handler.
#pragma once
#include "runtime/message.h"

constexpr u32 SYSMAN_CH_REPLY = 265;
constexpr u32 SYSMAN_CH_VALUE_REPLY = 256;
constexpr MessageId SYSMAN_MSG_CH_ERROR_DUMP = 0x1CF1;
constexpr MessageId SYSMAN_MSG_CH_VALUE = 0x1CF3;
constexpr MessageId SYSMAN_MSG_CH_TEXT = 0x1D4D;

// 0x1CF1: u32 code at 12 (0: nothing dumped), the source file's name from 17 (ended before 68),
// u32 aux 1 at 68, u32 aux 2 at 72, u16 line at 76, u8 task id at 78, the task's name from 80.
namespace ch_dump {
constexpr u32 CODE = 12;
constexpr u32 FILE = 17;
constexpr u32 FILE_END = 68;
constexpr u32 AUX1 = 68;
constexpr u32 AUX2 = 72;
constexpr u32 LINE = 76;
constexpr u32 TASK = 78;
constexpr u32 TASK_NAME = 80;
}  // namespace ch_dump
// 0x1D4D: u8 last-line flag at 12, the text from 16. 0x1CF3: u8 value at 16.
constexpr u32 SYSMAN_CH_TEXT_LAST = 12;
constexpr u32 SYSMAN_CH_TEXT_AT = 16;
constexpr u32 SYSMAN_CH_VALUE_AT = 16;

void sysman_error_dump(const TaskMessage *message);
void sysman_ch_text(const TaskMessage *message);
void sysman_ch_value(const TaskMessage *message);

// Event lines (aux1, aux2).
enum : s32 {
    SYSMAN_EVLOG_CH_SHORT = 18441,  // a control head's message shorter than its fields (id, length)
};
