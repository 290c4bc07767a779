// tests/ui/engine/uimsg_diag_test.cpp: the remote-head diagnostics command with fixed bytes: an
// upload from a registered head goes out in chunks of 150 bytes, one every 150 ms, addressed to the
// requester, and ends with a shorter chunk (an empty one for a multiple of 150; one final chunk
// for 149 bytes); a save pauses the upload until it completes, losing or repeating nothing; the
// texts of sub-commands 2..4 and above 7; a requester that is not a registered head is refused
// and the dump, the save and the event log stay untouched. The error dump, its save and the event
// log's erase are the test's own (wrapped).
#include <gtest/gtest.h>

#include <string>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_diag.h"
#include "ui/engine/uimsg_head.h"

namespace {

std::string g_dump;
void (*g_save_done)(void) = nullptr;
int g_saves = 0;
int g_erases = 0;

}  // namespace

extern "C" u32 __wrap__Z12errdump_readPcjj(char *buffer, u32 offset, u32 size) {
    const std::string part = offset < g_dump.size() ? g_dump.substr(offset, size - 1) : "";
    std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    return static_cast<u32>(part.size());
}
extern "C" void __wrap__Z12errdump_savePFvvE(void (*done)(void)) {
    ++g_saves;
    g_save_done = done;
}
extern "C" void __wrap__Z11evlog_erasev(void) { ++g_erases; }

namespace {

constexpr u8 kHead = 7;

class UimsgDiagTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        if (ui_head_node_registered(kHead) == 0) {
            ui_head_attach(board_platform_slot(kHead), 0, 1);
        }
        g_saves = g_erases = 0;
        g_save_done = nullptr;
    }
    void command(u8 node, u8 sub, u32 value) {
        UiMessageBuf<16> m(UIMSG_DIAG_COMMAND);
        m.address(board_local_platform(), 0, node, sub);
        m.put32(12, value);
        uimsg_on_diag_command(m.msg());
        run();
    }
    static std::vector<Bytes> texts() { return sent(pers_, UIMSG_DIAG_TEXT); }
    static std::string text_of(const Bytes &m) {
        return std::string(reinterpret_cast<const char *>(m.data() + 16), be16(m, 14));
    }
    static void wait_ms(u64 ms) {
        advance_ms(ms);
        run();
    }
    // The chunks of one upload; with timed, each 150 ms after the one before.
    std::string upload(std::vector<u32> *lengths, bool timed) {
        std::string all;
        size_t seen = texts().size();
        for (u32 i = 0; i < 40 && ui_errdump_upload_running() != 0; ++i) {
            if (timed) {
                // The timer counts whole 10 ms ticks.
                wait_ms(UIMSG_DIAG_STEP_MS - 10);
                EXPECT_EQ(texts().size(), seen);
                wait_ms(20);
                EXPECT_EQ(texts().size(), seen + 1);
                seen = texts().size();
            } else {
                wait_ms(UIMSG_DIAG_STEP_MS);
            }
        }
        for (const Bytes &m : texts()) {
            EXPECT_EQ(m.size(), UIMSG_DIAG_TEXT_BYTES);
            EXPECT_EQ(m[8], kHead);
            EXPECT_EQ(m[9], 3);
            EXPECT_EQ(m[10], board_local_platform());
            lengths->push_back(be16(m, 14));
            all += text_of(m);
        }
        return all;
    }
};

TEST_F(UimsgDiagTest, UploadsGoOutInChunksOf150BytesEndingShorter) {
    struct Case {
        u32 size;
        std::vector<u32> chunks;
    };
    const Case cases[] = {{300, {150, 150, 0}}, {149, {149}}, {151, {150, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        pers_.clear();
        g_dump.clear();
        for (u32 i = 0; i < c.size; ++i) {
            g_dump += static_cast<char>('a' + i % 26);
        }
        command(kHead, 3, 0);
        std::vector<u32> lengths;
        EXPECT_EQ(upload(&lengths, true), g_dump);
        EXPECT_EQ(lengths, c.chunks);
        const auto t = texts();
        for (u32 i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i][12], i + 1 == t.size() ? 1 : 0);
        }
    }
}

TEST_F(UimsgDiagTest, ASaveAndEraseDuringAnUploadPausesItWithoutLosingAChunk) {
    g_dump = std::string(400, 'x') + "end";
    pers_.clear();
    command(kHead, 3, 0);
    wait_ms(10);
    ASSERT_EQ(texts().size(), 1u);
    command(kHead, 3, 1);
    EXPECT_EQ(g_saves, 1);
    EXPECT_EQ(g_erases, 1);
    wait_ms(UIMSG_DIAG_STEP_MS * 4);
    EXPECT_EQ(texts().size(), 1u) << "paused while the save runs";
    ASSERT_NE(g_save_done, nullptr);
    g_save_done();
    std::vector<u32> lengths;
    EXPECT_EQ(upload(&lengths, false), g_dump);
    EXPECT_EQ(lengths, (std::vector<u32>{150, 150, 103}));
}

TEST_F(UimsgDiagTest, OtherSubCommandsAreAnsweredWithTheirTexts) {
    const std::pair<u32, const char *> cases[] = {
        {2, "Unimplemented"}, {3, "Unimplemented"}, {4, "Unimplemented"},
        {8, "Invalid parameter."}, {0xFFFFFFFF, "Invalid parameter."},
    };
    for (const auto &[sub_command, want] : cases) {
        pers_.clear();
        command(kHead, 5, sub_command);
        const auto t = texts();
        ASSERT_EQ(t.size(), 1u) << sub_command;
        EXPECT_EQ(t[0][8], kHead);
        EXPECT_EQ(t[0][9], 5);
        EXPECT_EQ(t[0][12], 1);
        EXPECT_EQ(text_of(t[0]), want);
    }
    pers_.clear();
    evlog_test_clear();
    command(kHead, 5, 7);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(evlog_test_seen(UIMSG_DIAG_EVLOG_SUB_7));
}

TEST_F(UimsgDiagTest, ANodeThatIsNotARegisteredHeadIsRefused) {
    g_dump = "secret";
    pers_.clear();
    evlog_test_clear();
    ASSERT_EQ(ui_head_node_registered(9), 0);
    command(9, 0, 0);
    command(9, 0, 1);
    command(9, 0, 3);
    wait_ms(UIMSG_DIAG_STEP_MS * 3);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(g_saves, 0);
    EXPECT_EQ(g_erases, 0);
    EXPECT_TRUE(evlog_test_seen(UIMSG_DIAG_EVLOG_NOT_HEAD));
}

}  // namespace
