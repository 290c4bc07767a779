// SNDCP as a client of the packet-data channel access: the requests it sends with their octets
// and encryption, answers matched to their requests (cancelled, unknown, of another kind), the
// data and general holds, the mobility state the indications drive, the NSAPI question and the
// activity codes, and the clear-port test of a datagram.
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/heap.h"
#include "net/sndcp_chan.h"
#include "net/sndcp_context.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_tx.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

// The channel access as the test plays it: every operation is one line of the log.
std::vector<std::string> g_ops;
u32 g_handle;  // the handle of the last request
u8 g_group_encrypted;
std::vector<std::string> g_done;  // completions

std::string words(std::initializer_list<u32> values) {
    std::string s;
    for (u32 v : values) {
        s += " " + std::to_string(v);
    }
    return s;
}

const SndcpChanAccessOps kAccess{
    .open =
        [](u8 *slot) {
            *slot = 1;
            return u8{1};
        },
    .close = [](u8 slot) { g_ops.push_back("close" + words({slot})); },
    .request =
        [](u8 slot, u32 request, u8 activation, u8 encryption, u8 nsapi) {
            g_handle = request;
            g_ops.push_back("request" + words({slot, activation, encryption, nsapi}));
        },
    .release =
        [](u8 slot, u32 request) {
            g_handle = request;
            g_ops.push_back("release" + words({slot}));
        },
    .answer = [](u8 slot) { g_ops.push_back("answer" + words({slot})); },
    .control =
        [](u8 slot, u32 request, u32 operation, u8 first, u8 encryption, u8 second) {
            g_handle = request;
            g_ops.push_back("control" + words({slot, operation, first, encryption, second}));
        },
    .dac =
        [](u8 slot, u32 request, u16 dac) {
            g_handle = request;
            g_ops.push_back("dac" + words({slot, dac}));
        },
    .nsapi_answer =
        [](u8 slot, u32 query, u32 answer) {
            g_ops.push_back("nsapi" + words({slot, query, answer}));
        },
    .group_encrypted = [] { return g_group_encrypted; },
};

void access_done(u8 tag, const SndcpChanAccess *a) {
    g_done.push_back("access" + words({tag, a->status, a->detail, a->confirmed,
                                       a->encryption_required, a->key_reference, a->scanning}));
}
void done(u8 tag, u32 result, u32 value) { g_done.push_back("done" + words({tag, result, value})); }

// An IPv4 UDP datagram (header length ihl words) from the source port.
ByteBuffer *udp(u16 port, u8 ihl = 5, u8 protocol = 17, u16 len = 28) {
    auto *d = static_cast<u8 *>(mem_alloc(64));
    std::memset(d, 0, 64);
    d[0] = static_cast<u8>(0x40 | ihl);
    d[9] = protocol;
    d[ihl * 4] = static_cast<u8>(port >> 8);
    d[ihl * 4 + 1] = static_cast<u8>(port);
    return bbuf_create_full(d, len, BBUF_OWNED);
}

class SndcpChanTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        g_ops.clear();
        g_done.clear();
        g_group_encrypted = 0;
        evlog_test_clear();
        evlog_test_forget_input_lines();
        in_pers([] {
            sndcp_chan_set_access_ops(&kAccess);
            ASSERT_EQ(sndcp_chan_register(), 1u);
            sndcp_mm_init();
            sndcp_mm_force_idle();
            sndcp_release_hold(SNDCP_HOLD_DATA);
            sndcp_release_hold(SNDCP_HOLD_GENERAL);
        });
    }
    void TearDown() override {
        in_pers([] {
            sndcp_chan_reset();
            sndcp_mm_shutdown();
            sndcp_context_table_free();
            sndcp_chan_set_access_ops(nullptr);
            sndcp_set_clear_port(SNDCP_CLEAR_PORT_AT_START);
        });
        TaskTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static SndcpChanAccess granted() { return SndcpChanAccess{0, 0, 1, 0, 77, 0}; }
};

