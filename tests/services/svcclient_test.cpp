// tests/services/svcclient_test.cpp: the service-request clients' frame builder (the frame text,
// the refusals, a continued frame, a text too long for a frame), the length digits, and a block
// received through the message service's receive step reaching the serial command interface and
// the display as 0x2C48 and UI 0x1C48.
#include "services/svcclient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/vdata.h"
#include "platform/byteorder.h"
#include "services/tmsg.h"
#include "tests/runtime/task_fixture.h"

namespace {

// A block as the message service assembles it: the byte length, then "s", the type byte, the
// byte length again, two zero bytes, the address and the data, two a word, and the check word.
std::vector<u16> block(u8 type_byte, const std::string &address, const std::string &data,
                       u8 header = 13) {
    std::vector<u8> p = {TMSG_SHORT_DATA, type_byte, static_cast<u8>(header + data.size()), 0, 0};
    p.insert(p.end(), address.begin(), address.end());
    p.insert(p.end(), data.begin(), data.end());
    std::vector<u16> w = {static_cast<u16>(p.size())};
    for (u32 i = 0; i < p.size(); i += 2) {
        const u8 lo = i + 1 < p.size() ? p[i + 1] : 0x55;
        w.push_back(static_cast<u16>(p[i] << 8 | lo));
    }
    w.push_back(feat_vdata_word_crc(w.data(), static_cast<u32>(w.size())));
    return w;
}

u32 build(const std::vector<u16> &b, FrameRecord *r) {
    return svcclient_build_frame(static_cast<u32>(b.size()), b.data(), r, 0, 0);
}

std::string text_of(const FrameRecord &r) { return std::string(r.text, r.length); }

TEST(SvcclientTest, TheBuilderMakesTheFrameTextAndRefusesMalformedBlocks) {
    FrameRecord r{};
    ASSERT_EQ(build(block(0x42, "UNIT0001", "HELLO"), &r), 1u);
    EXPECT_EQ(text_of(r), "s05HELLO");
    EXPECT_EQ(std::string(r.address, 8), "UNIT0001");
    EXPECT_EQ(r.type_class, 2 << 3 | 2) << "type 2 in bits 3-7, class 2 in bits 0-2";
    EXPECT_EQ(r.second_length, r.length);

    // Refused blocks leave the record as it was.
    struct Case {
        const char *what;
        std::vector<u16> b;
    };
    std::vector<Case> cases = {
        {"length word above 46", block(0x42, "UNIT0001", "HELLO")},
        {"byte 5 not 0", block(0x42, "UNIT0001", "HELLO")},
        {"plain frame whose byte 4 differs", block(0x00, "UNIT0001", "HELLO")},
        {"byte 4 shorter than the header", block(0x42, "UNIT0001", "HELLO")},
    };
    // Byte 4 is the high byte of word 2, byte 5 its low byte.
    auto set_byte4 = [](std::vector<u16> &b, u8 v) {
        b[2] = static_cast<u16>(v << 8 | (b[2] & 0xFF));
    };
    cases[0].b[0] = 47;
    cases[1].b[2] = static_cast<u16>((cases[1].b[2] & 0xFF00) | 1);
    set_byte4(cases[2].b, 17);
    set_byte4(cases[3].b, 12);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameRecord before{};
        std::memcpy(before.text, "kept", 4);
        before.length = 4;
        FrameRecord after = before;
        EXPECT_EQ(build(c.b, &after), 0u);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
    }
    const std::vector<u16> empty;
    EXPECT_EQ(svcclient_build_frame(0, empty.data(), &r, 0, 0), 0u);
}

TEST(SvcclientTest, AContinuedBlockAppendsAndAnOverlongTextGivesNoFrameText) {
    FrameRecord r{};
    ASSERT_EQ(build(block(0x42, "UNIT0001", "HEL"), &r), 1u);
    ASSERT_EQ(build(block(0x45, "UNIT0001", "LO"), &r), 1u);
    EXPECT_EQ(text_of(r), "s03HELLO") << "type 5 continues the previous frame";

    // Types 8 to 12 carry a short header: the data length is byte 4 minus 8. Above 32 data
    // characters (byte 4 above 40) a frame of these types has no frame text.
    FrameRecord t{};
    ASSERT_EQ(build(block(0x48, "UNIT0001", std::string(28, 'x'), 8), &t), 1u);
    EXPECT_EQ(t.length, 3u + 28u);
    EXPECT_EQ(std::string(t.text, 3), "s1C");
    FrameRecord u{};
    std::vector<u16> b = block(0x48, "UNIT0001", std::string(28, 'y'), 8);
    b[2] = static_cast<u16>(41 << 8 | (b[2] & 0xFF));
    ASSERT_EQ(build(b, &u), 1u);
    EXPECT_EQ(u.length, 0u) << "above 32 characters: no frame text";
}

