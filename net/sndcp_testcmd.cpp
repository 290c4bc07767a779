// net/sndcp_testcmd.cpp
#include "net/sndcp_testcmd.h"

namespace {

constexpr u32 kAbsent = 1;
constexpr u32 kBadParameters = 3;

SciPortContext *g_context = nullptr;

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "VVAA" then four three-digit numbers separated by '.' (characters 5 to 19 of the argument).
bool establish_argument(u16 length, const char *text) {
    if (length < 19) {
        return false;
    }
    for (u32 i = 0; i < 4; ++i) {
        if (!digit(text[i])) {
            return false;
        }
    }
    for (u32 part = 0; part < 4; ++part) {
        const char *at = text + 4 + part * 4;
        u32 value = 0;
        for (u32 i = 0; i < 3; ++i) {
            if (!digit(at[i])) {
                return false;
            }
            value = value * 10 + static_cast<u32>(at[i] - '0');
        }
        if (value > 255 || (part < 3 && at[3] != '.')) {
            return false;
        }
    }
    return true;
}

bool hex_octets(u16 length, const char *text) {
    if (length % 2 != 0) {
        return false;
    }
    for (u16 i = 0; i < length; ++i) {
        if (!hex(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// MINIMAL BODY until the convergence layer's service interface and trace exist: the commands are
// checked and the port context kept; a well-formed command answers 1 (not available).
u32 sndcp_s1_command(SciPortContext *context, u32 sub, u16 length, const char *text) {
    g_context = context;
    switch (sub) {
    case 0:
    case 1:
    case 3:
        return kAbsent;  // no argument: any text is ignored
    case 2:
        return establish_argument(length, text) ? kAbsent : kBadParameters;
    case 4:
        return hex_octets(length, text) ? kAbsent : kBadParameters;
    default:
        return kBadParameters;
    }
}

// MINIMAL BODY until the convergence layer's trace exists: the mode digit is checked against the
// sub-command's range and the port context kept; a well-formed command answers 1.
u32 sndcp_s2_command(SciPortContext *context, u32 sub, u16 length, const char *text) {
    g_context = context;
    static constexpr u8 kModeMax[] = {2, 2, 1, 4, 1, 2};
    if (sub >= sizeof kModeMax || length < 1 || !digit(text[0]) ||
        static_cast<u32>(text[0] - '0') > kModeMax[sub]) {
        return kBadParameters;
    }
    return kAbsent;
}

SciPortContext *sndcp_test_context(void) { return g_context; }
