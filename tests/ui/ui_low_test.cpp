// tests/ui/ui_low_test.cpp: the UILOW task's routing and start-up information, UILOW on its own
// with every other task a sink and the databases closed.
#include <gtest/gtest.h>

#include <cstring>

#include "board/display.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/bootargs.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_display.h"

namespace {

class UiLowTest : public testing::Test {
  protected:
    void SetUp() override {
        ui_sinks::up_once({{TASK_UILOW, ui_low_handle_message}});
        ui_sinks::clear_all();
        evlog_test_clear();
    }
    // The loader's vector in its short form: start mode letter, then the boot mode character.
    static void boot_with(char start, char mode) {
        const char text[] = {start, 'N', '-', 'A', mode, 0};
        bootargs_reset();
        bootargs_append(text);
        sys_parse_boot_args();
    }
    static ui_sinks::Bytes startup_info() {
        ui_sinks::send(TASK_UILOW, UILOW_MSG_UI_START, {});
        kernel_run_until_blocked();
        const auto &to_engine = ui_sinks::taken(TASK_UIMMI_ENGINE);
        EXPECT_EQ(to_engine.size(), 1u);
        return to_engine.empty() ? ui_sinks::Bytes(24) : to_engine.back();
    }
};

TEST_F(UiLowTest, UiMessagesReachTheirTaskUnchanged) {
    struct Case {
        MessageId id;
        u32 task;
    };
    for (const Case c : {Case{0x1CC8, TASK_CP}, Case{0x1CC9, TASK_CP}, Case{0x1CC7, TASK_PERS},
                         Case{0x1CCA, TASK_PERS}, Case{0x1C07, TASK_PERS},
                         Case{0x1FFF, TASK_PERS}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        ui_sinks::clear_all();
        ui_sinks::send(TASK_UILOW, c.id, {3, 1, 8, 2}, {0xDE, 0xAD, 0xBE, 0xEF, 7}, 20);
        kernel_run_until_blocked();
        ASSERT_EQ(ui_sinks::taken(c.task).size(), 1u);
        const ui_sinks::Bytes &m = ui_sinks::taken(c.task)[0];
        const ui_sinks::Bytes want = {20, 0, 0, 0, 0x28, 0, 0, 0, 3, 1, 8, 2,
                                      0xDE, 0xAD, 0xBE, 0xEF, 7, 0, 0, 0};
        ui_sinks::Bytes got = m;
        std::memcpy(got.data() + 2, want.data() + 2, 2);  // the id is checked apart
        EXPECT_EQ(got, want);
        EXPECT_EQ(ui_sinks::id_of(m), c.id);
        const u32 other = c.task == TASK_CP ? TASK_PERS : TASK_CP;
        EXPECT_TRUE(ui_sinks::taken(other).empty());
    }
}

TEST_F(UiLowTest, StartModeFollowsTheBootModeCharacter) {
    struct Case {
        char start;
        char mode;
        u32 start_mode;
        u32 reason;
        u8 maintenance;
    };
    // The databases are closed here: only a normal start turns into a halt with reason 3.
    const Case cases[] = {
        {'n', '%', UI_START_TEST, 0, 0},     {'n', '#', UI_START_HALT, 0, 0},
        {'n', '!', UI_START_HALT, 11, 0},    {'n', '$', UI_START_SERVICE, 0, 0},
        {'n', '^', UI_START_LOADER, 0, 0},   {'m', '^', UI_START_LOADER, 0, 1},
        {'n', '-', UI_START_HALT, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << c.mode);
        boot_with(c.start, c.mode);
        ui_sinks::clear_all();
        const ui_sinks::Bytes m = startup_info();
        EXPECT_EQ(ui_sinks::id_of(m), UIENG_MSG_STARTUP_INFO);
        EXPECT_EQ(m[0], 24);
        EXPECT_EQ(m[8], 1);
        EXPECT_EQ(ui_sinks::word_at(m, 12), c.start_mode);
        EXPECT_EQ(ui_sinks::word_at(m, 16), c.reason);
        EXPECT_EQ(m[20], c.maintenance);
        EXPECT_EQ(m[21], 1);
        EXPECT_FALSE(db_started());  // only a normal start with every database open marks it
    }
}

TEST_F(UiLowTest, HandshakeIsAnsweredOncePerRequestAndStrangersAreRecordedAndDropped) {
    ui_sinks::send(TASK_UILOW, UILOW_MSG_ENGINE_HANDSHAKE, {});
    ui_sinks::send(TASK_UILOW, UILOW_MSG_ENGINE_HANDSHAKE, {});
    kernel_run_until_blocked();
    ASSERT_EQ(ui_sinks::ids(TASK_UIMMI_ENGINE),
              (std::vector<MessageId>{UIENG_MSG_HANDSHAKE_ANSWER, UIENG_MSG_HANDSHAKE_ANSWER}));
    EXPECT_EQ(ui_sinks::taken(TASK_UIMMI_ENGINE)[0][8], 0);

    struct Case {
        MessageId id;
        s32 line;
    };
    for (const Case c : {Case{0x7800, UILOW_EVLOG_BAD_ID}, Case{0x7806, UILOW_EVLOG_BAD_ID},
                         Case{0x8800, UILOW_EVLOG_BAD_ID}, Case{0x8000, UILOW_EVLOG_BAD_MESSAGE},
                         Case{0x83FF, UILOW_EVLOG_BAD_MESSAGE}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        ui_sinks::clear_all();
        evlog_test_clear();
        ui_sinks::send(TASK_UILOW, c.id, {});
        kernel_run_until_blocked();
        EXPECT_TRUE(evlog_test_seen(c.line));
        for (u32 t = 0; t < TASK_COUNT; ++t) {
            EXPECT_TRUE(ui_sinks::taken(t).empty() || t == TASK_UILOW) << "task " << t;
        }
    }
}

TEST_F(UiLowTest, TheNoOpReachesTheEngineAsADeferredCall) {
    ui_engine_post_noop();
    kernel_run_until_blocked();
    EXPECT_EQ(ui_sinks::ids(TASK_UIMMI_ENGINE), (std::vector<MessageId>{MSG_ID_CALL}));
}

}  // namespace

// The sinks take deferred calls as the task layer does: a payload too long to travel inline is
// freed once the call has run, so a harness may post as many as it likes.
TEST(UiSinks, ACallsHeapPayloadIsFreedOnceItRan) {
    ui_sinks::up_once({{TASK_UILOW, ui_low_handle_message}});
    MemHeapStats before{};
    mem_heap_stats(&before);
    static u32 ran = 0;
    for (u32 i = 0; i < 100; ++i) {
        void *p = msg_alloc_call(TASK_UILOW, [](void *) { ++ran; }, MSG_INLINE_MAX + 8);
        std::memset(p, 0, MSG_INLINE_MAX + 8);
        msg_post(TASK_UILOW);
        kernel_run_until_blocked();
    }
    ui_sinks::clear_all();
    MemHeapStats after{};
    mem_heap_stats(&after);
    EXPECT_EQ(ran, 100u);
    EXPECT_EQ(after.live_blocks, before.live_blocks);
}

// A head's raw contrast (0x1CB4 op 3) on a unit whose display was never started (a board without
// the display link): recorded and ignored, where it used to stop the radio in the display lock.
TEST(UiDisplayControl, RawContrastWithoutALocalDisplayIsRecordedAndIgnored) {
    ui_sinks::up_once({{TASK_UILOW, ui_low_handle_message}});
    ASSERT_FALSE(display_started());
    evlog_test_clear();
    msg_post_call(TASK_UILOW, [](void *) {
        alignas(8) u8 m[UIMSG_HEAD_BYTES + 8] = {};
        uimsg_set_head(m, UIMSG_DISPLAY_CONTROL, sizeof m, UIMSG_KIND_STACK, 8, 0, 9, 0);
        be32_put(m + 12, 3);
        m[16] = 0x20;
        uisvc_on_display_control(reinterpret_cast<const TaskMessage *>(m));
    });
    kernel_run_until_blocked();
    EXPECT_TRUE(evlog_test_seen(UISVC_DISPLAY_EVLOG_NO_LOCAL));
}
