// tests/services/pers_task_test.cpp: the PERS task's handler in its own task, its neighbours as
// sinks, the databases closed: restart and power requests only from the own node and the control
// heads; the P25 personality's requests to call control; the bounded start-up wait; the radio
// class while database 1 is closed; call processing's offers not taken while a data call holds
// the data path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/feat_pers.h"
#include "features/feat_power.h"
#include "features/signalling/sig_notice.h"
#include "net/pers_p25.h"
#include "services/netoffer.h"
#include "services/p25app_emerg.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "services/pers_task_handlers.h"
#include "tests/services/pers_sinks.h"
#include "tests/support/evlog_seen.h"
#include "platform/byteorder.h"
#include "ui/engine/uimsg_head.h"

namespace {

// The power-down sequence's kind once it began, else 0xFFFFFFFF; its final action and storage
// flush are stand-ins that do nothing.
u32 power_down_kind() {
    const FeatShutdownView v = feat_shutdown_view();
    return v.started != 0 ? v.kind : 0xFFFFFFFFu;
}
void power_down_reset() {
    feat_shutdown_test_reset();
    feat_shutdown_set_test_hooks({.final_action = [](u32) {}, .storage_flush = [](void (*)(void)) {}});
}

class PersTaskTest : public testing::Test {
  protected:
    void SetUp() override {
        pers_sinks::up_once();
        pers_task_test_reset();
        power_down_reset();
        evlog_test_clear();
    }
    // A message to the PERS task: bytes 8..11 the node bytes (source node at 10), u32 at 12 (a UI
    // message's words are big-endian; the other blocks' are in host order).
    static void send(MessageId id, u8 source_node, u32 word) {
        alignas(8) u8 m[24] = {};
        const TaskMessage head{sizeof m, id, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 8;
        m[10] = source_node;
        if (uimsg_is_ui_id(id)) {
            be32_put(m + 12, word);
        } else {
            std::memcpy(m + 12, &word, sizeof word);
        }
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
        kernel_run_until_blocked();
    }
};

TEST_F(PersTaskTest, PowerRequestsComeOnlyFromTheOwnNodeAndTheControlHeads) {
    struct Case {
        u8 node;
        bool taken;
    };
    for (const Case c : {Case{3, false}, Case{12, false}, Case{0, false}, Case{7, true},
                         Case{8, true}, Case{11, true}}) {
        SCOPED_TRACE(testing::Message() << "node " << int(c.node));
        power_down_reset();
        evlog_test_clear();
        pers_set_personality_for_tests(PERS_HALTED);
        send(0x1C66, c.node, 1);  // begin the power-down with reason 4, no notice
        EXPECT_EQ(power_down_kind(), c.taken ? 4u : 0xFFFFFFFFu);
        EXPECT_EQ(evlog_test_seen(PERS_EVLOG_FOREIGN_NODE), !c.taken);
    }
}

TEST_F(PersTaskTest, PowerRequestSelectorsAboveTheTableAreIgnored) {
    pers_set_personality_for_tests(PERS_HALTED);
    send(0x1C66, 8, 5);
    send(0x1C67, 8, 9);
    EXPECT_EQ(power_down_kind(), 0xFFFFFFFFu);
    send(0x1C67, 8, 3);
    EXPECT_EQ(power_down_kind(), 2u);
}

TEST_F(PersTaskTest, TheStartUpWaitIsBoundedAndHaltsTheRadio) {
    // The board never becomes ready: the wait holds the start until its limit.
    PersStartChecks never_ready{};
    never_ready.board_startup_ready = [] { return false; };
    pers_set_start_checks(never_ready);
    msg_post_call(TASK_PERS, [](void *) { pers_decide_start(); });
    kernel_advance_ms(PERS_START_WAIT_LIMIT_MS - 1'000);
    EXPECT_EQ(pers_get_personality(), PERS_STARTUP);
    kernel_advance_ms(2'000);
    EXPECT_EQ(pers_get_personality(), PERS_HALTED);
    EXPECT_EQ(pers_start_mode(), PERS_MODE_HALTED);
    EXPECT_EQ(pers_startup_fault(), PERS_FAULT_START_WAIT);
    EXPECT_TRUE(evlog_test_seen(PERS_EVLOG_START_WAIT));
    pers_set_start_checks(PersStartChecks{});
}

TEST_F(PersTaskTest, PacketDataRequestsReachCallControlByTheirValues) {
    struct Case {
        MessageId id;
        u32 word;
        u8 byte16;
        std::vector<MessageId> to_cp;
    };
    const Case cases[] = {
        {0x1CDA, 0, 0, {0x186C}}, {0x1CDA, 1, 0, {0x186F}}, {0x1CDA, 2, 0, {0x186D}},
        {0x1CDA, 3, 0, {0x186E}}, {0x1CDA, 4, 0, {0x1870}}, {0x1CDA, 5, 0, {0x1870}},
        {0x1CDA, 6, 0, {}},       {0x1CF4, 0, 0, {0x1877}}, {0x1CF4, 0, 1, {0x1876}},
        {0x1CF4, 1, 1, {}},       {0x2838, 1, 0, {0x182E}}, {0x2838, 3, 0, {0x182F}},
        {0x2838, 4, 0, {}},
        // The emergency's state request: the effective state (off here, with no configuration).
        {0x1C88, 5, 0, {0x1860}}, {0x1C88, 6, 0, {0x1860}}, {0x1C88, 2, 0, {}},
    };
    PersHooks hooks{};
    hooks.packet_data_handler = pers_p25_handle_message;  // as the start wires it
    pers_set_hooks(hooks);
    pers_p25_set_links({.normal_handler = pers_normal_handler,
                        .start_normal = pers_start_normal,
                        .node_trusted = pers_node_trusted,
                        .put_node_bytes = pers_put_node_bytes,
                        .emergency_request = p25app_emergency_set_from_request});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " value " << c.word);
        pers_set_personality_for_tests(PERS_P25);
        pers_sinks::taken(TASK_CP).clear();
        evlog_test_clear();
        alignas(8) u8 m[24] = {};
        const TaskMessage head{sizeof m, c.id, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 8;
        m[10] = 8;
        if (uimsg_is_ui_id(c.id)) {
            be32_put(m + 12, c.word);
        } else {
            std::memcpy(m + 12, &c.word, sizeof c.word);
        }
        m[16] = c.byte16;
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
        kernel_run_until_blocked();
        EXPECT_EQ(pers_sinks::taken(TASK_CP), c.to_cp);
        EXPECT_EQ(evlog_test_seen(PERS_P25_EVLOG_VALUE), c.id == 0x1CDA && c.word > 5);
    }
}

TEST_F(PersTaskTest, TheRadioClassStaysUnevaluatedWhileDatabaseOneIsClosed) {
    EXPECT_EQ(pers_radio_class(), 8u);
    EXPECT_FALSE(pers_start_mode_is_1_or_2());
}

TEST_F(PersTaskTest, OffersAreNotTakenWhileADataCallHoldsTheDataPath) {
    pers_set_personality_for_tests(PERS_NORMAL);
    netoffer_reset();
    // An offer of origin kind 3 and disposition 3: stored and classified, not admitted.
    const auto offer = [](u32 channel) {
        SignallingNotice n{};
        n.head = TaskMessage{sizeof n, SIG_NOTICE_ID, MSG_KIND_INLINE};
        n.channel = channel;
        n.source = 3;
        n.category = 3;
        msg_send_copy(TASK_PERS, &n.head);
        kernel_run_until_blocked();
        u32 stored = 0;
        std::memcpy(&stored, netoffer_last_status(), sizeof stored);
        return stored;
    };
    send(0x2847, 8, 0);  // the data path taken
    EXPECT_EQ(offer(0x11), 0u) << "not taken while the data path is held";
    send(0x2846, 8, 0);  // released
    EXPECT_EQ(offer(0x22), 0x22u);
    send(0x2847, 8, 0);
    EXPECT_EQ(offer(0x33), 0x22u);
    pers_start_normal();  // the normal start clears the flag
    EXPECT_EQ(offer(0x44), 0x44u);
}

}  // namespace
