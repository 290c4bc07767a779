// radio_hw/dsp_cmd_table.cpp: the command wrappers of the table, one per command, and the
// wrappers with variable arguments.
#include <array>

#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_link.h"

namespace {

void checked(int result) {
    if (result != 0) {
        fatal(0, 0, SYS_HERE());
    }
}

}  // namespace

u16 dsp_send_cmd1(void) {
    u8 r[2] = {};
    checked(dsp_call(1, 2, r, 0, nullptr));
    return be16_get(r);
}

u16 dsp_send_cmd2(void) {
    u8 r[2] = {};
    checked(dsp_call(2, 2, r, 0, nullptr));
    return be16_get(r);
}

u16 dsp_send_cmd3(void) {
    u8 r[2] = {};
    checked(dsp_call(3, 2, r, 0, nullptr));
    return be16_get(r);
}

void dsp_cmd_tx_start(void) {
    checked(dsp_call(4, 0, nullptr, 0, nullptr));
}

void dsp_cmd_receive(void) {
    checked(dsp_call(5, 0, nullptr, 0, nullptr));
}

void dsp_cmd_tx_audio(void) {
    checked(dsp_call(6, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd7(void) {
    checked(dsp_call(7, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd8(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(8, 0, nullptr, 1, args));
}

void dsp_send_cmd9(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(9, 0, nullptr, 1, args));
}

void dsp_send_cmd11(const u8 *a0) {
    DspArg args[] = {{16, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(11, 0, nullptr, 1, args));
}

void dsp_send_cmd12(void) {
    checked(dsp_call(12, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd13(void) {
    checked(dsp_call(13, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd14(const u8 *a0) {
    DspArg args[] = {{20, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(14, 0, nullptr, 1, args));
}

void dsp_send_cmd15(const u8 *a0) {
    DspArg args[] = {{18, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(15, 0, nullptr, 1, args));
}

void dsp_send_cmd16(void) {
    checked(dsp_call(16, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd17(void) {
    checked(dsp_call(17, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd18(void) {
    checked(dsp_call(18, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd20(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(20, 0, nullptr, 1, args));
}

void dsp_send_cmd21(void) {
    checked(dsp_call(21, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd22(void) {
    checked(dsp_call(22, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd23(const u8 *a0) {
    DspArg args[] = {{84, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(23, 0, nullptr, 1, args));
}

void dsp_send_cmd24(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(24, 0, nullptr, 1, args));
}

void dsp_send_cmd25(void) {
    checked(dsp_call(25, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd27(u16 a0, u16 a1, u16 a2) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    u8 b2[2];
    be16_put(b2, a2);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}, {2, b2, DSP_ARG_IN}};
    checked(dsp_call(27, 0, nullptr, 3, args));
}

void dsp_send_cmd28(u16 a0, u16 a1, u16 a2) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    u8 b2[2];
    be16_put(b2, a2);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}, {2, b2, DSP_ARG_IN}};
    checked(dsp_call(28, 0, nullptr, 3, args));
}

void dsp_send_cmd29(u16 a0, u16 a1, u16 a2, u16 a3) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    u8 b2[2];
    be16_put(b2, a2);
    u8 b3[2];
    be16_put(b3, a3);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}, {2, b2, DSP_ARG_IN}, {2, b3, DSP_ARG_IN}};
    checked(dsp_call(29, 0, nullptr, 4, args));
}

void dsp_send_cmd30(void) {
    checked(dsp_call(30, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd31(void) {
    checked(dsp_call(31, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd32(void) {
    checked(dsp_call(32, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd33(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(33, 0, nullptr, 1, args));
}

void dsp_send_cmd34(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(34, 0, nullptr, 1, args));
}

void dsp_send_cmd35(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(35, 0, nullptr, 1, args));
}

u16 dsp_send_cmd37(void) {
    u8 r[2] = {};
    checked(dsp_call(37, 2, r, 0, nullptr));
    return be16_get(r);
}

void dsp_set_audio_state38(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(38, 0, nullptr, 1, args));
}

void dsp_set_audio_state39(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(39, 0, nullptr, 1, args));
}

u16 dsp_send_cmd40(u16 *a0) {
    u8 b0[2] = {};
    DspArg args[] = {{2, b0, DSP_ARG_OUT}};
    u8 r[2] = {};
    checked(dsp_call(40, 2, r, 1, args));
    *a0 = be16_get(b0);
    return be16_get(r);
}

void dsp_send_cmd41(u16 *a0, u16 *a1, u16 *a2, u16 *a3) {
    u8 b0[2] = {};
    u8 b1[2] = {};
    u8 b2[2] = {};
    u8 b3[2] = {};
    DspArg args[] = {{2, b0, DSP_ARG_OUT}, {2, b1, DSP_ARG_OUT}, {2, b2, DSP_ARG_OUT}, {2, b3, DSP_ARG_OUT}};
    checked(dsp_call(41, 0, nullptr, 4, args));
    *a0 = be16_get(b0);
    *a1 = be16_get(b1);
    *a2 = be16_get(b2);
    *a3 = be16_get(b3);
}

void dsp_send_cmd42(void) {
    checked(dsp_call(42, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd43(u16 *a0, u16 *a1) {
    u8 b0[2] = {};
    u8 b1[2] = {};
    DspArg args[] = {{2, b0, DSP_ARG_OUT}, {2, b1, DSP_ARG_OUT}};
    checked(dsp_call(43, 0, nullptr, 2, args));
    *a0 = be16_get(b0);
    *a1 = be16_get(b1);
}

void dsp_send_cmd44(const u8 *a0, const u8 *a1) {
    DspArg args[] = {{10, const_cast<u8 *>(a0), DSP_ARG_IN}, {10, const_cast<u8 *>(a1), DSP_ARG_IN}};
    checked(dsp_call(44, 0, nullptr, 2, args));
}

void dsp_send_cmd45(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(45, 0, nullptr, 2, args));
}

void dsp_send_cmd46(u16 a0, const u8 *a1, const u8 *a2, u16 a3) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b3[2];
    be16_put(b3, a3);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {20, const_cast<u8 *>(a1), DSP_ARG_IN}, {10, const_cast<u8 *>(a2), DSP_ARG_IN}, {2, b3, DSP_ARG_IN}};
    checked(dsp_call(46, 0, nullptr, 4, args));
}

void dsp_send_cmd47(const u8 *a0) {
    DspArg args[] = {{6, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(47, 0, nullptr, 1, args));
}

void dsp_send_cmd48(const u8 *a0) {
    DspArg args[] = {{8, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(48, 0, nullptr, 1, args));
}

void dsp_send_cmd49(const u8 *a0) {
    DspArg args[] = {{12, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(49, 0, nullptr, 1, args));
}

void dsp_send_cmd50(const u8 *a0) {
    DspArg args[] = {{12, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(50, 0, nullptr, 1, args));
}

void dsp_send_cmd51(void) {
    checked(dsp_call(51, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd52(void) {
    checked(dsp_call(52, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd53(void) {
    checked(dsp_call(53, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd54(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(54, 0, nullptr, 1, args));
}

void dsp_send_cmd55(void) {
    checked(dsp_call(55, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd56(void) {
    checked(dsp_call(56, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd57(void) {
    checked(dsp_call(57, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd58(void) {
    checked(dsp_call(58, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd59(const u8 *a0) {
    DspArg args[] = {{106, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(59, 0, nullptr, 1, args));
}

void dsp_send_cmd60(const u8 *a0) {
    DspArg args[] = {{34, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(60, 0, nullptr, 1, args));
}

void dsp_send_cmd61(void) {
    checked(dsp_call(61, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd62(void) {
    checked(dsp_call(62, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd63(void) {
    checked(dsp_call(63, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd64(const u8 *a0) {
    DspArg args[] = {{86, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(64, 0, nullptr, 1, args));
}

void dsp_send_cmd65(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(65, 0, nullptr, 1, args));
}

void dsp_send_cmd66(void) {
    checked(dsp_call(66, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd67(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(67, 0, nullptr, 2, args));
}

void dsp_send_cmd68(const u8 *a0) {
    DspArg args[] = {{4, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(68, 0, nullptr, 1, args));
}

void dsp_send_cmd69(const u8 *a0) {
    DspArg args[] = {{16, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(69, 0, nullptr, 1, args));
}

void dsp_send_cmd70(void) {
    checked(dsp_call(70, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd71(const u8 *a0) {
    DspArg args[] = {{104, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(71, 0, nullptr, 1, args));
}

void dsp_send_cmd72(const u8 *a0) {
    DspArg args[] = {{6, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(72, 0, nullptr, 1, args));
}

void dsp_send_cmd73(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(73, 0, nullptr, 1, args));
}

void dsp_send_cmd74(const u8 *a0) {
    DspArg args[] = {{10, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(74, 0, nullptr, 1, args));
}

void dsp_send_cmd75(void) {
    checked(dsp_call(75, 0, nullptr, 0, nullptr));
}

u16 dsp_send_cmd76(void) {
    u8 r[2] = {};
    checked(dsp_call(76, 2, r, 0, nullptr));
    return be16_get(r);
}

u16 dsp_send_cmd77(void) {
    u8 r[2] = {};
    checked(dsp_call(77, 2, r, 0, nullptr));
    return be16_get(r);
}

void dsp_send_cmd79(const u8 *a0) {
    DspArg args[] = {{12, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(79, 0, nullptr, 1, args));
}

void dsp_send_cmd80(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(80, 0, nullptr, 1, args));
}

void dsp_send_cmd81(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(81, 0, nullptr, 1, args));
}

void dsp_send_cmd82(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(82, 0, nullptr, 1, args));
}

void dsp_send_cmd83(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(83, 0, nullptr, 1, args));
}

void dsp_send_cmd87(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(87, 0, nullptr, 1, args));
}

void dsp_send_cmd88(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(88, 0, nullptr, 1, args));
}

void dsp_send_cmd90(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(90, 0, nullptr, 2, args));
}

void dsp_send_cmd91(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(91, 0, nullptr, 2, args));
}

void dsp_send_cmd92(u16 a0, const u8 *a1) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {16, const_cast<u8 *>(a1), DSP_ARG_IN}};
    checked(dsp_call(92, 0, nullptr, 2, args));
}

void dsp_send_cmd102(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(102, 0, nullptr, 1, args));
}

void dsp_send_cmd106(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(106, 0, nullptr, 1, args));
}

void dsp_send_cmd107(const u8 *a0) {
    DspArg args[] = {{42, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(107, 0, nullptr, 1, args));
}

void dsp_send_cmd108(const u8 *a0) {
    DspArg args[] = {{42, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(108, 0, nullptr, 1, args));
}

void dsp_send_cmd109(const u8 *a0) {
    DspArg args[] = {{4, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(109, 0, nullptr, 1, args));
}

void dsp_send_cmd110(const u8 *a0) {
    DspArg args[] = {{34, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(110, 0, nullptr, 1, args));
}

void dsp_send_cmd112(const u8 *a0) {
    DspArg args[] = {{78, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(112, 0, nullptr, 1, args));
}

void dsp_crypto_cmd113(u8 *a0, const u8 *a1) {
    DspArg args[] = {{4, a0, DSP_ARG_OUT}, {20, const_cast<u8 *>(a1), DSP_ARG_IN}};
    checked(dsp_call(113, 0, nullptr, 2, args));
}

void dsp_crypto_cmd114(u8 *a0, const u8 *a1) {
    DspArg args[] = {{4, a0, DSP_ARG_OUT}, {16, const_cast<u8 *>(a1), DSP_ARG_IN}};
    checked(dsp_call(114, 0, nullptr, 2, args));
}

void dsp_crypto_cmd115(u16 a0, u16 *a1, u16 *a2, u8 *a3) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2] = {};
    u8 b2[2] = {};
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_OUT}, {2, b2, DSP_ARG_OUT}, {16, a3, DSP_ARG_OUT}};
    checked(dsp_call(115, 0, nullptr, 4, args));
    *a1 = be16_get(b1);
    *a2 = be16_get(b2);
}

void dsp_crypto_cmd116(const u8 *a0) {
    DspArg args[] = {{36, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(116, 0, nullptr, 1, args));
}

void dsp_send_cmd117(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(117, 0, nullptr, 1, args));
}

void dsp_crypto_cmd118(const u8 *a0) {
    DspArg args[] = {{24, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(118, 0, nullptr, 1, args));
}

void dsp_send_cmd119(u16 a0, u16 a1, u16 a2) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    u8 b2[2];
    be16_put(b2, a2);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}, {2, b2, DSP_ARG_IN}};
    checked(dsp_call(119, 0, nullptr, 3, args));
}

void dsp_send_cmd120(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(120, 0, nullptr, 1, args));
}

void dsp_send_cmd121(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(121, 0, nullptr, 1, args));
}

void dsp_send_cmd122(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(122, 0, nullptr, 1, args));
}

void dsp_send_cmd123(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(123, 0, nullptr, 1, args));
}

void dsp_send_cmd124(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(124, 0, nullptr, 1, args));
}

void dsp_send_cmd125(const u8 *a0) {
    DspArg args[] = {{6, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(125, 0, nullptr, 1, args));
}

void dsp_send_cmd126(const u8 *a0) {
    DspArg args[] = {{74, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(126, 0, nullptr, 1, args));
}

void dsp_send_cmd127(const u8 *a0) {
    DspArg args[] = {{14, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(127, 0, nullptr, 1, args));
}

void dsp_send_cmd128(void) {
    checked(dsp_call(128, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd129(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(129, 0, nullptr, 1, args));
}

void dsp_send_cmd130(u16 a0, const u8 *a1, u16 a2, u16 a3) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b2[2];
    be16_put(b2, a2);
    u8 b3[2];
    be16_put(b3, a3);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {4, const_cast<u8 *>(a1), DSP_ARG_IN}, {2, b2, DSP_ARG_IN}, {2, b3, DSP_ARG_IN}};
    checked(dsp_call(130, 0, nullptr, 4, args));
}

void dsp_send_cmd131(void) {
    checked(dsp_call(131, 0, nullptr, 0, nullptr));
}

void dsp_send_cmd133(const u8 *a0, u16 a1) {
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{4, const_cast<u8 *>(a0), DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(133, 0, nullptr, 2, args));
}

void dsp_send_cmd134(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(134, 0, nullptr, 1, args));
}

void dsp_send_cmd135(u16 a0, const u8 *a1) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {26, const_cast<u8 *>(a1), DSP_ARG_IN}};
    checked(dsp_call(135, 0, nullptr, 2, args));
}

void dsp_send_cmd136(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(136, 0, nullptr, 1, args));
}

void dsp_send_cmd137(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(137, 0, nullptr, 2, args));
}

void dsp_send_cmd138(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(138, 0, nullptr, 1, args));
}

void dsp_send_cmd139(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(139, 0, nullptr, 1, args));
}

void dsp_send_cmd142(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(142, 0, nullptr, 1, args));
}

void dsp_send_cmd143(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(143, 0, nullptr, 1, args));
}

void dsp_send_cmd144(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(144, 0, nullptr, 1, args));
}

void dsp_send_cmd145(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(145, 0, nullptr, 1, args));
}

u16 dsp_send_cmd146(void) {
    u8 r[2] = {};
    checked(dsp_call(146, 2, r, 0, nullptr));
    return be16_get(r);
}

void dsp_send_cmd147(void) {
    checked(dsp_call(147, 0, nullptr, 0, nullptr));
}

u16 dsp_send_cmd150(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    u8 r[2] = {};
    checked(dsp_call(150, 2, r, 2, args));
    return be16_get(r);
}

u16 dsp_send_cmd152(void) {
    u8 r[2] = {};
    checked(dsp_call(152, 2, r, 0, nullptr));
    return be16_get(r);
}

void dsp_send_cmd156(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(156, 0, nullptr, 2, args));
}

u16 dsp_send_cmd158(void) {
    u8 r[2] = {};
    checked(dsp_call(158, 2, r, 0, nullptr));
    return be16_get(r);
}

u16 dsp_send_cmd159(void) {
    u8 r[2] = {};
    checked(dsp_call(159, 2, r, 0, nullptr));
    return be16_get(r);
}

void dsp_send_cmd164(const u8 *a0) {
    DspArg args[] = {{6, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(164, 0, nullptr, 1, args));
}

void dsp_send_cmd165(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(165, 0, nullptr, 1, args));
}

void dsp_send_cmd166(const u8 *a0) {
    DspArg args[] = {{22, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(166, 0, nullptr, 1, args));
}

void dsp_send_cmd167(const u8 *a0) {
    DspArg args[] = {{8, const_cast<u8 *>(a0), DSP_ARG_IN}};
    checked(dsp_call(167, 0, nullptr, 1, args));
}

void dsp_send_cmd168(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(168, 0, nullptr, 1, args));
}

void dsp_send_cmd169(u16 a0) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}};
    checked(dsp_call(169, 0, nullptr, 1, args));
}

void dsp_send_cmd19(const u16 *words, u16 count) {
    std::array<u8, 2 * 64> packed{};
    if (count > packed.size() / 2) {
        fatal(count, static_cast<u32>(packed.size() / 2), SYS_HERE());
    }
    for (u16 i = 0; i < count; ++i) {
        be16_put(&packed[2u * i], words[i]);
    }
    u8 n[2];
    be16_put(n, count);
    DspArg args[] = {{2u * count, packed.data(), DSP_ARG_IN}, {2, n, DSP_ARG_IN}};
    checked(dsp_call(19, 0, nullptr, 2, args));
}

void dsp_send_conn_list(const DspConnPair *pairs, u32 count) {
    if (count > DSP_CONN_PAIRS_MAX) {
        fatal(count, DSP_CONN_PAIRS_MAX, SYS_HERE());
    }
    std::array<bool, DSP_CONN_SINK_MAX + 1> used{};
    std::array<u8, 2 * DSP_CONN_PAIRS_MAX> packed{};
    for (u32 i = 0; i < count; ++i) {
        const DspConnPair &p = pairs[i];
        if (p.source > DSP_CONN_SOURCE_MAX || p.sink > DSP_CONN_SINK_MAX || used[p.sink]) {
            fatal(p.source, p.sink, SYS_HERE());
        }
        used[p.sink] = true;
        be16_put(&packed[2 * i], static_cast<u16>(p.source << 8 | p.sink));
    }
    u8 n[2];
    be16_put(n, static_cast<u16>(count));
    DspArg args[] = {{2, n, DSP_ARG_IN}, {2 * count, packed.data(), DSP_ARG_IN}};
    checked(dsp_call(26, 0, nullptr, 2, args));
    // The three audio-line slots are sent again here once the DSP diagnostics keep them.
}

void dsp_send_cmd157(u16 length, const u8 *data) {
    u8 n[2];
    be16_put(n, length);
    DspArg args[] = {{2, n, DSP_ARG_IN}, {length, const_cast<u8 *>(data), DSP_ARG_IN}};
    checked(dsp_call(157, 0, nullptr, 2, args));
}
