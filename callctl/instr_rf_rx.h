// callctl/instr_rf_rx.h: the receiver option commands of table B (CP task):
//   70 n      receiver option A of the current RF channel: 0 or 1 through the session (which
//             remembers it), 2 from the channel raster (on the raster: 1) without touching the
//             session's value;
//   386 b     receiver option B (1 when b is not 0);
//   84/85/86  retune the receiver on its current frequency with mode value 2/1/0;
//   303 n     the same by value: 1, 2, 3 as 86, 85, 84; any other value or form: 3.
//   700 [n]   the P25 operating mode: none answers 1 while call control runs mode 2, 3 in mode 3,
//             else 0; n of 0..2 requests that mode from call control (4 while the active
//             protocol mode is busy); 3 answers 3, a value above 3 answers 3 before the busy test.
// No current RF channel, or a setup that cannot be applied: 70 and 386 answer 4.
//
// Calls: instr_rf_rx_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

// The receiver tuned again to its current frequency with the given mode value.
void instr_rx_retune(u32 mode);

void instr_rf_rx_register(void);
