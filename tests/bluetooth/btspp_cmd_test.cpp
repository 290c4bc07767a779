// tests/bluetooth/btspp_cmd_test.cpp: the Bluetooth serial-port text commands over a receive pipe:
// the longest command wins and the rest of the bytes are dropped one by one, a command split
// across deliveries is dropped, another device only drains its pipe, and the indication's
// active and released states reach the PERS task.
#include "bluetooth/btspp_cmd.h"
#include "bluetooth/btlist.h"
#include "platform/byteorder.h"

#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/btapp.h"
#include "tests/board/board_layer_fixture.h"
#include "runtime/message.h"
#include "tests/board/thread_runner.h"

namespace {

constexpr u32 HIGH = 0x0000A1B2;  // the address A1:B2:C3:..., as the application passes it
constexpr u32 LOW = 0xC3445566;

std::vector<std::vector<u8>> g_pers;  // what the PERS task received, whole

u32 word_at(const std::vector<u8> &m, u32 at) { return be32_get(m.data() + at); }  // UI words
MessageId id_of(const std::vector<u8> &m) {
    MessageId id = 0;
    std::memcpy(&id, m.data() + 2, sizeof id);
    return id;
}

// What the commands did, in order: "event <code> <flag>" or "indication <state>".
std::vector<std::string> effects() {
    std::vector<std::string> out;
    for (const auto &m : g_pers) {
        if (id_of(m) == BTAPP_MSG_ACCESSORY_COMMAND) {
            out.push_back("event " + std::to_string(word_at(m, 12)) + " " +
                          std::to_string(m[16]));
        } else if (id_of(m) == BTSPP_MSG_INDICATION) {
            EXPECT_EQ(word_at(m, 16), BTSPP_INPUT_ID);
            out.push_back("indication " + std::to_string(word_at(m, 12)));
        }
    }
    return out;
}

BtTextCommand command(u8 flag, const char *text, u32 action) {
    BtTextCommand c{};
    c.flag = flag;
    std::strncpy(c.text, text, BTSPP_TEXT_MAX);
    c.action = action;
    return c;
}

const BtTextCommand kCommands[] = {
    command(1, "KEY", 1),  command(1, "KEYS", 2), command(0, "REL", 3),
    command(1, "FOUR", 4), command(1, "IND", 0),  command(1, "NOP", 5),
    command(1, "BAD", 9),  // a programmed action the radio does not know
};

class BtsppCmdTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_pers.clear();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        rbuf_pipe_init(&pipe_, storage_, 0, sizeof storage_);
        btspp_cmd_load_for_tests(HIGH, LOW, kCommands, std::size(kCommands));
    }
    // One delivery: the bytes go into the pipe, then the matcher runs for the address.
    void deliver(const std::string &bytes, u32 high = HIGH, u32 low = LOW) {
        ASSERT_TRUE(threads_.run([&] {
            u32 room = 0;
            u8 *p = rbuf_pipe_reserve(&pipe_, &room);
            ASSERT_GE(room, bytes.size());
            std::memcpy(p, bytes.data(), bytes.size());
            pipe_.write_index += static_cast<u32>(bytes.size());
            kmutex_unlock(&pipe_.producer_lock);
            btspp_cmd_receive(high, low, &pipe_);
        }));
        run();
    }
    u32 waiting() { return pipe_.write_index - pipe_.read_index; }
    BytePipe pipe_{};
    u8 storage_[64] = {};
    ThreadRunner threads_;
};

struct Case {
    const char *name;
    std::vector<std::string> deliveries;
    std::vector<std::string> effects;
    u8 matched;
};

const Case kCases[] = {
    {"longest_wins_and_the_rest_is_dropped", {"KEYSX"}, {"event 10 1"}, 1},
    {"leading_bytes_dropped_one_by_one", {"xxKEY"}, {"event 9 1"}, 1},
    {"split_command_is_dropped", {"KE", "Y"}, {}, 0},
    {"release_form", {"REL"}, {"event 3 0"}, 1},
    {"two_commands_in_one_delivery", {"FOURKEY"}, {"event 4 1", "event 9 1"}, 1},
    {"indication_active", {"IND"}, {"indication 0"}, 1},
    {"action_5_does_nothing_but_matches", {"NOP"}, {}, 1},
    {"unknown_action_is_ignored", {"BAD"}, {}, 1},
    {"no_command", {"hello"}, {}, 0},
};

