// tests/system/two_radio_boot_test.cpp: two booted radios on one air. Each radio boots on the
// default configuration (the home channel through its repeater) with its own flash and air; the
// two airs are joined by a socketpair (sim::air::bus_attach) and keep one clock. Radio A
// transmits a call; its units, talked back by the repeater, reach radio B's receive path: B's
// gate opens ("audio audible" in B's DSP trace) while A talks and closes after A's terminator.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>

#include "platform/hw/dsp/dsp_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 a_step;
    u32 b_step;
    u8 b_audible_before;
    u8 b_audible_during;
    u8 b_audible_after;
    u32 a_captures;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_fd[2] = {-1, -1};

bool receiving(void) {
    return boot_settled() && wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

void join(int mine, int other) {
    close(other);
    sim::air::bus_attach(mine);
}

void leave(int mine) {
    sim::air::bus_detach();
    shutdown(mine, SHUT_RDWR);  // the other radio's barrier sees the end, whoever holds copies
}

void send_tx(MessageId id) {
    u8 raw[16] = {};
    const TaskMessage head{16, id, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    const u32 word = 3u << 24 | 4u << 18;
    std::memcpy(raw + 12, &word, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

void send_volume(u8 level) {
    u8 raw[12] = {};
    const TaskMessage head{12, 0x1832, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    raw[8] = level;
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

int radio_a(void) {
    Shared &s = *shared();
    join(g_fd[0], g_fd[1]);
    if (!receiving()) {
        leave(g_fd[0]);
        return 1;
    }
    s.a_step = 1;
    kthread_delay(100);  // B is listening
    send_tx(0x1804);
    kthread_delay(150);  // 1.5 s of voice
    send_tx(0x1806);
    kthread_delay(300);
    s.a_captures = static_cast<u32>(sim::air::captures().size());
    s.a_step = 2;
    leave(g_fd[0]);
    return 0;
}

int radio_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    if (!receiving()) {
        leave(g_fd[1]);
        return 1;
    }
    send_volume(20);
    s.b_step = 1;
    s.b_audible_before = dsp_model_audible() ? 1 : 0;
    s.b_audible_during = wait_for([] { return dsp_model_audible(); }, 3'000) ? 1 : 0;
    s.b_step = 2;
    s.b_audible_after = wait_for([] { return !dsp_model_audible(); }, 3'000) ? 0 : 1;
    s.b_step = 3;
    leave(g_fd[1]);
    return 0;
}

class TwoRadioBoot : public testing::Test {
  protected:
    std::optional<sim::Board> a;
    std::optional<sim::Board> b;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/default.air";
        a.emplace(o);
        b.emplace(o);
        ASSERT_EQ(codeplug::program(*a, codeplug::default_images()).ended, sim::Ended::RETURNED);
        ASSERT_EQ(codeplug::program(*b, codeplug::default_images()).ended, sim::Ended::RETURNED);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, g_fd), 0);
    }
    void TearDown() override {
        close(g_fd[0]);
        close(g_fd[1]);
    }
};

}  // namespace

TEST_F(TwoRadioBoot, OneRadiosCallIsHeardByTheOther) {
    sim::Boot rb{};
    std::thread tb([&] { rb = b->boot(radio_b); });
    const sim::Boot ra = a->boot(radio_a);
    tb.join();
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(ra.code, 0);
    EXPECT_EQ(rb.code, 0);
    EXPECT_EQ(s.a_step, 2u);
    EXPECT_GT(s.a_captures, 3u) << "A's call went on the air";
    ASSERT_GE(s.b_step, 3u);
    EXPECT_EQ(s.b_audible_before, 0);
    EXPECT_EQ(s.b_audible_during, 1) << "B's gate opens for A's call";
    EXPECT_EQ(s.b_audible_after, 0) << "and closes after its end";
}
