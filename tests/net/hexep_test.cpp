// tests/net/hexep_test.cpp: hex-text frames on a scripted port, in the PERS task: received
// frames end at '\r' or '#', skip other characters, drop an odd digit count and end at 4,096
// digits; sent frames are lower-case hex with a '\r'; a 21st frame waiting for a blocked port is
// refused; a read that gives less than the port reported and a write that takes less than asked
// are carried on, not fatal; a removed endpoint frees what it queued, a send posted after it is
// dropped with an event, and the port can take a new endpoint.
#include "net/hexep.h"

#include <deque>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "ports/port.h"
#include "runtime/task.h"
#include "tests/board/board_layer_fixture.h"

namespace {

struct ScriptPort {
    PortHandle handle;
    std::deque<u8> rx;
    std::string tx;
    u16 space = 1000;
    u16 read_limit = 0xFFFF;   // a read gives at most this many bytes
    u16 write_limit = 0xFFFF;  // a write takes at most this many bytes
    PortNotifyFn rx_cb = nullptr;
    PortNotifyFn tx_cb = nullptr;
};
ScriptPort *sp(PortHandle *h) { return reinterpret_cast<ScriptPort *>(h); }

const PortOps kOps = {
    .get_config = nullptr,
    .set_config = nullptr,
    .rx_available = [](PortHandle *h) { return static_cast<u16>(sp(h)->rx.size()); },
    .tx_space = [](PortHandle *h) { return sp(h)->space; },
    .discard_rx = nullptr,
    .read =
        [](PortHandle *h, void *buf, u16 len) {
            ScriptPort *p = sp(h);
            u16 n = 0;
            while (n < len && n < p->read_limit && !p->rx.empty()) {
                static_cast<u8 *>(buf)[n++] = p->rx.front();
                p->rx.pop_front();
            }
            return n;
        },
    .write =
        [](PortHandle *h, const void *data, u16 len) {
            ScriptPort *p = sp(h);
            u16 n = len < p->space ? len : p->space;
            n = n < p->write_limit ? n : p->write_limit;
            p->tx.append(static_cast<const char *>(data), n);
            p->space = static_cast<u16>(p->space - n);
            return n;
        },
    .cancel_rx_notify = [](PortHandle *h) { sp(h)->rx_cb = nullptr; },
    .notify_rx =
        [](PortHandle *h, u16, u16, PortNotifyFn cb) {
            sp(h)->rx_cb = cb;
            if (!sp(h)->rx.empty()) {
                sp(h)->rx_cb = nullptr;
                cb(h->device_word);
            }
        },
    .notify_tx =
        [](PortHandle *h, u16, PortNotifyFn cb) {
            sp(h)->tx_cb = cb;
            if (sp(h)->space != 0) {
                sp(h)->tx_cb = nullptr;
                cb(h->device_word);
            }
        },
};

std::vector<std::vector<u8>> g_frames;
std::vector<u8> g_results;

class HexepTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_PERS, [](TaskMessage *) {});
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        g_frames.clear();
        g_results.clear();
        port_handle_init(&port.handle, 3, &kOps);
        const HexEndpointDesc d{&port.handle,
                                [](const HexFrame *f) {
                                    g_frames.emplace_back(f->bytes, f->bytes + f->count);
                                    mem_free(f->bytes);
                                },
                                [](const u8 *queued) { g_results.push_back(*queued); }};
        hexep_post_create(&d);
        run();
    }
    void TearDown() override {
        hexep_reset_for_tests();
        BoardLayerTest::TearDown();
    }
    void receive(const std::string &text) {
        port.rx.insert(port.rx.end(), text.begin(), text.end());
        if (port.rx_cb != nullptr) {
            PortNotifyFn cb = port.rx_cb;
            port.rx_cb = nullptr;
            cb(port.handle.device_word);
        }
        run();
    }
    void send(const std::vector<u8> &bytes, u8 raw = 0) {
        u8 *b = static_cast<u8 *>(mem_alloc(static_cast<u32>(bytes.size())));
        std::copy(bytes.begin(), bytes.end(), b);
        const HexSendRequest r{&port.handle, b, static_cast<u32>(bytes.size()), 0, raw};
        hexep_post_send(&r);
        run();
    }
    void give_space(u16 n) {
        port.space = n;
        if (port.tx_cb != nullptr) {
            PortNotifyFn cb = port.tx_cb;
            port.tx_cb = nullptr;
            cb(port.handle.device_word);
        }
        run();
    }
    ScriptPort port;
};

