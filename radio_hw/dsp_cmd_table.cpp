// radio_hw/dsp_cmd_table.cpp: the command wrappers of the table, one per command, and the
// wrappers with variable arguments.
#include <array>

#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_lines.h"
#include "radio_hw/dsp_link.h"

namespace {

void checked(int result) {
    if (result != 0) {
        fatal(0, 0, SYS_HERE());
    }
}

// The four shapes most commands take: no argument and no answer, an answer of one word, one word
// in, a record of a fixed size in.
void send_plain(u16 command) { checked(dsp_call(command, 0, nullptr, 0, nullptr)); }

u16 ask_word(u16 command) {
    u8 r[2] = {};
    checked(dsp_call(command, 2, r, 0, nullptr));
    return be16_get(r);
}

void send_word(u16 command, u16 value) {
    u8 b[2];
    be16_put(b, value);
    DspArg args[] = {{2, b, DSP_ARG_IN}};
    checked(dsp_call(command, 0, nullptr, 1, args));
}

void send_bytes(u16 command, u16 length, const u8 *record) {
    DspArg args[] = {{length, const_cast<u8 *>(record), DSP_ARG_IN}};
    checked(dsp_call(command, 0, nullptr, 1, args));
}

}  // namespace

u16 dsp_send_cmd1(void) { return ask_word(1); }
u16 dsp_send_cmd2(void) { return ask_word(2); }
u16 dsp_send_cmd3(void) { return ask_word(3); }
void dsp_cmd_tx_start(void) { send_plain(4); }
void dsp_cmd_receive(void) { send_plain(5); }
void dsp_cmd_tx_audio(void) { send_plain(6); }
void dsp_send_cmd7(void) { send_plain(7); }
void dsp_send_cmd8(u16 a0) { send_word(8, a0); }
void dsp_send_cmd9(u16 a0) { send_word(9, a0); }
void dsp_send_cmd11(const u8 *a0) { send_bytes(11, 16, a0); }
void dsp_send_cmd12(void) { send_plain(12); }
void dsp_send_cmd13(void) { send_plain(13); }
void dsp_send_cmd14(const u8 *a0) { send_bytes(14, 20, a0); }
void dsp_send_cmd15(const u8 *a0) { send_bytes(15, 18, a0); }
void dsp_send_cmd16(void) { send_plain(16); }
void dsp_send_cmd17(void) { send_plain(17); }
void dsp_send_cmd18(void) { send_plain(18); }
void dsp_send_cmd20(u16 a0) { send_word(20, a0); }
void dsp_send_cmd21(void) { send_plain(21); }
void dsp_send_cmd22(void) { send_plain(22); }
void dsp_send_cmd23(const u8 *a0) { send_bytes(23, 84, a0); }
void dsp_send_cmd24(u16 a0) { send_word(24, a0); }
void dsp_send_cmd25(void) { send_plain(25); }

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

void dsp_send_cmd30(void) { send_plain(30); }
void dsp_send_cmd31(void) { send_plain(31); }
void dsp_send_cmd32(void) { send_plain(32); }
void dsp_send_cmd33(u16 a0) { send_word(33, a0); }
void dsp_send_cmd34(u16 a0) { send_word(34, a0); }
void dsp_send_cmd35(u16 a0) { send_word(35, a0); }
u16 dsp_send_cmd37(void) { return ask_word(37); }
void dsp_set_audio_state38(u16 a0) { send_word(38, a0); }
void dsp_set_audio_state39(u16 a0) { send_word(39, a0); }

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

void dsp_send_cmd42(void) { send_plain(42); }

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

void dsp_send_cmd47(const u8 *a0) { send_bytes(47, 6, a0); }
void dsp_send_cmd48(const u8 *a0) { send_bytes(48, 8, a0); }
void dsp_send_cmd49(const u8 *a0) { send_bytes(49, 12, a0); }
void dsp_send_cmd50(const u8 *a0) { send_bytes(50, 12, a0); }
void dsp_send_cmd51(void) { send_plain(51); }
void dsp_send_cmd52(void) { send_plain(52); }
void dsp_send_cmd53(void) { send_plain(53); }
void dsp_send_cmd54(u16 a0) { send_word(54, a0); }
void dsp_send_cmd55(void) { send_plain(55); }
void dsp_send_cmd56(void) { send_plain(56); }
void dsp_send_cmd57(void) { send_plain(57); }
void dsp_send_cmd58(void) { send_plain(58); }
void dsp_send_cmd59(const u8 *a0) { send_bytes(59, 106, a0); }
void dsp_send_cmd60(const u8 *a0) { send_bytes(60, 34, a0); }
void dsp_send_cmd61(void) { send_plain(61); }
void dsp_send_cmd62(void) { send_plain(62); }
void dsp_send_cmd63(void) { send_plain(63); }
void dsp_send_cmd64(const u8 *a0) { send_bytes(64, 86, a0); }
void dsp_send_cmd65(u16 a0) { send_word(65, a0); }
void dsp_send_cmd66(void) { send_plain(66); }

void dsp_send_cmd67(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(67, 0, nullptr, 2, args));
}

