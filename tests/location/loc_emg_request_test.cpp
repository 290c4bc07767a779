// tests/location/loc_emg_request_test.cpp: the user interface's emergency requests (0x1CFA) in the
// PERS task, told from the module's own indications of the same id by their sender: a stop request
// ends the active emergency, an ended-for-unit request reaches the emergency service with its
// unit, and the indications the module sends itself change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "location/loc_emg.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/task_call.h"

namespace {

std::vector<u32> g_start_stop;
std::vector<std::string> g_ended;  // "unit alias"
std::vector<u32> g_indications;    // the kinds of the 0x1CFA the PERS task saw

class LocEmgRequestTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_start_stop.clear();
        g_ended.clear();
        g_indications.clear();
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == LOC_EMG_MSG_STATE) {
                g_indications.push_back(be32_get(reinterpret_cast<const u8 *>(m) + 12));
                loc_emg_on_request(m);
            }
        });
        bind(TASK_UILOW, [](TaskMessage *) {});
        post_call_to_task(TASK_PERS, [] {
            loc_emg_reset_for_tests();
            loc_emg_register(
                [](u32 start) {
                    g_start_stop.push_back(start);
                    loc_emg_state_event(start != 0 ? 0 : 1, nullptr);
                },
                nullptr,
                [](const void *record) {
                    const auto *u = static_cast<const UnitRecord *>(record);
                    g_ended.push_back(std::to_string(u->unit_id) + " " + std::string(u->alias, u->alias_length));
                });
        });
        run();
    }
    void TearDown() override {
        post_call_to_task(TASK_PERS, [] { loc_emg_reset_for_tests(); });
        run();
        TaskTest::TearDown();
    }
    // A request as the user interface sends it: node bytes platform, 0, platform, 0 (as the
    // indications have them), the kind and a unit.
    static void request_from_ui(u32 kind, u32 unit, const char *alias) {
        post_call_to_task(TASK_UILOW, [kind, unit, alias] {
            auto *m = static_cast<u8 *>(mem_calloc(1, LOC_EMG_STATE_BYTES));
            auto *head = reinterpret_cast<TaskMessage *>(m);
            head->length = LOC_EMG_STATE_BYTES;
            head->kind = MSG_KIND_BUILT;
            m[8] = board_local_platform();
            m[10] = board_local_platform();
            be32_put(m + 12, kind);
            be32_put(m + 16, unit);
            m[20] = static_cast<u8>(std::strlen(alias));
            std::memcpy(m + 21, alias, std::strlen(alias));
            msg_send(TASK_PERS, LOC_EMG_MSG_STATE, head);
        });
        run();
    }
};

TEST_F(LocEmgRequestTest, RequestsAreCarriedOutAndTheModulesOwnIndicationsAreNot) {
    // The module's own indications: ended for a unit, then started.
    post_call_to_task(TASK_PERS, [] {
        UnitRecord u{};
        u.unit_id = 77;
        loc_emg_state_event(0, nullptr);
        loc_emg_state_event(3, &u);
        loc_emg_state_event(0, nullptr);
    });
    run();
    EXPECT_EQ(g_indications, (std::vector<u32>{0, 3, 0}));
    EXPECT_TRUE(g_ended.empty());
    EXPECT_TRUE(g_start_stop.empty());

    // The user interface ends the emergency for a unit, then stops it.
    request_from_ui(3, 0x4242, "Bravo");
    EXPECT_EQ(g_ended, (std::vector<std::string>{"16962 Bravo"}));
    request_from_ui(1, 0, "");
    EXPECT_EQ(g_start_stop, (std::vector<u32>{0}));
    EXPECT_EQ(loc_emg_is_active(), 0);
    // The stop's own indication (kind 1) reached the PERS task and was left alone.
    EXPECT_EQ(g_indications.back(), 1u);
    EXPECT_EQ(g_start_stop.size(), 1u);

    // A stop with nothing active, and a start without a network that allows it: nothing.
    request_from_ui(1, 0, "");
    request_from_ui(0, 0, "");
    EXPECT_EQ(g_start_stop.size(), 1u);
    EXPECT_EQ(loc_emg_is_active(), 0);
}

TEST_F(LocEmgRequestTest, ADirectCallIsNoRequest) {
    alignas(8) u8 m[LOC_EMG_STATE_BYTES] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = LOC_EMG_MSG_STATE;
    be32_put(m + 16, 5);
    be32_put(m + 12, 3);
    post_call_to_task(TASK_PERS, [head] { loc_emg_on_request(head); });
    run();
    EXPECT_TRUE(g_ended.empty());
    EXPECT_EQ(task_message_sender(head), TASK_NONE);
}

}  // namespace
