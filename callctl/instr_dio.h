// callctl/instr_dio.h: the digital I/O line and board register commands of table B (CP task):
//   393 r v        board register r (0..256) := v (s16), through the indirect register port;
//   394 v          board register 37 := v (0..256; 3 when the board refuses it);
//   395            the port's data register (u16);
//   396 l 0 o      claim line l (3..20) as an output for owner o (0/1);
//   396 l 1 o d    monitor line l as an input for owner o with a debounce of d ms (0..255);
//   397 l          release line l;
//   398 l 0|1      stop or start reporting the changes of input l: each change is a final reply
//                  of its own tagged 159 carrying the line and its level;
//   399 l 0        read line l;  399 l 1 v  drive output l to v (0/1).
// The line services' results are texts sent as intermediate replies tagged with the command's
// identifier; the command's own answer keeps code 0, or 4 where a result has no text.
//
// Calls: instr_dio_register from the start-up wiring; the handlers in the CP task;
// instr_dio_report_change from the line service's change callback.
#pragma once
#include "console/cmdarg.h"

constexpr u32 INSTR_DIO_ID_CHANGE = 159;  // console 398: the change reports' tag

// The input-change callback: a final reply tagged 159 with [line, level].
void instr_dio_report_change(u32 line, u32 level);

void instr_dio_register(void);