TEST(SvcclientTest, LengthDigitsAreReadFromAFrameText) {
    struct Case {
        const char *text;
        u32 ok, length;
    };
    const Case cases[] = {{"s05HELLO", 1, 5}, {"s1Fx", 1, 31},    {"s0aX", 1, 10},
                          {"t05HELLO", 0, 0}, {"sZ5HELLO", 0, 0}, {"s0", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FrameRecord r{};
        r.length = static_cast<u8>(std::strlen(c.text));
        std::memcpy(r.text, c.text, r.length);
        u32 length = 99;
        EXPECT_EQ(svcclient_frame_length(&r, &length), c.ok);
        EXPECT_EQ(length, c.length);
    }
}

std::vector<std::vector<u8>> g_pers;
void record_pers(TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    g_pers.emplace_back(b, b + m->length);
}
u32 g_transparent = 1;
u32 g_accessory = 0;

class SvcclientRxTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_pers.clear();
        g_transparent = 1;
        g_accessory = 0;
        svcclient_reset();
        svcclient_set_ops({.data_state = [] { return g_transparent; },
                           .accessory_attached = [] { return g_accessory; }});
        // The clients' own functions, as the radio wires them; the address stands in for field
        // 0x10904 (no programming here).
        tmsg_set_ops(
            {.own_address = [](char out[8]) { std::memcpy(out, "UNIT0001", 8); },
             .build_frame = [](FrameRecord *r, const u16 *w, u32 n,
                               u32 flag) { return svcclient_build_frame(n, w, r, flag, 0); },
             .deliver_frame = svcclient_deliver_frame,
             .data_state = svcclient_data_state});
        tmsg_reset();
        tmsg_set_data_mode(2);
        bind(TASK_PERS, record_pers);
    }
    void TearDown() override {
        tmsg_reset();
        tmsg_set_ops(TmsgOps{});
        svcclient_reset();
        TaskTest::TearDown();
    }
    // PERS 0x0C25 with the block's words behind a destination word.
    static void receive(const std::vector<u16> &b) {
        std::vector<u16> words = {0x3B28};
        words.insert(words.end(), b.begin(), b.end());
        std::vector<u8> m(TMSG_RX_WORDS_AT + 2 * words.size());
        auto *head = reinterpret_cast<TaskMessage *>(m.data());
        head->length = static_cast<u16>(m.size());
        head->id = TMSG_MSG_RX_WORDS;
        const u32 present = 1;
        const u16 count = static_cast<u16>(words.size());
        std::memcpy(&m[TMSG_RX_PRESENT_AT], &present, 4);
        m[TMSG_RX_DEST_AT] = 1;
        std::memcpy(&m[TMSG_RX_COUNT_AT], &count, 2);
        for (u32 i = 0; i < words.size(); ++i) {
            be16_put(&m[TMSG_RX_WORDS_AT + 2 * i], words[i]);
        }
        tmsg_on_rx_words(head);
    }
    static std::vector<u16> ids() {
        std::vector<u16> v;
        for (const std::vector<u8> &m : g_pers) {
            v.push_back(static_cast<u16>(m[2] | m[3] << 8));
        }
        return v;
    }
};

TEST_F(SvcclientRxTest, AFrameToTheOwnAddressIsReportedUnlessAnAccessoryTakesIt) {
    receive(block(0x42, "UNIT0001", "HELLO"));
    run();
    ASSERT_EQ(ids(), (std::vector<u16>{TMSG_UI_RX_INDICATION, TMSG_MSG_RX_EVENT}));
    const std::vector<u8> &e = g_pers[1];
    EXPECT_EQ(e[52], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&e[53]), 8), "UNIT0001");

    struct Case {
        const char *what;
        std::string address;
        u32 transparent, accessory;
        std::vector<u16> expected;
    };
    const std::vector<Case> cases = {
        {"another address", "UNIT0002", 1, 0, {}},
        {"a star matches", "UNIT*001", 1, 0, {TMSG_UI_RX_INDICATION, TMSG_MSG_RX_EVENT}},
        {"not in transparent mode", "UNIT0001", 0, 0, {}},
        {"an accessory attached", "UNIT0001", 1, 1, {TMSG_UI_RX_INDICATION}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_pers.clear();
        g_transparent = c.transparent;
        g_accessory = c.accessory;
        receive(block(0x42, c.address, "HELLO"));
        run();
        EXPECT_EQ(ids(), c.expected);
    }
    // The indication flag off: the display is not told.
    g_pers.clear();
    g_accessory = 0;
    g_transparent = 1;
    svcclient_set_indication(0);
    receive(block(0x42, "UNIT0001", "HELLO"));
    run();
    EXPECT_EQ(ids(), std::vector<u16>{TMSG_MSG_RX_EVENT});
}

}  // namespace
