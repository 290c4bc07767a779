// instrumentation/instr.h: the instrumentation commands and hooks the base layer calls or fills.
//
// Command tables: rows {command number, handler}; a handler gets the command record and the reply
// record it fills (status 0 output follows, 3 bad parameters, 4 failed). The board layer's
// handlers sit under numbers 27, 62 ("RTC"), 91, 93, 176, 191, 240, 250 and 251, and its output
// table switches board outputs 61, 63, 81 and 82.
//
// Calls: instr_input_hook from the PERS task (the line input functions 41 to 43).
#pragma once
#include "BaseLibrary/cmdarg.h"
#include "platform/types.h"

using InstrHandler = void (*)(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
struct InstrCommandEntry {
    u32 number;
    InstrHandler handler;
};

// A board output the instrumentation switches on and off and reads back.
struct InstrOutputEntry {
    u32 number;
    void (*on)(void);
    void (*off)(void);
    u32 (*read)(void);
};

// Instrumentation test mode that forwards line inputs to the CP task.
constexpr u32 INSTR_TEST_MODE_LINES = 10;
constexpr u32 INSTR_MSG_LINE_INPUT = 0x1853;  // to CP: {u32 function, u8 level, u32 value}

// The action of line input functions 41 to 43: in test mode INSTR_TEST_MODE_LINES, functions 41
// and 43 send INSTR_MSG_LINE_INPUT to the CP task; otherwise nothing.
void instr_input_hook(u32 function, u32 level, u32 p1, u32 p2);
