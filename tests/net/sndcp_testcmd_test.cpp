// tests/net/sndcp_testcmd_test.cpp: the packet-data test commands' argument checks, as the command
// interface's 'w' classes 2 and 3 hand them over: bad arguments answer 3, well-formed ones 1 while
// the convergence layer is not there, and the port context is kept either way.
#include <gtest/gtest.h>

#include <cstring>

#include "net/sndcp_testcmd.h"

namespace {

struct Case {
    u32 group;  // 2 or 3
    u32 sub;
    const char *text;
    u32 status;
};

TEST(SndcpTestCmd, ArgumentsAreCheckedAndTheContextKept) {
    const Case cases[] = {
        {2, 0, "", 1},
        {2, 1, "", 1},
        {2, 3, "", 1},
        {2, 2, "0102010.002.003.004", 1},
        {2, 2, "0102255.255.255.255", 1},
        {2, 2, "0102256.000.000.001", 3},   // a number above 255
        {2, 2, "0102010,002.003.004", 3},   // a wrong separator
        {2, 2, "01x2010.002.003.004", 3},
        {2, 2, "0102010.002.003.00", 3},    // short
        {2, 4, "00ff7E", 1},
        {2, 4, "00f", 3},                   // an odd count of digits
        {2, 4, "0g", 3},
        {2, 5, "", 3},
        {3, 0, "2", 1},
        {3, 0, "3", 3},
        {3, 2, "1", 1},
        {3, 2, "2", 3},
        {3, 3, "4", 1},
        {3, 4, "2", 3},
        {3, 5, "2", 1},
        {3, 5, "", 3},                      // no digit
        {3, 6, "0", 3},
    };
    auto *context = reinterpret_cast<SciPortContext *>(0x1000);
    for (const Case &c : cases) {
        const u16 n = static_cast<u16>(std::strlen(c.text));
        const u32 status = c.group == 2 ? sndcp_s1_command(context, c.sub, n, c.text)
                                        : sndcp_s2_command(context, c.sub, n, c.text);
        EXPECT_EQ(status, c.status) << c.group << "/" << c.sub << " " << c.text;
        EXPECT_EQ(sndcp_test_context(), context);
        context = reinterpret_cast<SciPortContext *>(reinterpret_cast<uintptr_t>(context) + 8);
    }
}

}  // namespace