void dsp_send_cmd68(const u8 *a0) { send_bytes(68, 4, a0); }
void dsp_send_cmd69(const u8 *a0) { send_bytes(69, 16, a0); }
void dsp_send_cmd70(void) { send_plain(70); }
void dsp_send_cmd71(const u8 *a0) { send_bytes(71, 104, a0); }
void dsp_send_cmd72(const u8 *a0) { send_bytes(72, 6, a0); }
void dsp_send_cmd73(u16 a0) { send_word(73, a0); }
void dsp_send_cmd74(const u8 *a0) { send_bytes(74, 10, a0); }
void dsp_send_cmd75(void) { send_plain(75); }
u16 dsp_send_cmd76(void) { return ask_word(76); }
u16 dsp_send_cmd77(void) { return ask_word(77); }
void dsp_send_cmd79(const u8 *a0) { send_bytes(79, 12, a0); }
void dsp_send_cmd80(u16 a0) { send_word(80, a0); }
void dsp_send_cmd81(u16 a0) { send_word(81, a0); }
void dsp_send_cmd82(u16 a0) { send_word(82, a0); }
void dsp_send_cmd83(u16 a0) { send_word(83, a0); }
void dsp_send_cmd87(u16 a0) { send_word(87, a0); }
void dsp_send_cmd88(u16 a0) { send_word(88, a0); }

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

void dsp_send_cmd102(u16 a0) { send_word(102, a0); }
void dsp_send_cmd106(u16 a0) { send_word(106, a0); }
void dsp_send_cmd107(const u8 *a0) { send_bytes(107, 42, a0); }
void dsp_send_cmd108(const u8 *a0) { send_bytes(108, 42, a0); }
void dsp_send_cmd109(const u8 *a0) { send_bytes(109, 4, a0); }
void dsp_send_cmd110(const u8 *a0) { send_bytes(110, 34, a0); }
void dsp_send_cmd112(const u8 *a0) { send_bytes(112, 78, a0); }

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

void dsp_crypto_cmd116(const u8 *a0) { send_bytes(116, 36, a0); }
void dsp_send_cmd117(u16 a0) { send_word(117, a0); }
void dsp_crypto_cmd118(const u8 *a0) { send_bytes(118, 24, a0); }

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

void dsp_send_cmd120(u16 a0) { send_word(120, a0); }
void dsp_send_cmd121(u16 a0) { send_word(121, a0); }
void dsp_send_cmd122(u16 a0) { send_word(122, a0); }
void dsp_send_cmd123(u16 a0) { send_word(123, a0); }
void dsp_send_cmd124(u16 a0) { send_word(124, a0); }
void dsp_send_cmd125(const u8 *a0) { send_bytes(125, 6, a0); }
void dsp_send_cmd126(const u8 *a0) { send_bytes(126, 74, a0); }
void dsp_send_cmd127(const u8 *a0) { send_bytes(127, 14, a0); }
void dsp_send_cmd128(void) { send_plain(128); }
void dsp_send_cmd129(u16 a0) { send_word(129, a0); }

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

void dsp_send_cmd131(void) { send_plain(131); }

void dsp_send_cmd133(const u8 *a0, u16 a1) {
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{4, const_cast<u8 *>(a0), DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(133, 0, nullptr, 2, args));
}

void dsp_send_cmd134(u16 a0) { send_word(134, a0); }

void dsp_send_cmd135(u16 a0, const u8 *a1) {
    u8 b0[2];
    be16_put(b0, a0);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {26, const_cast<u8 *>(a1), DSP_ARG_IN}};
    checked(dsp_call(135, 0, nullptr, 2, args));
}

void dsp_send_cmd136(u16 a0) { send_word(136, a0); }

void dsp_send_cmd137(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(137, 0, nullptr, 2, args));
}

void dsp_send_cmd138(u16 a0) { send_word(138, a0); }

namespace {
s32 g_selected_path = -1;
}  // namespace
// The DSP contract has no command of its own for the path: the selection is kept here, where the
// held channel's client and its tests read it back.
void dsp_select_path(s32 path) { g_selected_path = path; }
s32 dsp_selected_path(void) { return g_selected_path; }
void dsp_send_cmd139(u16 a0) { send_word(139, a0); }
void dsp_send_cmd142(u16 a0) { send_word(142, a0); }
void dsp_send_cmd143(u16 a0) { send_word(143, a0); }
void dsp_send_cmd144(u16 a0) { send_word(144, a0); }
void dsp_send_cmd145(u16 a0) { send_word(145, a0); }
u16 dsp_send_cmd146(void) { return ask_word(146); }
void dsp_send_cmd147(void) { send_plain(147); }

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

u16 dsp_send_cmd152(void) { return ask_word(152); }

void dsp_send_cmd156(u16 a0, u16 a1) {
    u8 b0[2];
    be16_put(b0, a0);
    u8 b1[2];
    be16_put(b1, a1);
    DspArg args[] = {{2, b0, DSP_ARG_IN}, {2, b1, DSP_ARG_IN}};
    checked(dsp_call(156, 0, nullptr, 2, args));
}

u16 dsp_send_cmd158(void) { return ask_word(158); }
u16 dsp_send_cmd159(void) { return ask_word(159); }
void dsp_send_cmd164(const u8 *a0) { send_bytes(164, 6, a0); }
void dsp_send_cmd165(u16 a0) { send_word(165, a0); }
void dsp_send_cmd166(const u8 *a0) { send_bytes(166, 22, a0); }
void dsp_send_cmd167(const u8 *a0) { send_bytes(167, 8, a0); }
void dsp_send_cmd168(u16 a0) { send_word(168, a0); }
void dsp_send_cmd169(u16 a0) { send_word(169, a0); }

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
    dsp_line_slots_apply();  // the three audio-line slots follow every list
}

void dsp_send_cmd157(u16 length, const u8 *data) {
    u8 n[2];
    be16_put(n, length);
    DspArg args[] = {{2, n, DSP_ARG_IN}, {length, const_cast<u8 *>(data), DSP_ARG_IN}};
    checked(dsp_call(157, 0, nullptr, 2, args));
}
