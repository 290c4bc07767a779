// tests/location/gps_console_test.cpp: console command 409 on the assistance store and the clock:
// the stored position and the test positions, the long ephemeris, almanac and ionosphere answers
// in pieces (one at a time), the clock's date with its month from 1, and the erasures.
#include "location/gps_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/rtc.h"
#include "location/gps_assist.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/board/console_call.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class GpsConsoleTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        gps_assist_reset_for_tests();
        gps_console_reset_for_tests();
        nvdefer_reset_for_tests();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
    }
    void TearDown() override {
        gps_console_reset_for_tests();
        gps_assist_reset_for_tests();
        nvdefer_reset_for_tests();
        nv_test_unload();
        UiEngineTest::TearDown();
    }
    static u32 call(std::vector<s32> args) {
        g_command.body.code = GPS_CONSOLE_STORE_TABLE_B_ID;
        return console(gps_console_store, std::move(args));
    }
    // The whole answer: the reply's text and every continuation piece.
    static std::string answer(u32 *pieces = nullptr) {
        std::string text = cmdarg_text_get(&g_reply.body.arg);
        u32 n = 1;
        while (g_reply.cont_function != nullptr) {
            EXPECT_LE(std::strlen(cmdarg_text_get(&g_reply.body.arg)), 340u);
            const CmdargContinuation next = g_reply.cont_function;
            void *context = g_reply.cont_context;
            g_reply.cont_function = nullptr;
            next(&g_reply.body, context);
            text += cmdarg_text_get(&g_reply.body.arg);
            ++n;
        }
        if (pieces != nullptr) {
            *pieces = n;
        }
        return text;
    }
    // A store with ephemeris slot 0 and almanac slot 1 full.
    static void write_store() {
        std::vector<u8> s(GPS_ASSIST_STORE_BYTES, 0);
        be32_put(s.data(), 1);
        for (u32 i = 0; i < 32; ++i) {
            be32_put(s.data() + GPS_ASSIST_EPH_AT + i * GPS_ASSIST_EPH_BYTES, i + 1);
            be32_put(s.data() + GPS_ASSIST_ALM_AT + i * GPS_ASSIST_ALM_BYTES, i + 1);
        }
        u8 *eph = s.data() + GPS_ASSIST_EPH_AT;
        be32_put(eph + 4, 0x1000);
        for (u32 w = 0; w < 24; ++w) {
            be32_put(eph + 8 + 4 * w, 0xA0000000u + w);
        }
        u8 *alm = s.data() + GPS_ASSIST_ALM_AT + GPS_ASSIST_ALM_BYTES;
        be32_put(alm + 4, 2295);
        for (u32 w = 0; w < 8; ++w) {
            be32_put(alm + 8 + 4 * w, 0xB0000000u + w);
        }
        for (u32 i = 0; i < GPS_ASSIST_HUI_BYTES; ++i) {
            s[GPS_ASSIST_HUI_AT + i] = static_cast<u8>(i);
        }
        gps_assist_write_store(s.data());
    }
};

TEST_F(GpsConsoleTest, PositionsAreShownStoredAndErased) {
    ASSERT_EQ(call({0}), 0u);
    EXPECT_EQ(answer(), "No position data stored");
    ASSERT_EQ(call({9}), 0u);
    ASSERT_EQ(call({0}), 0u);
    EXPECT_EQ(answer(), "Lat 515007800, Long -1275600, Alt 700, accuracy 100");
    ASSERT_EQ(call({10}), 0u);
    ASSERT_EQ(call({0}), 0u);
    EXPECT_EQ(answer(), "Lat 515007800, Long -1275600, Alt 3700, accuracy 100");
    ASSERT_EQ(call({5}), 0u);
    ASSERT_EQ(call({0}), 0u);
    EXPECT_EQ(answer(), "No position data stored");
}

