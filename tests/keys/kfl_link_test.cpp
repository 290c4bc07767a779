// tests/keys/kfl_link_test.cpp: the key-fill text link on a scripted port lent to port service 2,
// with the key-fill link under it, in simulated time: the ready prompt, the hello, the control
// frame exchange, reply frames in pieces of even digit counts, the error texts and the
// power-down they lead to, the loader's silence, and a closed connection that no late timer,
// port callback or link event reaches.
#include "keys/kfl_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "features/feat_power.h"
#include "keys/kfd_link.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u32 kPort = 11;

// A scripted port: the test feeds its receive side and sets its transmit space; writes take
// space, and the test drains it.
struct FakePort {
    PortHandle handle;  // first: the object and its handle share an address
    std::deque<u8> rx;
    std::string tx;
    std::vector<u16> writes;
    u16 space = 1000;
    PortNotifyFn rx_cb = nullptr;
    PortNotifyFn tx_cb = nullptr;
    u16 tx_level = 0;

    void inject(const std::string &bytes) {
        rx.insert(rx.end(), bytes.begin(), bytes.end());
        if (rx_cb != nullptr && !rx.empty()) {
            PortNotifyFn cb = rx_cb;
            rx_cb = nullptr;
            cb(handle.device_word);
        }
    }
    void drain() {
        space = 1000;
        if (tx_cb != nullptr && (tx_level == 0xFFFF || space >= tx_level)) {  // 0xFFFF: all sent
            PortNotifyFn cb = tx_cb;
            tx_cb = nullptr;
            cb(handle.device_word);
        }
    }
};
FakePort g_port;
FakePort *fake(PortHandle *h) { return reinterpret_cast<FakePort *>(h); }

const PortOps kFakeOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = [](PortHandle *h) { return static_cast<u16>(fake(h)->rx.size()); },
    .tx_space = [](PortHandle *h) { return fake(h)->space; },
    .discard_rx = [](PortHandle *h) { fake(h)->rx.clear(); },
    .read =
        [](PortHandle *h, void *buf, u16 len) {
            FakePort *p = fake(h);
            const u16 n = std::min<u16>(len, static_cast<u16>(p->rx.size()));
            for (u16 i = 0; i < n; ++i) {
                static_cast<u8 *>(buf)[i] = p->rx.front();
                p->rx.pop_front();
            }
            return n;
        },
    .write =
        [](PortHandle *h, const void *data, u16 len) {
            FakePort *p = fake(h);
            const u16 n = std::min(len, p->space);
            p->tx.append(static_cast<const char *>(data), n);
            p->writes.push_back(n);
            p->space = static_cast<u16>(p->space - n);
            return n;
        },
    .cancel_rx_notify = [](PortHandle *h) { fake(h)->rx_cb = nullptr; },
    .notify_rx = [](PortHandle *h, u16, u16, PortNotifyFn cb) { fake(h)->rx_cb = cb; },
    .notify_tx =
        [](PortHandle *h, u16 level, PortNotifyFn cb) {
            fake(h)->tx_cb = cb;
            fake(h)->tx_level = level;
        },
};

u32 g_shutdowns;  // power-down requests the PERS task received

class KflLinkTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_shutdowns = 0;
        db_init(true);
        bind(TASK_PERS, [](TaskMessage *m) {
            if (m->id == FEAT_MSG_SHUTDOWN) {
                ++g_shutdowns;
            }
        });
        bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        feat_shutdown_test_reset();
        kfl_link_reset_for_tests();
        kfl_set_power_down(feat_request_shutdown);
        kfd_link_reset_for_tests();
        g_port = FakePort{};
        port_handle_init(&g_port.handle, kPort, &kFakeOps);
        portmgr_set_handle_for_tests(kPort, &g_port.handle);
        portmgr_post_assign(kPort, KFL_PORT_SERVICE, &KFL_PORT_OPS);
        run();
    }
    void TearDown() override {
        kfl_link_reset_for_tests();
        kfd_link_reset_for_tests();
        TaskTest::TearDown();
    }
    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }
    static void type(const std::string &s) {
        g_port.inject(s);
        run();
    }
    static void in_pers(void (*f)(void)) {
        void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
            void (*fn)(void);
            std::memcpy(&fn, payload, sizeof fn);
            fn();
        }, sizeof f);
        std::memcpy(p, &f, sizeof f);
        msg_post(TASK_PERS);
        run();
    }
    // Opened, ':' sent: ready.
    // (A timer started for t ms expires one 10 ms tick later than t.)
    static void ready() {
        advance(KFL_FIRST_MS + 10);
        g_port.tx.clear();
        g_port.writes.clear();
    }
};

