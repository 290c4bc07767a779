// tests/serial/sci_frame_test.cpp: the serial command interface's frame assembler and dispatcher,
// fed one character at a time, on a port whose far side is a test buffer: what each input line
// is answered with. Expected checksums are worked out here from the frame rules (the two's
// complement of the 8-bit sum of the characters before them), not with the firmware's function.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ports/port.h"
#include "runtime/identity.h"
#include "serial/sci_calls.h"
#include "serial/sci_frame.h"

namespace {

struct FakePort {
    PortHandle handle;
    std::string sent;
};
FakePort g_port;

u16 fake_write(PortHandle *h, const void *data, u16 len) {
    reinterpret_cast<FakePort *>(h)->sent.append(static_cast<const char *>(data), len);
    return len;
}
u16 fake_space(PortHandle *) { return 2000; }
const PortOps kFakeOps = {.tx_space = fake_space, .write = fake_write};

std::string with_sum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return text + hex;
}

struct Sci {
    SciPortContext context{};
    Sci() {
        static const bool ready = [] {
            kernel_init(KConfig{});
            libc_heap_init();
            mem_heap_init();
            return true;
        }();
        (void)ready;
        port_handle_init(&g_port.handle, 1, &kFakeOps);
        g_port.sent.clear();
        context.escape_count = SCI_ESCAPE_COUNT;
        context.escape_char = SCI_TRANSPARENT_ESCAPE;
        context.reports = 1;
        context.port = &g_port.handle;
        context.port_id = 1;
    }
    std::string feed(const std::string &in) {
        g_port.sent.clear();
        for (unsigned char c : in) {
            sci_assemble_char(&context, c);
        }
        return g_port.sent;
    }
};

std::string error_reply(unsigned code) {
    char p[4];
    std::snprintf(p, sizeof p, "0%02u", code);
    return "." + with_sum(std::string("e03") + p) + "\r.";
}

TEST(SciFrame, LinesAreAnsweredAsTheFrameRulesSay) {
    const std::string long_d = std::string(1, 'd') + "B4" + std::string(197, '1');
    const struct {
        const char *what;
        std::string in;
        std::string out;
    } cases[] = {
        {"two-character switch", "f!\r", "."},
        {"good frame of a command that ignores it", with_sum("e011") + "\r", "."},
        {"checksum in lower case", "e01zc0\r", "."},
        {"wrong checksum", "c0099\r", error_reply(2)},
        {"checksum missing", "e0\r", error_reply(2)},
        {"ident not in the table", with_sum("x00") + "\r", error_reply(1)},
        {"length field does not match", with_sum("g021") + "\r", error_reply(3)},
        {"length below the command's minimum", with_sum("e00") + "\r", error_reply(3)},
        {"length field not hex", with_sum("eZZ1") + "\r", error_reply(3)},
        {"logged and refused", with_sum("y00") + "\r", error_reply(6)},
        {"noise between frames is dropped", "12 .\n\r" + with_sum("e011") + "\r", "."},
        {"CR inside an 's' frame is data", with_sum("s0Aab\rcdefghi") + "\r", error_reply(6)},
        {"'s' length that cannot fit ends at the CR", "sFF12\r", error_reply(3)},
        {"and the port still answers", "sFF12\rf!\r", error_reply(3) + "."},
        {"'a' length that cannot fit ends at the CR", "aB412\r", error_reply(3)},
        {"'s' length not hex: dispatched at the CR", "sXY12\r", error_reply(2)},
        {"characters beyond 180 are dropped", long_d + "\r", error_reply(2)},
        {"two frames in one burst", "f!\rc0099\r", "." + error_reply(2)},
    };
    for (const auto &c : cases) {
        Sci sci;
        EXPECT_EQ(sci.feed(c.in), c.out) << c.what;
        EXPECT_EQ(sci.context.frame_length, 0u) << c.what;
    }
}

TEST(SciFrame, ChecksumEchoRunsTheFrameAfterSendingTheRightSum) {
    Sci sci;
    EXPECT_EQ(sci.feed("f*\r"), ".");
    EXPECT_EQ(sci.feed("e01100\r"), ".09\r") << "prompt, the right checksum and CR; then it runs";
    EXPECT_EQ(sci.feed("x00FF\r"), ".28\r" + error_reply(1).substr(1));
    EXPECT_EQ(sci.feed("f!\r"), ".");
    EXPECT_EQ(sci.feed("e01100\r"), error_reply(2));
}

TEST(SciFrame, BuildNameFrameAndCrLfOption) {
    Sci sci;
    const std::string name = sys_get_build_name();
    char l[3];
    std::snprintf(l, sizeof l, "%02X", static_cast<unsigned>(name.size()));
    EXPECT_EQ(sci.feed("fv\r"), "." + with_sum(" " + std::string(l) + name) + "\r");
    sci.context.crlf = 1;
    EXPECT_EQ(sci.feed("c0099\r"), "." + with_sum("e03002") + "\r\n.");
    EXPECT_EQ(sci.feed("f[\r"), ".");
    EXPECT_EQ(sci.context.bracket, 1u);
}

TEST(SciFrame, ClearRefusesBadValuesOutsideNormalOperationAndDuringARequestedEmergency) {
    Sci sci;
    sci_calls_test_reset();
    EXPECT_EQ(sci.feed(with_sum("c014") + "\r"), error_reply(3)) << "above 3";
    EXPECT_EQ(sci.feed(with_sum("c01x") + "\r"), error_reply(3)) << "not a digit";
    EXPECT_EQ(sci.feed(with_sum("c00") + "\r"), error_reply(6)) << "not in normal operation";
    EXPECT_EQ(sci.feed(with_sum("c012") + "\r"), error_reply(6));
    EXPECT_EQ(sci.feed(with_sum("c013") + "\r"), ".") << "3 needs no normal operation";
    sci.context.normal_operation = 1;
    sci_set_emergency_state(1);
    EXPECT_EQ(sci.feed(with_sum("c00") + "\r"), error_reply(5)) << "an emergency being raised";
    EXPECT_EQ(sci.feed(with_sum("c011") + "\r"), ".");
    sci_calls_test_reset();
}

TEST(SciFrame, SentFramesCarryUpperCaseHexAndFitTheirLimits) {
    Sci sci;
    sci_send_frame(&sci.context, 'p', 3, "abc");
    EXPECT_EQ(g_port.sent, with_sum("p03abc") + "\r");
    g_port.sent.clear();
    sci.context.transparent = 1;
    sci_send_prompt(&sci.context);
    sci_send_frame(&sci.context, 'p', 0, "");
    EXPECT_EQ(g_port.sent, "+++" + with_sum("p00") + "\r") << "preamble, no prompt";
    g_port.sent.clear();
    sci_send_frame(&sci.context, 'p', 256, std::string(256, 'x').c_str());
    EXPECT_EQ(g_port.sent, "") << "a length the field cannot carry";
}

}  // namespace