TEST_F(SndcpChanTest, ActivationGrantHoldsDataAndEntersReady) {
    EXPECT_EQ(sndcp_chan_slot(), 1u);
    in_pers([] { sndcp_chan_request_access(7, 1, 0, nullptr, access_done); });
    EXPECT_EQ(g_ops, (std::vector<std::string>{"request 1 1 0 0"}));
    const u32 h = g_handle;
    const SndcpChanAccess a = granted();
    in_pers([&] { sndcp_chan_post_access(h, &a); });
    run();
    EXPECT_EQ(g_done, (std::vector<std::string>{"access 7 0 0 1 0 77 0"}));
    EXPECT_TRUE(sndcp_held(SNDCP_HOLD_DATA));
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_READY);
    EXPECT_EQ(sndcp_chan_outstanding(), 0u);

    // A grant for a deactivation (NSAPI given) sets no hold; a refusal leaves the state alone.
    in_pers([] {
        sndcp_release_hold(SNDCP_HOLD_DATA);
        sndcp_chan_request_access(8, 0, 3, nullptr, access_done);
    });
    in_pers([&] { sndcp_chan_post_access(g_handle, &a); });
    run();
    EXPECT_FALSE(sndcp_held(SNDCP_HOLD_DATA));
    in_pers([] { sndcp_mm_force_idle(); });
    in_pers([] { sndcp_chan_request_access(9, 1, 0, nullptr, access_done); });
    const SndcpChanAccess refused{1, 1, 0, 0, 0, 0};
    in_pers([&] { sndcp_chan_post_access(g_handle, &refused); });
    run();
    EXPECT_FALSE(sndcp_held(SNDCP_HOLD_DATA));
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_IDLE);
    EXPECT_EQ(g_done.back(), "access 9 1 1 0 0 0 0");
}

TEST_F(SndcpChanTest, EncryptionFollowsTheGroupTheNsapiAndTheClearPort) {
    g_group_encrypted = 1;
    in_pers([] {
        sndcp_set_clear_port(5000);
        ByteBuffer *clear = udp(5000);
        ByteBuffer *other = udp(5001);
        sndcp_chan_request_access(1, 1, 0, nullptr, access_done);  // activation: NSAPI 0
        sndcp_chan_request_access(2, 0, 4, nullptr, access_done);  // deactivation
        sndcp_chan_request_access(3, 0, 4, clear, access_done);    // clear-port datagram
        sndcp_chan_request_access(4, 0, 4, other, access_done);
        bbuf_free(clear);
        bbuf_free(other);
    });
    EXPECT_EQ(g_ops, (std::vector<std::string>{"request 1 1 0 0", "request 1 0 1 4",
                                               "request 1 0 0 4", "request 1 0 1 4"}));
    EXPECT_EQ(sndcp_chan_outstanding(), 4u);
}