TEST_F(GpsConsoleTest, ArgumentsOutOfRangeAndTheHelp) {
    EXPECT_EQ(call({11}), 3u);
    EXPECT_EQ(call({-1}), 3u);
    EXPECT_EQ(call({0, 1}), 3u);
    EXPECT_EQ(call({}), 3u);
    g_command.body.code = GPS_CONSOLE_STORE_TABLE_B_ID;
    cmdarg_init(&g_command.body.arg, CMDARG_TAG_EMPTY);
    cmdarg_reply_init(&g_reply.body, 0);
    gps_console_store(&g_command, &g_reply);
    EXPECT_EQ(g_reply.body.code, 0u);
    const std::string help = answer();
    EXPECT_EQ(help.rfind("409 <option>\r \r 0  Output saved position\r", 0), 0u) << help;
    EXPECT_NE(help.find(" 8  Simulate a cold start (erases POS/EPH/ALM/HUI)\r"), std::string::npos);
}

TEST_F(GpsConsoleTest, TheStoreIsShownAsLongAnswersOneAtATime) {
    for (s32 option : {1, 2, 3}) {
        ASSERT_EQ(call({option}), 0u);
        EXPECT_EQ(answer(), "No data stored");
    }
    write_store();

    ASSERT_EQ(call({1}), 0u);
    EXPECT_EQ(call({2}), 4u);  // the ephemeris answer is still going out
    EXPECT_EQ(call({1}), 4u);
    u32 pieces = 0;
    gps_console_reset_for_tests();
    ASSERT_EQ(call({1}), 0u);
    const std::string full = answer(&pieces);
    EXPECT_EQ(full.rfind("00: SV01: HOW=00001000\n"
                         "- sf[00]: a0000000 - sf[01]: a0000001 - sf[02]: a0000002 - sf[03]: "
                         "a0000003\n",
                         0),
              0u)
        << full.substr(0, 200);
    EXPECT_NE(full.find("- sf[20]: a0000014 - sf[21]: a0000015 - sf[22]: a0000016 - sf[23]: "
                        "a0000017\n01: SV02: HOW=00000000\n"),
              std::string::npos);
    EXPECT_NE(full.find("31: SV32: HOW=00000000\n"), std::string::npos);
    EXPECT_GE(pieces, full.size() / 340);

    ASSERT_EQ(call({2}), 0u);  // the last piece freed the ephemeris answer
    const std::string alm = answer();
    EXPECT_NE(alm.find("00: SV01: week=0\n01: SV02: week=2295\n"
                       "- w[0]: b0000000 - w[1]: b0000001 - w[2]: b0000002 - w[3]: b0000003\n"
                       "- w[4]: b0000004 - w[5]: b0000005 - w[6]: b0000006 - w[7]: b0000007\n"
                       "02: SV03: week=0\n"),
              std::string::npos)
        << alm.substr(0, 300);

    ASSERT_EQ(call({3}), 0u);
    const std::string hui = answer();
    EXPECT_EQ(hui.rfind("hui[0]: 00 01 02 03 04 05 06 07\nhui[8]: 08 09 0a 0b", 0), 0u);
    EXPECT_NE(hui.find("hui[64]: 40 41 42 43 44 45 46 47\n"), std::string::npos);

    // A warm start erases the ephemeris only; a cold start everything.
    ASSERT_EQ(call({7}), 0u);
    ASSERT_EQ(call({1}), 0u);
    EXPECT_EQ(answer().rfind("00: SV01: HOW=00000000\n01: SV02", 0), 0u);
    ASSERT_EQ(call({2}), 0u);
    EXPECT_NE(answer().find("01: SV02: week=2295\n"), std::string::npos);
    ASSERT_EQ(call({9}), 0u);
    ASSERT_EQ(call({8}), 0u);
    ASSERT_EQ(call({2}), 0u);
    EXPECT_EQ(answer(), "No data stored");
    ASSERT_EQ(call({0}), 0u);
    EXPECT_EQ(answer(), "No position data stored");
}

TEST_F(GpsConsoleTest, TheClockShowsItsMonthFromOne) {
    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    ASSERT_NE(rtc_set_time(&t), -1);
    ASSERT_EQ(call({4}), 0u);
    EXPECT_EQ(answer(), " RTC Date: 15-03-24 (dd-mm-yy), weekday=5\r RTC Time: 09:05:07 (24h)");
}

}  // namespace
