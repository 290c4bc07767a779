// tests/instrumentation/instr_stream_test.cpp: the bytes the console's word output writes in each
// mode, and the value predicate.
#include "instrumentation/instr_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string format(u16 word, u32 mode, bool first) {
    u8 out[12];
    const u32 n = instr_stream_format(word, mode, first, out);
    return std::string(reinterpret_cast<const char *>(out), n);
}

TEST(InstrStream, WordInEachMode) {
    struct Case {
        u16 word;
        u32 mode;
        bool first;
        std::string bytes;
    } const cases[] = {
        {0x4107, INSTR_STREAM_PRINTABLE, false, std::string("A\x07", 2)},
        {0x41FF, INSTR_STREAM_PRINTABLE, false, "A<FF>"},
        {0x0E7F, INSTR_STREAM_PRINTABLE, false, "<0E><7F>"},
        {0x000D, INSTR_STREAM_PRINTABLE, true, std::string("\n\r\0\r", 4)},
        {0x41FF, INSTR_STREAM_HEX, false, "41 FF "},
        {0xFFFF, INSTR_STREAM_HEX, true, "\n\rFF FF "},   // the 12 bytes at most
        {0x41FF, INSTR_STREAM_RAW, true, "A\xFF"},         // raw: no line start
        {0x41FF, 7, false, "A\xFF"},                       // another mode is raw
    };
    for (const Case &c : cases) {
        EXPECT_EQ(format(c.word, c.mode, c.first), c.bytes) << std::hex << c.word << " mode " << c.mode;
    }
    EXPECT_EQ(instr_is_one(1), 1u);
    EXPECT_EQ(instr_is_one(0), 0u);
    EXPECT_EQ(instr_is_one(0x101), 0u);
}

}  // namespace