TEST_F(SndcpChanTest, AnswersMatchTheirRequests) {
    // Kind 3, 4 and 5 requests with their values; each answer calls its own completion.
    g_group_encrypted = 1;
    u32 h[4] = {};
    in_pers([&] {
        sndcp_chan_request_kind3(1, done, 1, 9);
        h[0] = g_handle;
        sndcp_chan_request_abort(2, nullptr);
        h[1] = g_handle;
        sndcp_chan_give_dac(3, done, 0x1234);
        h[2] = g_handle;
        sndcp_chan_request_release(4, done);
        h[3] = g_handle;
    });
    EXPECT_EQ(g_ops, (std::vector<std::string>{"control 1 0 1 1 9", "control 1 1 0 0 0",
                                               "dac 1 4660", "release 1"}));
    in_pers([&] { sndcp_chan_post_done(h[2], 0, 0); });
    sndcp_chan_post_result(h[1], 0, 0);  // the abort has no completion
    in_pers([&] { sndcp_chan_post_result(h[0], 0, 5); });
    run();
    EXPECT_EQ(g_done, (std::vector<std::string>{"done 3 0 0", "done 1 0 5"}));

    // An answer in the slot of another kind frees the request and calls nothing.
    in_pers([&] { sndcp_chan_post_result(h[3], 0, 0); });
    run();
    EXPECT_TRUE(evlog_test_seen(SNDCP_CHAN_EVLOG_KIND));
    EXPECT_EQ(sndcp_chan_outstanding(), 0u);
    EXPECT_EQ(g_done.size(), 2u);

    // With nothing outstanding, and for a handle never issued, the answer is recorded.
    in_pers([&] { sndcp_chan_post_release(h[3]); });
    run();
    EXPECT_TRUE(evlog_test_seen(SNDCP_CHAN_EVLOG_EMPTY));
    in_pers([] { sndcp_chan_request_release(5, done); });
    in_pers([&] { sndcp_chan_post_release(g_handle + 100); });
    run();
    EXPECT_TRUE(evlog_test_seen(SNDCP_CHAN_EVLOG_UNKNOWN));
    EXPECT_EQ(sndcp_chan_outstanding(), 1u);
}

TEST_F(SndcpChanTest, CancelledRequestsCallNothing) {
    in_pers([] {
        sndcp_chan_request_access(1, 1, 0, nullptr, access_done);
        sndcp_chan_request_release(2, done);
    });
    const u32 release = g_handle;
    const u32 access = release - 1;
    in_pers([] { sndcp_chan_cancel_all(); });
    EXPECT_EQ(sndcp_chan_slot(), SNDCP_CHAN_NO_SLOT);
    const SndcpChanAccess a = granted();
    in_pers([&] { sndcp_chan_post_access(access, &a); });
    in_pers([&] { sndcp_chan_post_release(release); });
    run();
    EXPECT_TRUE(g_done.empty());
    EXPECT_FALSE(sndcp_held(SNDCP_HOLD_DATA));
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_IDLE);
    EXPECT_EQ(sndcp_chan_outstanding(), 0u);
}

TEST_F(SndcpChanTest, IndicationsDriveTheMobilityState) {
    // A ready indication enters READY and is answered; a release answer goes to STANDBY.
    in_pers([] {
        SndcpContext c{};
        c.nsapi = 2;
        sndcp_context_add(&c);
    });
    in_pers([&] { sndcp_chan_post_ready(); });
    run();
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_READY);
    EXPECT_EQ(g_ops, (std::vector<std::string>{"answer 1"}));
    in_pers([] {
        sndcp_hold(SNDCP_HOLD_DATA);
        sndcp_chan_request_release(1, done);
    });
    in_pers([&] { sndcp_chan_post_release(g_handle); });
    run();
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_STANDBY);
    EXPECT_FALSE(sndcp_held(SNDCP_HOLD_DATA));
    EXPECT_EQ(g_done, (std::vector<std::string>{"done 1 0 0"}));

    // Channel events: roaming from READY, any other event back to STANDBY, event 2 to IDLE with
    // the contexts dropped; each releases the data hold.
    in_pers([&] { sndcp_chan_post_ready(); });
    run();
    in_pers([] { sndcp_hold(SNDCP_HOLD_DATA); });
    in_pers([&] { sndcp_chan_post_event(SNDCP_CHAN_EVENT_ROAMING); });
    run();
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_READY_ROAMING);
    EXPECT_FALSE(sndcp_held(SNDCP_HOLD_DATA));
    in_pers([&] { sndcp_chan_post_event(SNDCP_CHAN_EVENT_LOST); });
    run();
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_IDLE);
    EXPECT_FALSE(sndcp_context_any());
}

