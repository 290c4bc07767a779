// callctl/instr_rf_cal.h: RF calibration and reference commands of table B (CP task):
//   297 m [f] the reference calibration: m 0 measures once (a final reply for 300 with the sum);
//            else a calibration on frequency m whose values report (final, for 297) has the
//            shape f: 0 eight values, 1 the offset and the doubled sum, else all ten;
//   300 rx [tx] its verification with these offsets: the verdict is a final reply for 300 with
//            (tx, rx, sum), the offsets then put into effect, or 4; none: the help text;
//   301 1    the four oscillator values (0: not calibrated on this board); 301 0 v: "Cal failed:
//            not supported" and 4;
//   302 1    the eight VCO sensitivities in use; 302 0 v: a VCO calibration with tolerance v %
//            (front end held meanwhile): the eight measured values as a final reply, then the
//            sanity text, the values put into effect when all are within tolerance; "Cal failed:
//            database error" / "Cal failed: lock error" and 4;
//   298 n    the transmit VCO deviation calibration: a deferred final reply; the result handler
//            first sends the calibration's value (the frequency it calibrated at), then the
//            outcome: 0, or a text and 4;
//   299      not supported on this platform (4);
//   508      the VCO and VCXO values: "vcxo values: NOT VALID" and the four zeros as intermediate
//            replies, then whether NV item 50 held a value ("vco values: VALID" / "NOT VALID"),
//            then its eight sensitivities as the answer;
//   407      the synthesizer's reference offset: none reads [transmit, receive] of the current
//            channels; a number overrides it for both ("INVALID INPUT" when the synthesizer
//            refuses it); "R"/"r" releases the override; "?" the help text.
// While the transmitter is keyed 298, 300 with offsets and 301/302 0 v answer 4.
//
// Calls: instr_rf_cal_register from the start-up wiring; the handlers in the CP task;
// instr_vcodev_post_result from any task.
#pragma once
#include "console/cmdarg.h"

// The deviation calibration's result (status, value), moved into the CP task.
void instr_vcodev_post_result(u32 status, u32 value);

void instr_rf_cal_register(void);

// Event lines (aux1, aux2).
enum : s32 {
    INSTR_RF_CAL_EVLOG_RETUNE_BUSY = 18230,  // a verified offset: the receiver was busy to retune
};
