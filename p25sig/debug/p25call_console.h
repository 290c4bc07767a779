// p25sig/debug/p25call_console.h: the console's P25 call-parameter and option commands of
// table B: the last received call (720), the DSP's P25 switch (705, one value 0 or 1) and setting (708, 0..5); the transmit
// call parameters (721: without values the line "0:NAC(%3x) 1:TG(%4x) 2:TRG(%6x) 3:MFID(%2x)
// 4:ALGID(%2x) 5:LSD(%2x)", with [field 0..5, value] one of them set); and call control's options
// (732 default mode 0..3, 733 transmit frame limit, 734 data-state hold, 735 the third mode's
// repeat: without values off, with one value on with it; 732 above 3 answers 3). Other shapes 3.
//
// Calls: the CP task (the console's table B), which owns the channel state.
#pragma once
#include "console/cmdarg.h"

enum : u32 {
    P25CALL_MONITOR_ID = 201,      // 702
    P25CALL_DSP_SWITCH_ID = 204,   // 705
    P25CALL_COUNTERS_ID = 206,     // 707
    P25CALL_DSP_SETTING_ID = 207,  // 708
    P25CALL_METRIC_ID = 208,       // 709
    P25CALL_RX_MODE_ID = 214,      // 715
    P25CALL_SYMBOL_WINDOW_ID = 219, // 731
    P25CALL_RX_CALL_ID = 216,      // 720
    P25CALL_TX_PARAMS_ID = 217,    // 721
    P25CALL_DEFAULT_MODE_ID = 220, // 732
    P25CALL_TX_LIMIT_ID = 221,     // 733
    P25CALL_HOLD_ID = 222,         // 734
    P25CALL_MODE3_ID = 223,        // 735
};

void p25call_dsp_switch_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 707: the receive counters: without values 1 when the trunking counters are enabled; 0
// disables, 1 enables and clears the trunking counters (call control's counters enabled and
// disabled with them); 2..5 the trunking counters A..D; 6 the DSP's third measurement (16
// bits); 7 call control's counters in one line; 8 resets call control's counters.
void p25call_counters_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25call_dsp_setting_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 720: the last received call in one line ("Not an APCO Channel" unless the operating mode word
// is 2; by call type group, unit to unit, trunking block, else "INVALID Call Type").
void p25call_rx_call_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25call_tx_params_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void p25call_option_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 702: without values the air-interface log's monitor mode; 0..9 selects it (4, the compact
// records, also switches the DSP's P25 reports on with command 83); above 9: 3.
void p25call_monitor_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 709 1: the DSP's second receive measurement; 709 2: the channel's reception quality (at most
// 9999); one line "%3d", or "?" when there is no value.
void p25call_metric_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 715 0..6: the DSP's receive mode tests (0, 1, 6: command 121 with 0, 2, 3; 5: command 120
// with 3); 2..4 set the channel-mode word to 0..2 and ask call control for P25 mode 1.
void p25call_rx_mode_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
// 731: without values the DSP symbol window option off; 0..1000 on with that value; above: 3.
void p25call_symbol_window_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
