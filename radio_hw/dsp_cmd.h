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

// The rest of the table, in command order (radio_hw/dsp_cmd_table.cpp). The comment gives the
// arguments' sizes in bytes (o: out) and a 2-byte result. Commands 10, 78, 86, 132, 148, 149,
// 151, 153 to 155 and 160 to 162 are never sent; 163 is the random-number request (dsp_req.h).
u16 dsp_send_cmd1(void);  // -, result 2
u16 dsp_send_cmd2(void);  // -, result 2
u16 dsp_send_cmd3(void);  // -, result 2
void dsp_cmd_tx_start(void);  // -
void dsp_cmd_receive(void);  // -
void dsp_cmd_tx_audio(void);  // -
void dsp_send_cmd7(void);  // -
void dsp_send_cmd8(u16 a0);  // 2
void dsp_send_cmd9(u16 a0);  // 2
void dsp_send_cmd11(const u8 *a0);  // 16
void dsp_send_cmd12(void);  // -
void dsp_send_cmd13(void);  // -
void dsp_send_cmd14(const u8 *a0);  // 20
void dsp_send_cmd15(const u8 *a0);  // 18
void dsp_send_cmd16(void);  // -
void dsp_send_cmd17(void);  // -
void dsp_send_cmd18(void);  // -
void dsp_send_cmd20(u16 a0);  // 2
void dsp_send_cmd21(void);  // -
void dsp_send_cmd22(void);  // -
void dsp_send_cmd23(const u8 *a0);  // 84
void dsp_send_cmd24(u16 a0);  // 2
void dsp_send_cmd25(void);  // -
void dsp_send_cmd27(u16 a0, u16 a1, u16 a2);  // 2 2 2
void dsp_send_cmd28(u16 a0, u16 a1, u16 a2);  // 2 2 2
void dsp_send_cmd29(u16 a0, u16 a1, u16 a2, u16 a3);  // 2 2 2 2
void dsp_send_cmd30(void);  // -
void dsp_send_cmd31(void);  // -
void dsp_send_cmd32(void);  // -
void dsp_send_cmd33(u16 a0);  // 2
void dsp_send_cmd34(u16 a0);  // 2
void dsp_send_cmd35(u16 a0);  // 2
u16 dsp_send_cmd37(void);  // -, result 2
void dsp_set_audio_state38(u16 a0);  // 2
void dsp_set_audio_state39(u16 a0);  // 2
u16 dsp_send_cmd40(u16 *a0);  // 2o, result 2
void dsp_send_cmd41(u16 *a0, u16 *a1, u16 *a2, u16 *a3);  // 2o 2o 2o 2o
void dsp_send_cmd42(void);  // -
void dsp_send_cmd43(u16 *a0, u16 *a1);  // 2o 2o
void dsp_send_cmd44(const u8 *a0, const u8 *a1);  // 10 10
void dsp_send_cmd45(u16 a0, u16 a1);  // 2 2
void dsp_send_cmd46(u16 a0, const u8 *a1, const u8 *a2, u16 a3);  // 2 20 10 2
void dsp_send_cmd47(const u8 *a0);  // 6
void dsp_send_cmd48(const u8 *a0);  // 8
void dsp_send_cmd49(const u8 *a0);  // 12
void dsp_send_cmd50(const u8 *a0);  // 12
void dsp_send_cmd51(void);  // -
void dsp_send_cmd52(void);  // -
void dsp_send_cmd53(void);  // -
void dsp_send_cmd54(u16 a0);  // 2
void dsp_send_cmd55(void);  // -
void dsp_send_cmd56(void);  // -
void dsp_send_cmd57(void);  // -
void dsp_send_cmd58(void);  // -
void dsp_send_cmd59(const u8 *a0);  // 106
void dsp_send_cmd60(const u8 *a0);  // 34
void dsp_send_cmd61(void);  // -
void dsp_send_cmd62(void);  // -
void dsp_send_cmd63(void);  // -
void dsp_send_cmd64(const u8 *a0);  // 86
void dsp_send_cmd65(u16 a0);  // 2
void dsp_send_cmd66(void);  // -
void dsp_send_cmd67(u16 a0, u16 a1);  // 2 2
void dsp_send_cmd68(const u8 *a0);  // 4
void dsp_send_cmd69(const u8 *a0);  // 16
void dsp_send_cmd70(void);  // -
void dsp_send_cmd71(const u8 *a0);  // 104
void dsp_send_cmd72(const u8 *a0);  // 6
void dsp_send_cmd73(u16 a0);  // 2
void dsp_send_cmd74(const u8 *a0);  // 10
void dsp_send_cmd75(void);  // -
u16 dsp_send_cmd76(void);  // -, result 2
u16 dsp_send_cmd77(void);  // -, result 2
void dsp_send_cmd79(const u8 *a0);  // 12
void dsp_send_cmd80(u16 a0);  // 2
void dsp_send_cmd81(u16 a0);  // 2
void dsp_send_cmd82(u16 a0);  // 2
void dsp_send_cmd83(u16 a0);  // 2
void dsp_send_cmd87(u16 a0);  // 2
void dsp_send_cmd88(u16 a0);  // 2
void dsp_send_cmd90(u16 a0, u16 a1);  // 2 2
void dsp_send_cmd91(u16 a0, u16 a1);  // 2 2
void dsp_send_cmd92(u16 a0, const u8 *a1);  // 2 16
void dsp_send_cmd102(u16 a0);  // 2
void dsp_send_cmd106(u16 a0);  // 2
void dsp_send_cmd107(const u8 *a0);  // 42
void dsp_send_cmd108(const u8 *a0);  // 42
void dsp_send_cmd109(const u8 *a0);  // 4
void dsp_send_cmd110(const u8 *a0);  // 34
void dsp_send_cmd112(const u8 *a0);  // 78
void dsp_crypto_cmd113(u8 *a0, const u8 *a1);  // 4o 20
void dsp_crypto_cmd114(u8 *a0, const u8 *a1);  // 4o 16
void dsp_crypto_cmd115(u16 a0, u16 *a1, u16 *a2, u8 *a3);  // 2 2o 2o 16o
void dsp_crypto_cmd116(const u8 *a0);  // 36
void dsp_send_cmd117(u16 a0);  // 2
void dsp_crypto_cmd118(const u8 *a0);  // 24
void dsp_send_cmd119(u16 a0, u16 a1, u16 a2);  // 2 2 2
void dsp_send_cmd120(u16 a0);  // 2
void dsp_send_cmd121(u16 a0);  // 2
void dsp_send_cmd122(u16 a0);  // 2
void dsp_send_cmd123(u16 a0);  // 2
void dsp_send_cmd124(u16 a0);  // 2
void dsp_send_cmd125(const u8 *a0);  // 6
void dsp_send_cmd126(const u8 *a0);  // 74
void dsp_send_cmd127(const u8 *a0);  // 14
void dsp_send_cmd128(void);  // -
void dsp_send_cmd129(u16 a0);  // 2
void dsp_send_cmd130(u16 a0, const u8 *a1, u16 a2, u16 a3);  // 2 4 2 2
void dsp_send_cmd131(void);  // -
void dsp_send_cmd133(const u8 *a0, u16 a1);  // 4 2
void dsp_send_cmd134(u16 a0);  // 2
void dsp_send_cmd135(u16 a0, const u8 *a1);  // 2 26
void dsp_send_cmd136(u16 a0);  // 2
void dsp_send_cmd137(u16 a0, u16 a1);  // 2 2
void dsp_send_cmd138(u16 a0);  // 2
// The DSP path of a held channel: 4 or 5, or none (-1); dsp_selected_path answers the last one.
void dsp_select_path(s32 path);
s32 dsp_selected_path(void);
void dsp_send_cmd139(u16 a0);  // 2
void dsp_send_cmd142(u16 a0);  // 2
void dsp_send_cmd143(u16 a0);  // 2
void dsp_send_cmd144(u16 a0);  // 2
void dsp_send_cmd145(u16 a0);  // 2
u16 dsp_send_cmd146(void);  // -, result 2
void dsp_send_cmd147(void);  // -
u16 dsp_send_cmd150(u16 a0, u16 a1);  // 2 2, result 2
u16 dsp_send_cmd152(void);  // -, result 2
void dsp_send_cmd156(u16 a0, u16 a1);  // 2 2
u16 dsp_send_cmd158(void);  // -, result 2
u16 dsp_send_cmd159(void);  // -, result 2
void dsp_send_cmd164(const u8 *a0);  // 6
void dsp_send_cmd165(u16 a0);  // 2
void dsp_send_cmd166(const u8 *a0);  // 22
void dsp_send_cmd167(const u8 *a0);  // 8
void dsp_send_cmd168(u16 a0);  // 2
void dsp_send_cmd169(u16 a0);  // 2

// Tone generator B update: count words (sent big-endian), then the count.
void dsp_send_cmd19(const u16 *words, u16 count);
// Audio connection list: count pairs (at most 76), each {source <= 49, sink <= 75}, every sink at
// most once; anything else is fatal. Sent as the count and count words source << 8 | sink.
struct DspConnPair {
    u32 source;
    u32 sink;
};
constexpr u32 DSP_CONN_PAIRS_MAX = 76;
constexpr u32 DSP_CONN_SOURCE_MAX = 49;
constexpr u32 DSP_CONN_SINK_MAX = 75;
void dsp_send_conn_list(const DspConnPair *pairs, u32 count);
// Voice announcement slot data: the length, then length bytes.
void dsp_send_cmd157(u16 length, const u8 *data);

constexpr u16 DSP_CMD_START_CHECK_ANSWER = 1;
constexpr u16 DSP_CMD_NO_GPS = 89;  // the command dsp_send_cmd89 sends