TEST_F(KflLinkTest, TheReadyPromptComes750MsAfterOpeningThenTheLinkStaysQuiet) {
    advance(KFL_FIRST_MS - 10);
    EXPECT_EQ(g_port.tx, "");
    advance(20);
    EXPECT_EQ(g_port.tx, ":");
    EXPECT_EQ(kfl_state_for_tests(), KFL_READY);
    advance(60'000);
    EXPECT_EQ(g_port.tx, ":");
    EXPECT_EQ(g_shutdowns, 0u) << "nothing was heard: no power-down";
}

TEST_F(KflLinkTest, HelloInEitherCaseAndAControlFrameAreAnswered) {
    ready();
    type("h");
    EXPECT_EQ(g_port.tx, "h");
    type("H");
    EXPECT_EQ(g_port.tx, "hh");
    g_port.tx.clear();
    // 'S', 'K', "C0", CR: 'k', the answer D0, CR.
    type("SKC0\r");
    EXPECT_EQ(g_port.tx, "kD0\r");
    EXPECT_EQ(kfl_state_for_tests(), KFL_FRAME_EXPECTED);
    g_port.tx.clear();
    type("Kc1\r");
    EXPECT_EQ(g_port.tx, "kC1\r");
    // 0x92 ends the exchange: the reply ends with 'x' and the link is ready again.
    g_port.tx.clear();
    type("K92\r");
    EXPECT_EQ(g_port.tx, "k90x");
    EXPECT_EQ(kfl_state_for_tests(), KFL_READY);
    EXPECT_EQ(g_shutdowns, 0u);
}

TEST_F(KflLinkTest, ErrorsSendTheirTextAndPowerTheRadioDown) {
    struct Case {
        const char *what;
        const char *typed;
        u32 link_event;  // sent after the typing when nonzero
        const char *text;
    };
    const Case cases[] = {
        {"invalid hex pair", "SK0G", 0, "<E03>"},
        {"unexpected character", "Z", 0, "<E04>"},
        {"loader's R", "R", 0, "<E01>"},
        {"loader's T", "T", 0, "<E02>"},
        {"an opcode without meaning", "SKAB", 0, "<E10>"},
        {"CRC error", "SK", KFD_PORT_CRC, "<E06>"},
        {"no key", "SK", KFD_PORT_NO_KEY, "<E07>"},
        {"link event 4", "SK", 4, "<E08>"},
        {"unknown link event", "SK", 9, "<E11>"},
        {"reply outside a frame", "", KFD_PORT_SEND, "<E12>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kfl_link_reset_for_tests();
        feat_shutdown_test_reset();
        g_shutdowns = 0;
        g_port.rx.clear();
        g_port.tx.clear();
        portmgr_post_release(kPort);
        run();
        portmgr_post_assign(kPort, KFL_PORT_SERVICE, &KFL_PORT_OPS);
        run();
        ready();
        type(c.typed);
        if (c.link_event != 0) {
            static u32 event;
            event = c.link_event;
            in_pers([] { kfl_link_event(event); });
        }
        EXPECT_EQ(g_port.tx, c.text);
        EXPECT_EQ(kfl_state_for_tests(), KFL_SENDING_ERROR);
        EXPECT_EQ(g_shutdowns, 0u) << "the power-down waits for the text to go out";
        g_port.drain();
        run();
        EXPECT_EQ(g_shutdowns, 1u);
        // Nothing more is taken: the radio is powering down.
        type("H");
        EXPECT_EQ(g_port.tx, c.text);
    }
}

TEST_F(KflLinkTest, AnErrorTextWaitsForRoomOnThePort) {
    ready();
    g_port.space = 3;
    type("R");
    EXPECT_EQ(g_port.tx, "");
    EXPECT_EQ(g_shutdowns, 0u) << "the power-down follows the text";
    g_port.drain();
    run();
    EXPECT_EQ(g_port.tx, "<E01>");
    EXPECT_EQ(g_shutdowns, 0u) << "the text is still on its way out";
    g_port.drain();
    run();
    EXPECT_EQ(g_shutdowns, 1u);
}

TEST_F(KflLinkTest, ALoaderSilentFor5100MsAfterTalkingPowersTheRadioDown) {
    ready();
    type("H");
    advance(KFL_IDLE_MS - 10);
    EXPECT_EQ(g_shutdowns, 0u);
    type("SK");  // talking: the period becomes 5.1 s
    advance(KFL_TALKING_MS - 10);
    EXPECT_EQ(g_shutdowns, 0u);
    advance(20);
    EXPECT_EQ(g_shutdowns, 1u);
}

TEST_F(KflLinkTest, A300ByteReplyOverAPortWith100BytesOfRoomGoesInEvenPiecesAndEndsWithCr) {
    ready();
    type("SK");
    g_port.space = 100;
    in_pers([] {
        KfdFrame *f = nullptr;
        kfd_frame_get(&f);
        for (u16 i = 0; i < 300; ++i) {
            f->bytes[i] = static_cast<u8>(i);
        }
        f->length = 300;
        f->tx_pos = 0;
        kfl_link_event(KFD_PORT_SEND);
    });
    std::string expected = "k";
    for (u16 i = 0; i < 300; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i & 0xFF);
        expected += hex;
    }
    expected += "\r";
    for (int i = 0; i < 20 && g_port.tx.size() < expected.size(); ++i) {
        g_port.drain();
        run();
    }
    EXPECT_EQ(g_port.tx, expected);
    ASSERT_GE(g_port.writes.size(), 7u);
    // 'k', the digits in pieces of even counts, CR.
    for (size_t i = 1; i + 1 < g_port.writes.size(); ++i) {
        EXPECT_EQ(g_port.writes[i] % 2, 0u) << "piece " << i << " of " << testing::PrintToString(g_port.writes);
    }
    EXPECT_EQ(kfl_state_for_tests(), KFL_FRAME_EXPECTED);
}

TEST_F(KflLinkTest, AClosedConnectionHearsNoLateTimerCallbackOrEventAndForgetsItsEndWithX) {
    ready();
    type("SK");
    in_pers([] {
        KfdFrame *f = nullptr;
        kfd_frame_get(&f);
        f->bytes[0] = 0x90;
        f->length = 1;
        kfl_link_event(KFD_PORT_SEND_END);
    });
    EXPECT_EQ(g_port.tx, "k90x");
    type("SK");  // the loader talks, then the port is taken away mid-frame
    portmgr_post_release(kPort);
    run();
    EXPECT_EQ(kfl_state_for_tests(), 0xFFFF'FFFFu);
    g_port.tx.clear();
    advance(30'000);
    EXPECT_EQ(g_shutdowns, 0u) << "the stopped timer never fires";
    in_pers([] {
        kfl_receive(kPort);
        kfl_transmit_ready(kPort);
        kfl_timer_expired();
        evlog_test_clear();
        kfl_link_event(KFD_PORT_SEND);
    });
    EXPECT_TRUE(evlog_test_seen(KFL_EVLOG_NO_LINK));
    EXPECT_EQ(g_port.tx, "");
    // A new connection ends its replies with CR again.
    portmgr_post_assign(kPort, KFL_PORT_SERVICE, &KFL_PORT_OPS);
    run();
    ready();
    type("SKC0");
    EXPECT_EQ(g_port.tx, "kD0\r");
}

}  // namespace
