// radio_hw/dsp_cmd.cpp: the command wrappers.
#include "radio_hw/dsp_cmd.h"

#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_link.h"

namespace {

void checked(int result) {
    if (result != 0) {
        fatal(0, 0, SYS_HERE());
    }
}

// A command without arguments or result.
void plain(u16 command) { checked(dsp_call(command, 0, nullptr, 0, nullptr)); }

// A command with one 2-byte in argument, sent big-endian.
void with_word(u16 command, u16 value) {
    u8 v[2];
    be16_put(v, value);
    DspArg arg{2, v, DSP_ARG_IN};
    checked(dsp_call(command, 0, nullptr, 1, &arg));
}

// A command with one in record of size bytes.
void with_record(u16 command, const u8 *record, u32 size) {
    DspArg arg{size, const_cast<u8 *>(record), DSP_ARG_IN};
    checked(dsp_call(command, 0, nullptr, 1, &arg));
}

// count out words, each a 2-byte argument, read back big-endian.
void out_words(u16 command, u16 *dst, u32 count) {
    u8 raw[4][2] = {};
    DspArg args[4];
    for (u32 i = 0; i < count; ++i) {
        args[i] = {2, raw[i], DSP_ARG_OUT};
    }
    checked(dsp_call(command, 0, nullptr, static_cast<u16>(count), args));
    for (u32 i = 0; i < count; ++i) {
        dst[i] = be16_get(raw[i]);
    }
}

}  // namespace

u16 dsp_send_cmd0(void) {
    u8 result[2] = {};
    checked(dsp_call(0, 2, result, 0, nullptr));
    return be16_get(result);
}

void dsp_send_cmd36(u16 mode) { with_word(36, mode); }
void dsp_send_cmd84(void) { plain(84); }
void dsp_send_cmd85(void) { plain(85); }
void dsp_send_cmd89(void) { plain(89); }
void dsp_send_cmd93(const u8 *probe18) { with_record(93, probe18, 18); }
void dsp_send_cmd94(u16 *peaks4) { out_words(94, peaks4, 4); }
void dsp_send_cmd95(u16 *free2) { out_words(95, free2, 2); }
void dsp_send_cmd96(const u8 *start6) { with_record(96, start6, 6); }
void dsp_send_cmd97(const u8 *block8) { with_record(97, block8, 8); }
void dsp_send_cmd98(const u8 *cancel2) { with_record(98, cancel2, 2); }
void dsp_send_cmd99(const u8 *start14) { with_record(99, start14, 14); }
void dsp_send_cmd100(const u8 *block40) { with_record(100, block40, 40); }
void dsp_send_cmd101(const u8 *cancel2) { with_record(101, cancel2, 2); }
void dsp_send_cmd103(u16 timing) { with_word(103, timing); }
void dsp_send_cmd104(void) { plain(104); }
void dsp_send_cmd105(const u8 *block82) { with_record(105, block82, 82); }

void dsp_send_cmd111(u16 which, u8 *mi8) {
    u8 v[2];
    be16_put(v, which);
    DspArg args[2] = {{2, v, DSP_ARG_IN}, {8, mi8, DSP_ARG_OUT}};
    checked(dsp_call(111, 0, nullptr, 2, args));
}

void dsp_send_cmd140(u8 *state26) {
    DspArg arg{26, state26, DSP_ARG_OUT};
    checked(dsp_call(140, 0, nullptr, 1, &arg));
}

void dsp_send_cmd141(const u8 *word4) { with_record(141, word4, 4); }
