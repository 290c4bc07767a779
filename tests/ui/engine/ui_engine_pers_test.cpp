// tests/ui/engine/ui_engine_pers_test.cpp: the engine behind the real PERS forwarding. The radio
// side's start-up report and operating state, posted to the PERS task, take the engine from the
// start-up mode through the start wait into the operation start; the engine's requests (the state
// report, the 28-byte tone requests) come back to the PERS task.
#include <vector>

#include "board/platform_table.h"
#include "services/rsvc.h"
#include "services/rsvc_main.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"

namespace {

using Bytes = std::vector<u8>;
std::vector<Bytes> g_pers;
std::vector<u32> g_modes;  // the engine's mode after each message it took

Bytes copy_of(const TaskMessage *m) {
    const u8 *p = reinterpret_cast<const u8 *>(m);
    return Bytes(p, p + m->length);
}
MessageId id_of(const Bytes &b) { return static_cast<MessageId>(b[2] | b[3] << 8); }

class UiEnginePers : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_pers.clear();
        g_modes.clear();
        db_init(true);
        rsvc_reset_for_tests();
        rsvc_main_reset_for_tests();
        bind(TASK_UIMMI_ENGINE, [](TaskMessage *m) {
            ui_engine_handle_message(m);
            g_modes.push_back(ui_get_mode());
        });
        bind(TASK_PERS, [](TaskMessage *m) {
            g_pers.push_back(copy_of(m));
            if (m->id != MSG_ID_CALL) {
                rsvc_preprocess(m);
            }
        });
        bind(TASK_HAL, [](TaskMessage *) {});  // the engine's requests to the board: not looked at
        bind(TASK_CP, [](TaskMessage *) {});   // the indications' mute notices: not looked at
        bind(TASK_BUSY_BEE, [](TaskMessage *) {});  // the screens' work when the radio is idle
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_engine_init(); });
        run();
    }
    static void bind(u32 task, TaskHandler handler) {
        task_create(task, handler);
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    template <u32 N>
    static void to_pers(UiMessageBuf<N> &m) {
        msg_send_copy(TASK_PERS, m.msg());
        run();
    }
    static std::vector<Bytes> pers_with(MessageId id) {
        std::vector<Bytes> out;
        for (const Bytes &b : g_pers) {
            if (id_of(b) == id) {
                out.push_back(b);
            }
        }
        return out;
    }
};

TEST_F(UiEnginePers, ModesZeroTwoFourThroughThePersTaskWithToneRequestsBack) {
    const u8 own = board_local_platform();
    ASSERT_EQ(ui_get_mode(), UI_MODE_STARTUP);

    UiMessageBuf<36> report(0x1C6A);
    report.address(own, 0, own, 0);
    report.put32(12, 0);  // radio kind 0
    report.put32(16, 2);  // no emergency
    report.put32(28, 1);
    report.put8(32, 1);
    to_pers(report);
    EXPECT_EQ(ui_get_mode(), UI_MODE_START_WAIT);
    EXPECT_EQ(pers_with(0x1C6D).size(), 1u) << "the engine's state report";

    UiMessageBuf<32> state(0x1C6B);
    state.address(own, 0, own, 0);
    to_pers(state);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);
    EXPECT_EQ(g_modes.front(), UI_MODE_START_WAIT);

    // 0x1C09 in the operation start: the notice and the refusal tone, a 28-byte tone request.
    UiMessageBuf<12> refused(0x1C09);
    refused.address(own, 0, own, 0);
    to_pers(refused);
    const auto tones = pers_with(0x1CA0);
    ASSERT_EQ(tones.size(), 1u);
    ASSERT_EQ(tones[0].size(), 28u);
    EXPECT_EQ(tones[0][8], own);
    EXPECT_EQ(tones[0][10], own);
    EXPECT_EQ(be32_get(tones[0].data() + 12), 1u) << "an event tone";
    EXPECT_EQ(be32_get(tones[0].data() + 24), 0u) << "start";
}

}  // namespace
