// services/dial_string.cpp: dialling a programmed dial string.
#include "services/dial_string.h"

#include "services/dtmf_req.h"

namespace {
constexpr u32 DIAL_TONE_SOURCE_TEXT = 1;  // client mode 0 with source 1: the digits of a text
DtmfReqContext g_context{};
void on_started(void *) {}
void on_ended(void *, u32) {}
constexpr DtmfReqOps kOps{on_started, on_ended};

char code_char(u8 code) {
    if (code <= 9) {
        return static_cast<char>('0' + code);
    }
    switch (code) {
    case DIAL_CODE_STAR: return '*';
    case DIAL_CODE_HASH: return '#';
    case DIAL_CODE_PAUSE: return '-';  // the tone transmission's pause
    default: return 0;
    }
}
}  // namespace

u32 dial_string_codes(const char *text, u32 length, u8 codes[DIAL_CODES_MAX]) {
    u32 count = 0;
    for (u32 i = 0; text != nullptr && i < length && text[i] != 0 && count < DIAL_CODES_MAX; ++i) {
        const char c = text[i];
        u8 code = DIAL_CODE_INVALID;
        if (c >= '0' && c <= '9') {
            code = static_cast<u8>(c - '0');
        } else if (c == '*') {
            code = DIAL_CODE_STAR;
        } else if (c == '#') {
            code = DIAL_CODE_HASH;
        } else if (c == 'P' || c == 'p') {
            code = DIAL_CODE_PAUSE;
        }
        codes[count++] = code;
    }
    return count;
}

void dial_string_send(u16 entry, const char *text, u32 length) {
    u8 codes[DIAL_CODES_MAX];
    const u32 count = dial_string_codes(text, length, codes);
    char digits[DIAL_CODES_MAX + 1] = {};
    u32 n = 0;
    for (u32 i = 0; i < count; ++i) {
        const char c = code_char(codes[i]);
        if (c != 0) {
            digits[n++] = c;
        }
    }
    if (n == 0) {
        return;
    }
    g_context.channel = entry;
    (void)dtmf_req_start(DIAL_TONE_SOURCE_TEXT, 0, 0, digits, &kOps, &g_context);
}