struct RxCase {
    const char *name;
    std::string text;
    std::vector<std::vector<u8>> frames;
};

TEST_F(HexepTest, ReceivedTextBecomesFrames) {
    const RxCase cases[] = {
        {"hash ends a frame, either case", "0a1B#", {{0x0A, 0x1B}}},
        {"odd count dropped", "abc\r", {}},
        {"terminator alone", "\r#\r", {}},
        {"other characters skipped", "0 a-1b\r", {{0x0A, 0x1B}}},
        {"two frames in one read", "00\rff#", {{0x00}, {0xFF}}},
        {"split across reads", "de", {}},
    };
    for (const RxCase &c : cases) {
        SCOPED_TRACE(c.name);
        g_frames.clear();
        receive(c.text);
        EXPECT_EQ(g_frames, c.frames);
    }
    g_frames.clear();
    receive("ad\r");
    EXPECT_EQ(g_frames, (std::vector<std::vector<u8>>{{0xDE, 0xAD}}));
}

TEST_F(HexepTest, AFrameEndsAtTheBuffersEnd) {
    std::string text(HEXEP_RX_DIGITS, '5');
    receive(text + "12\r");  // '1' ends the full frame unstored; "2\r" is odd and dropped
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_frames[0], std::vector<u8>(HEXEP_RX_DIGITS / 2, 0x55));
}

TEST_F(HexepTest, AShortReadIsCarriedOn) {
    port.read_limit = 3;  // the port reports more than a read gives
    receive("0a1b\r");
    while (!port.rx.empty()) {
        receive("");
    }
    EXPECT_EQ(g_frames, (std::vector<std::vector<u8>>{{0x0A, 0x1B}}));
    EXPECT_TRUE(evlog_test_seen(HEXEP_EVLOG_SHORT_READ));
}

TEST_F(HexepTest, SentFramesAreLowerCaseHexAndAShortWriteGoesOnLater) {
    send({0x0A, 0x1B});
    EXPECT_EQ(port.tx, "0a1b\r");
    send({'h', 'i'}, 1);
    EXPECT_EQ(port.tx, "0a1b\rhi");
    port.tx.clear();
    port.write_limit = 2;  // the port takes less than it announced room for
    send({0xC0, 0xDE});  // the rest goes out at each transmit notification
    EXPECT_EQ(port.tx, "c0de\r");
    EXPECT_EQ(hexep_queued(&port.handle), 0u);
    EXPECT_TRUE(evlog_test_seen(HEXEP_EVLOG_SHORT_WRITE));
    EXPECT_EQ(g_results, (std::vector<u8>{1, 1, 1}));
}

TEST_F(HexepTest, TheTwentyFirstFrameForABlockedPortIsRefused) {
    port.space = 0;
    for (u32 i = 0; i < HEXEP_TX_QUEUE + 1; ++i) {
        send({static_cast<u8>(i)});
    }
    ASSERT_EQ(g_results.size(), HEXEP_TX_QUEUE + 1);
    EXPECT_EQ(g_results.back(), 0u);
    EXPECT_EQ(g_results[HEXEP_TX_QUEUE - 1], 1u);
    EXPECT_EQ(hexep_queued(&port.handle), HEXEP_TX_QUEUE);
    give_space(1000);
    EXPECT_EQ(port.tx.size(), HEXEP_TX_QUEUE * 3);
    EXPECT_EQ(port.tx.substr(0, 6), "00\r01\r");
}

TEST_F(HexepTest, ARemovedEndpointDropsLaterSendsAndThePortTakesANewOne) {
    port.space = 0;
    send({0x01});
    send({0x02});
    ASSERT_EQ(hexep_queued(&port.handle), 2u);
    receive("0a");  // a frame being collected goes with the endpoint
    hexep_post_remove(&port.handle);
    run();
    EXPECT_EQ(hexep_queued(&port.handle), 0u);  // freed with the endpoint
    send({0x03});                                // posted after the detach: dropped
    EXPECT_TRUE(evlog_test_seen(HEXEP_EVLOG_NO_ENDPOINT));
    give_space(1000);  // a stale transmit notification finds nothing
    EXPECT_EQ(port.tx, "");
    hexep_post_remove(&port.handle);  // no endpoint: nothing happens
    run();

    const HexEndpointDesc d{&port.handle, nullptr, nullptr};
    hexep_post_create(&d);
    run();
    send({0x04}, 1);
    EXPECT_EQ(port.tx, "\x04");
    receive("1b\r");  // no frame callback: the frame is freed
    EXPECT_TRUE(g_frames.empty());
}

}  // namespace
