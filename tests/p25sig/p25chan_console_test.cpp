// tests/p25sig/p25chan_console_test.cpp: the console's P25 channel status and call-parameter
// commands in the CP task: the fixed-width status texts, the identifier table listing, the nine
// transmit parameters set at once (the option word set is not the one shown), and the test block.
#include <string>
#include <utility>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_tx.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25chan_console.h"
#include "p25sig/debug/p25log.h"
#include "tests/p25sig/hunt_fixture.h"

namespace {

using Handler = void (*)(const ConsoleCommandMessage *, ConsoleCommandMessage *);

class P25ChanConsoleTest : public HuntTest {
  protected:
    static u32 code(Handler h, u32 id, std::vector<s32> values) {
        ConsoleCommandMessage r{};
        in_cp([&values, &r, h, id] {
            ConsoleCommandMessage c{};
            c.reply_to = id;
            cmdarg_init(&c.body.arg, values.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            cmdarg_reply_init(&r.body, id);
            h(&c, &r);
        });
        return r.body.code;
    }
    // The texts sent since the last call, with their tags.
    static std::vector<std::pair<u32, std::string>> texts() {
        std::vector<std::pair<u32, std::string>> out;
        for (const auto &m : fakes().ui_bytes) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            if (r->head.id == CON_MSG_REPLY && cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT) != 0) {
                out.emplace_back(r->reply_to, cmdarg_text_get(&r->body.arg));
            }
        }
        fakes().ui_bytes.clear();
        return out;
    }
    using Lines = std::vector<std::pair<u32, std::string>>;
};

TEST_F(P25ChanConsoleTest, TheStatusReportsAreFixedWidth) {
    in_cp([] { cp_chanstate_modify()->status_flag = 0x5A; });
    EXPECT_EQ(code(p25chan_status_console, P25CHAN_STATUS_ID, {}), CMDARG_STATUS_DONE);
    EXPECT_EQ(texts(), (Lines{{226, "T0000000000005a"}}));
    EXPECT_EQ(code(p25chan_status_console, P25CHAN_STATUS_ID, {2}), CMDARG_STATUS_DONE);
    EXPECT_EQ(texts(), (Lines{{226, "Tx=000000000  Rx=000000000"}}));
    EXPECT_EQ(code(p25chan_status_console, P25CHAN_STATUS_ID, {1}), CMDARG_STATUS_DONE);
    const Lines level = texts();
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].second.size(), 15u) << level[0].second;
    EXPECT_EQ(level[0].second.substr(0, 9), "R00000000");
    for (s32 bad : {3, 5, 65535}) {
        EXPECT_EQ(code(p25chan_status_console, P25CHAN_STATUS_ID, {bad}), CMDARG_STATUS_BAD_PARAMETERS);
    }
    EXPECT_TRUE(texts().empty());
}

TEST_F(P25ChanConsoleTest, TheIdentifierTableListsTheKnownEntriesThenABlank) {
    in_cp([] {
        P25ChannelState *s = cp_chanstate_modify();
        s->site_system_id = 0x2A1;
        s->site_wacn = 0xBEE00;
        iden_define(IdenData{851006250, 806006250, 12500, 1}, 1, 0x2A1, 0xBEE00);
        iden_define(IdenData{769006250, 799006250, 12500, 2}, 3, 0x2A1, 0xBEE00);
        iden_define(IdenData{460000000, 465000000, 6250, 1}, 2, 0x111, 0xBEE00);  // another system
    });
    EXPECT_EQ(code(p25chan_status_console, P25CHAN_STATUS_ID, {4}), CMDARG_STATUS_DONE);
    EXPECT_EQ(texts(), (Lines{{201, "ID(01) Base RX(851006250) TX(806006250) Spacing(12500) LCH(1)"},
                              {201, "ID(03) Base RX(769006250) TX(799006250) Spacing(12500) LCH(2)"},
                              {226, " "}}));
}

TEST_F(P25ChanConsoleTest, NineParametersAreSetTheOptionWordShownStaysAsItWas) {
    in_cp([] { cp_chanstate_modify()->tx_option_reported = 0x42; });
    EXPECT_EQ(code(p25chan_params_console, P25CHAN_PARAMS_ID,
                   {0x293, 0x10042, 0x12345678, 7, 0x190, 0x1A, 0x84, 0x12345, 9}),
              CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25chan_params_console, P25CHAN_PARAMS_ID, {}), CMDARG_STATUS_DONE);
    // NAC, TG (16 bits), word 1, word 2, MFID (wider than its field), LSD, ALGID, TRG (16 bits),
    // the option word reported.
    EXPECT_EQ(texts(), (Lines{{226, "29300421234567800000007190001a84234542"}}));
    EXPECT_EQ(in_cp_chanstate().tx_option_set, 9u);
    EXPECT_EQ(in_cp_value(cp_get_lsd), 0x1Au);
    EXPECT_EQ(code(p25chan_params_console, P25CHAN_PARAMS_ID, {1, 2, 3, 4, 5, 6, 7, 8}),
              CMDARG_STATUS_BAD_PARAMETERS);
}

TEST_F(P25ChanConsoleTest, TheTestBlockTakesElevenLowBytes) {
    EXPECT_EQ(code(p25chan_test_block_console, P25CHAN_TEST_BLOCK_ID, {}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25chan_test_block_console, P25CHAN_TEST_BLOCK_ID, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
              CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(code(p25chan_test_block_console, P25CHAN_TEST_BLOCK_ID,
                   {0x101, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF}),
              CMDARG_STATUS_DONE);
    const std::vector<u8> block = in_cp_value<std::vector<u8>>([] {
        const u8 *b = cp_get_test_block();
        return std::vector<u8>(b, b + CP_TX_TEST_BLOCK_BYTES);
    });
    EXPECT_EQ(block, (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF}));
}

}  // namespace
