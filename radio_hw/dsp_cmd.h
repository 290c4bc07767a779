// radio_hw/dsp_cmd.h: the DSP's commands, one wrapper each (dsp_send_cmdN for command N). A 2-byte
// in argument is passed as a u16 value, a longer one as a pointer to a record of that many bytes,
// an out argument as a pointer the reply fills; a 2-byte result is returned. Every wrapper sends
// through dsp_call (radio_hw/dsp_link.h) and ends in fatal(0, 0) when it fails, so a wrapper
// returns only on success.
//
// Calls: from tasks, once the DSP runs.
#pragma once
#include "platform/types.h"

u16 dsp_send_cmd0(void);                 // start check: 1 while the program runs
void dsp_send_cmd36(u16 mode);           // audio path mode; 0 at start-up
void dsp_send_cmd84(void);               // job queue: prepare (opcode 57 or 58 follows)
void dsp_send_cmd85(void);               // job queue: finish
void dsp_send_cmd89(void);               // the GPS receiver is absent
void dsp_send_cmd93(const u8 *probe18);  // link echo probe (opcode 76 answers)
void dsp_send_cmd94(u16 *peaks4);        // four peak readings
void dsp_send_cmd95(u16 *free2);         // two free-resource readings
void dsp_send_cmd96(const u8 *start6);   // RxStartReq {handle, start value, flag, pad}
void dsp_send_cmd97(const u8 *block8);   // RxBlockReq {1, block class, discard flag, last}
void dsp_send_cmd98(const u8 *cancel2);  // RxCancelReq {handle}
void dsp_send_cmd99(const u8 *start14);  // transmit start {1, a, b, c, restart, d, e}
void dsp_send_cmd100(const u8 *block40); // transmit block {1, value, 36 data bytes}
void dsp_send_cmd101(const u8 *cancel2); // transmit cancel {1}
void dsp_send_cmd103(u16 timing);        // receive timing value
void dsp_send_cmd104(void);              // request service reset
void dsp_send_cmd105(const u8 *block82); // request service block
void dsp_send_cmd111(u16 which, u8 *mi8);// message indicator for transmission
void dsp_send_cmd140(u8 *state26);       // 13 state words
void dsp_send_cmd141(const u8 *word4);   // request service word

constexpr u16 DSP_CMD_START_CHECK_ANSWER = 1;
constexpr u16 DSP_CMD_NO_GPS = 89;  // the command dsp_send_cmd89 sends