TEST_F(SndcpChanTest, NsapiQuestionAndActivityCodes) {
    in_pers([] {
        SndcpContext c{};
        c.nsapi = 5;
        sndcp_context_add(&c);
    });
    // NSAPI 0 and one in use answer 0; a free one answers 1; another kind is dropped.
    in_pers([&] { sndcp_chan_post_nsapi_query(0x101, 1, 0); });
    in_pers([&] { sndcp_chan_post_nsapi_query(0x102, 1, 5); });
    in_pers([&] { sndcp_chan_post_nsapi_query(0x103, 1, 6); });
    in_pers([&] { sndcp_chan_post_nsapi_query(0x104, 2, 6); });
    run();
    EXPECT_EQ(g_ops, (std::vector<std::string>{"nsapi 1 257 0", "nsapi 1 258 0", "nsapi 1 259 1"}));
    EXPECT_TRUE(evlog_test_seen(SNDCP_CHAN_EVLOG_QUERY));

    // Activity 0 releases the general hold; 1 stops and 2 restarts the Ready timer; 3 and 4 do
    // nothing; a code above 4 is dropped and recorded.
    in_pers([&] { sndcp_chan_post_ready(); });
    run();
    ASSERT_TRUE(sndcp_ready_timer_running());
    in_pers([] { sndcp_hold(SNDCP_HOLD_GENERAL); });
    in_pers([&] { sndcp_chan_post_control(0); });
    run();
    EXPECT_FALSE(sndcp_held(SNDCP_HOLD_GENERAL));
    in_pers([&] { sndcp_chan_post_control(1); });
    run();
    EXPECT_FALSE(sndcp_ready_timer_running());
    in_pers([&] { sndcp_chan_post_control(2); });
    run();
    EXPECT_TRUE(sndcp_ready_timer_running());
    in_pers([&] { sndcp_chan_post_control(3); });
    in_pers([&] { sndcp_chan_post_control(4); });
    in_pers([&] { sndcp_chan_post_control(9); });
    run();
    EXPECT_TRUE(sndcp_ready_timer_running());
    EXPECT_TRUE(evlog_test_seen(SNDCP_CHAN_EVLOG_ACTIVITY));

    // A ready end other than 0 is recorded and changes nothing.
    in_pers([&] { sndcp_chan_post_ready_end(3); });
    run();
    EXPECT_TRUE(evlog_test_seen(SNDCP_CHAN_EVLOG_READY_END));
    EXPECT_EQ(sndcp_mm_get_state(), SNDCP_MM_READY);
}

TEST_F(SndcpChanTest, ClearPortDatagram) {
    struct Case {
        u8 ihl;
        u8 protocol;
        u16 port;
        u16 len;
        bool clear;
    };
    const Case cases[] = {
        {5, 17, 5000, 28, true},   {6, 17, 5000, 28, true},  {5, 17, 5001, 28, false},
        {5, 6, 5000, 28, false},   {5, 17, 5000, 21, false}, {5, 17, 5000, 9, false},
        {15, 17, 5000, 28, false},
    };
    sndcp_set_clear_port(5000);
    for (const Case &c : cases) {
        ByteBuffer *b = udp(c.port, c.ihl, c.protocol, c.len);
        EXPECT_EQ(sndcp_is_clear_port_datagram(b), c.clear)
            << int{c.ihl} << " " << int{c.protocol} << " " << c.port << " " << c.len;
        EXPECT_EQ(bbuf_unread(b), c.len);
        bbuf_free(b);
    }
    static const u8 v6[28] = {0x60};
    ByteBuffer *b = bbuf_create_full(v6, sizeof v6, BBUF_READ_ONLY);
    EXPECT_FALSE(sndcp_is_clear_port_datagram(b));
    bbuf_free(b);
    EXPECT_TRUE(evlog_test_seen(SNDCP_TX_EVLOG_VERSION));
    EXPECT_TRUE(evlog_test_seen(SNDCP_TX_EVLOG_PEEK_PORT));
    EXPECT_TRUE(evlog_test_seen(SNDCP_TX_EVLOG_PEEK_PROTOCOL));
}

}  // namespace
