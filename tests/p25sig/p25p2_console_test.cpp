// tests/p25sig/p25p2_console_test.cpp: the Phase 2 layer-2 debug command's parts that need no
// TDMA channel, in the CP task: its help in pieces, the options listed and set (option 9 is
// none), a logical channel other than 0 and 1 kept as 4, a select outside the RF band refused
// with 3, an unknown test named back.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25p2_console.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

class P25P2ConsoleTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        in_cp([] { p25p2_reset_for_tests(); });
        fakes().ui_bytes.clear();
    }
    static u32 code(std::vector<s32> values) {
        ConsoleCommandMessage r{};
        in_cp([&values, &r] {
            ConsoleCommandMessage c{};
            cmdarg_init(&c.body.arg, values.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            cmdarg_reply_init(&r.body, P25P2_DEBUG_ID);
            p25p2_debug_console(&c, &r);
        });
        return r.body.code;
    }
    // The lines sent since the last call (pieces split at their line ends).
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto &m : fakes().ui_bytes) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            if (r->head.id != CON_MSG_REPLY || r->reply_to != P25P2_DEBUG_ID ||
                cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT) == 0) {
                continue;
            }
            const std::string piece = cmdarg_text_get(&r->body.arg);
            EXPECT_LE(piece.size(), 340u);
            size_t from = 0;
            for (size_t at = piece.find('\r'); at != std::string::npos; at = piece.find('\r', from)) {
                out.push_back(piece.substr(from, at - from));
                from = at + 1;
            }
            out.push_back(piece.substr(from));
        }
        fakes().ui_bytes.clear();
        return out;
    }
};

TEST_F(P25P2ConsoleTest, TheHelpNamesItsOwnCommandForTheOptions) {
    EXPECT_EQ(code({}), CMDARG_STATUS_DONE);
    const std::vector<std::string> help = lines();
    ASSERT_EQ(help.size(), 15u);
    EXPECT_EQ(help[0], "APCO PHASE2 L2 DEBUG COMMAND");
    EXPECT_EQ(help[14], "   713 5 n  d..- Set option 'n' to value 'd' (Use 713 5 to see options)");
}

TEST_F(P25P2ConsoleTest, OptionsAreListedAndSetOptionNineIsNone) {
    EXPECT_EQ(code({5, 0, 1001}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code({5, 1, 0x10042}), CMDARG_STATUS_DONE);  // 16 bits
    EXPECT_EQ(code({5, 4, 7}), CMDARG_STATUS_DONE);        // any non-zero value is 1
    EXPECT_EQ(code({5, 8, 1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code({2, 2}), CMDARG_STATUS_FAILED) << "no Phase 2 channel to select";
    lines();
    const P25P2Options before = in_cp_value<P25P2Options>([] { return p25p2_options(); });
    EXPECT_EQ(code({5, 9, 5}), CMDARG_STATUS_DONE);
    EXPECT_EQ(lines(), std::vector<std::string>{"Invalid Data Set"});
    const P25P2Options after = in_cp_value<P25P2Options>([] { return p25p2_options(); });
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(code({5}), CMDARG_STATUS_DONE);
    const std::vector<std::string> listing = lines();
    ASSERT_EQ(listing.size(), 13u);
    EXPECT_EQ(listing[0], "   [ 0] sourceAddress  = 1001");
    EXPECT_EQ(listing[1], "   [ 1] groupAddress   = 66");
    EXPECT_EQ(listing[4], "   [ 4] tx symmetrical = 1");
    EXPECT_EQ(listing[8], "   [ 8] Channel Has Birdie = T");
    EXPECT_EQ(listing[10], "   [11] logicalChannel = 4") << "2 is kept as none";
    EXPECT_EQ(listing[11], "   [12] resetOldData on open MAC = F");
}

TEST_F(P25P2ConsoleTest, ASelectOutsideTheBandIsRefusedAndAnUnknownTestNamedBack) {
    EXPECT_EQ(code({1, 4000, 851'012'500, 0}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code({1, 806'012'500, 4000, 0}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(in_cp_value(p25p2_tx_frequency), 0u) << "nothing kept";
    EXPECT_EQ(code({7}), CMDARG_STATUS_DONE);
    EXPECT_EQ(lines(), std::vector<std::string>{"Invalid Test request 7 0 0"});
    EXPECT_EQ(code({1, 2, 3, 4, 5, 6}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code({0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(lines(), std::vector<std::string>{"Deselect Physical Channel Request (713) OK - now in FM mode"});
}

}  // namespace

// 716: the logger's switches (its on and off reach the DSP: tests/p25sig/tdma_mode_test.cpp); an
// unknown value or shape answers 3, a form that needs the console's port answers 4 without one.
TEST_F(P25P2ConsoleTest, TheLoggerCommandTakesItsValues) {
    const auto logger = [](std::vector<s32> values) {
        ConsoleCommandMessage r{};
        in_cp([&values, &r] {
            ConsoleCommandMessage c{};
            cmdarg_init(&c.body.arg, CMDARG_TAG_INT);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            cmdarg_reply_init(&r.body, P25P2_LOGGER_ID);
            p25p2_logger_console(&c, &r);
        });
        return r.body.code;
    };
    const struct {
        std::vector<s32> values;
        u32 code;
    } rows[] = {
        {{10}, CMDARG_STATUS_DONE},
        {{11}, CMDARG_STATUS_FAILED}, {{12}, CMDARG_STATUS_FAILED}, {{20}, CMDARG_STATUS_DONE},
        {{22}, CMDARG_STATUS_DONE},  {{23}, CMDARG_STATUS_BAD_PARAMETERS},
        {{2}, CMDARG_STATUS_BAD_PARAMETERS}, {{1, 1}, CMDARG_STATUS_BAD_PARAMETERS},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(logger(r.values), r.code) << r.values[0];
    }
}

// 710: one value 0..14; a set-up whose claim the session refuses answers 4 at once and keeps
// nothing (the claim's completion on the booted radio: tests/p25sig/tdma_select_boot_test.cpp).
TEST_F(P25P2ConsoleTest, TheSetupTakesOneValueUpToFourteen) {
    const auto setup = [](std::vector<s32> values, u32 tag = CMDARG_TAG_INT) {
        ConsoleCommandMessage r{};
        in_cp([&values, &r, tag] {
            ConsoleCommandMessage c{};
            cmdarg_init(&c.body.arg, tag);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            cmdarg_reply_init(&r.body, P25P2_SETUP_ID);
            p25p2_setup_console(&c, &r);
        });
        return r.body.code;
    };
    const struct {
        std::vector<s32> values;
        u32 code;
    } rows[] = {
        {{15}, CMDARG_STATUS_BAD_PARAMETERS}, {{-1}, CMDARG_STATUS_BAD_PARAMETERS},
        {{1, 2}, CMDARG_STATUS_BAD_PARAMETERS}, {{3}, CMDARG_STATUS_FAILED}, {{0}, CMDARG_STATUS_FAILED},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(setup(r.values), r.code) << r.values[0];
    }
    EXPECT_EQ(setup({}, CMDARG_TAG_EMPTY), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(in_cp_value(p25p2_setting), 0u);
}