class BtsppCmdCases : public BtsppCmdTest, public testing::WithParamInterface<Case> {};

TEST_P(BtsppCmdCases, BytesBecomeTheirCommandsEffects) {
    const Case &c = GetParam();
    for (const std::string &d : c.deliveries) {
        deliver(d);
    }
    EXPECT_EQ(effects(), c.effects);
    EXPECT_EQ(btspp_cmd_matched(), c.matched);
    EXPECT_EQ(waiting(), 0u);  // every pass ends with the pipe empty
}

INSTANTIATE_TEST_SUITE_P(Btspp, BtsppCmdCases, testing::ValuesIn(kCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(BtsppCmdTest, AnotherDevicesBytesOnlyDrainItsPipe) {
    deliver("KEY", HIGH, LOW + 1);
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(btspp_cmd_matched(), 0);
    deliver("KEY");  // the loaded device still works
    EXPECT_EQ(effects(), std::vector<std::string>{"event 9 1"});
}

TEST_F(BtsppCmdTest, TheEndOfAnActiveConnectionReportsTheReleasedStateOnce) {
    deliver("IND");
    btspp_cmd_end(HIGH, LOW + 1);  // another device: nothing
    EXPECT_EQ(btspp_cmd_count(), std::size(kCommands));
    btspp_cmd_end(HIGH, LOW);
    run();
    EXPECT_EQ(effects(), (std::vector<std::string>{"indication 0", "indication 1"}));
    EXPECT_EQ(btspp_cmd_count(), 0u);
    deliver("KEY");  // no identity now: drained, nothing runs
    EXPECT_EQ(effects().size(), 2u);
}

TEST_F(BtsppCmdTest, ALockedPipeKeepsItsBytesForTheNextCall) {
    static KSem release;
    ksem_init(&release, 0);
    threads_.start_only([this] {  // another reader holds the consumer lock until released
        kmutex_lock(&pipe_.consumer_lock);
        ksem_wait(&release);
        kmutex_unlock(&pipe_.consumer_lock);
    });
    pipe_.storage[0] = 'K';  // the bytes are there; the lock is not to be had
    pipe_.storage[1] = 'E';
    pipe_.storage[2] = 'Y';
    pipe_.write_index = 3;
    ASSERT_TRUE(threads_.run([&] { btspp_cmd_receive(HIGH, LOW, &pipe_); }));
    EXPECT_EQ(waiting(), 3u);
    EXPECT_TRUE(effects().empty());
    ksem_post(&release);
    run();
    ASSERT_TRUE(threads_.run([&] { btspp_cmd_receive(HIGH, LOW, &pipe_); }));
    run();
    EXPECT_EQ(effects(), std::vector<std::string>{"event 9 1"});
}

TEST(BtsppText, AddressTextAndPrefixLength) {
    char text[BT_ADDR_SHORT_BYTES];
    bt_addr_format_short((u64{HIGH} << 32) | LOW, text);
    EXPECT_STREQ(text, "A1B2C3");
    bt_addr_format_short(0, text);
    EXPECT_STREQ(text, "");
    bt_addr_format_short(0x0000000F0A000000ULL, text);
    EXPECT_STREQ(text, "000F0A");
    const u8 data[] = {'K', 'E', 'Y', 'S'};
    EXPECT_EQ(btspp_prefix_len(data, 4, "KEY"), 3u);
    EXPECT_EQ(btspp_prefix_len(data, 4, "KEYS"), 4u);
    EXPECT_EQ(btspp_prefix_len(data, 2, "KEY"), 0u);  // too few bytes
    EXPECT_EQ(btspp_prefix_len(data, 4, "KEX"), 0u);
    EXPECT_EQ(btspp_prefix_len(data, 4, ""), 0u);
}

}  // namespace
