// callctl/instr_rf_test.h: RF and synthesizer test commands of table B (CP task):
//   63, 64   the last received signal strength (s16);
//   72       the lock-detect text: "000", then characters 1 to 3 from FPGA register 5 bits 5 to 7
//            while its sequencer state reads 2, and characters 1 and 2 from register 2 bits 5
//            and 6 while that state reads 2;
//   335 b    FPGA register 0: b 1 sets bit 30, b 0 sets bit 31;
//   375 b    FPGA register 4 bit 24 := b;
//   382      FPGA register 4 bit 15 := 0;
//   390 b    FPGA register 4 bits 28-29 := 1 (b 1) or 2 (b 0);
//   391      DSP value 77 (s16);   411  DSP value 146 (u16);
//   73 b     lock events of both synthesizers as intermediate replies ("LOCK (RX)" and the like):
//            b 1 subscribes, 0 unsubscribes;
//   101 f | tx rx flag   the transmit and receive frequencies (f of 50..1999 is MHz, else Hz;
//            rx 50 MHz..1 GHz; flag 1 needs database 0), then the receiver retunes; 4 while keyed;
//   371 [rx [tx]]  the band frequency offsets of the current channels (-600..600 Hz; one value
//            sets both), the channels tuned again; 4 while keyed;
//   372 [s v] FPGA register 13: none reads (NCO offset Hz, 0, word B); s 1 sets the NCO offset, 2
//            checks, 3 sets word B; 4 while a calibration holds the front end;
//   406 [w [v]] registers 12 and 13 (the NCO word) raw, on RF band 2 boards only (else 4).
//   333 R|T key [v] the synthesizer's test parameters of the receive (R) or transmit (T) side:
//            key 0 the R divider, 1 the word-7 value (charge-pump gain), 2 the word-13 value, 3 the
//            word-13 high value, 4 the fraction denominator, 5 the phase-detector delay (4 and 5
//            one value for both sides); two values read, three set (3 when the synthesizer
//            refuses the value); the next tune takes a new value;
//   340      every band's offset curve rebuilt flat and the stored adjust cleared (band 0's plan
//            sent to the DSP);   341  every band's plan value A cleared (band 0's plan sent);
//   377      the stored receive calibration adjust (s16);
//   376 [mV [mode]] the current receive channel's gain byte as millivolts of level output 1
//            (0 while keyed): none or mode 0 reads, one value or mode 1 sets (4 without a
//            channel), modes 2 and 3 read and set the same byte of the transmit channel;
//   379 [mV] level output 2 in millivolts: read, or set;
//   388 l1..l5 v1..v5  the front-end gain table of the receive frequency's band (levels in mV,
//            values; each 0..65535), sent to the DSP; eight values answer 3.
// Any other parameters answer 3.
//
// Calls: instr_rf_test_register from the start-up wiring; the handlers in the CP task.
#pragma once
#include "console/cmdarg.h"

void instr_rf_test_register(void);

// Event lines (aux1, aux2).
enum : s32 {
    INSTR_RF_TEST_EVLOG_RETUNE_BUSY = 18250,  // new settings while the receiver was busy (command)
};
