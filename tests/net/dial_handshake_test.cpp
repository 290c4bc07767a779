// tests/net/dial_handshake_test.cpp: the dial-up handshakes on a data port: the AT dial emulation
// (a dial answered CONNECT 4800 once, other AT lines OK, split lines, a full line buffer, no
// answer after CONNECT, a port that takes only part of the answer) and the CLIENT handshake.
#include "net/dial_handshake.h"

#include <string>
#include <vector>

#include "ports/port.h"
#include "tests/board/board_layer_fixture.h"

namespace {

std::string g_written;
u16 g_accept = 0xFFFF;  // bytes the port takes per write

const PortOps kOps = {
    .get_config = nullptr, .set_config = nullptr, .rx_available = nullptr, .tx_space = nullptr,
    .discard_rx = nullptr, .read = nullptr,
    .write =
        [](PortHandle *, const void *data, u16 len) -> u16 {
            const u16 n = len < g_accept ? len : g_accept;
            g_written.append(static_cast<const char *>(data), n);
            return n;
        },
};

class DialHandshakeTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        port_handle_init(&port_, 3, &kOps);
        g_written.clear();
        g_accept = 0xFFFF;
    }
    std::string feed_at(const std::vector<std::string> &pieces, u16 rate = ATDIAL_CONNECT_RATE) {
        AtDialEmulation *e = atdial_create(&port_, rate);
        for (const std::string &p : pieces) {
            atdial_feed(e, reinterpret_cast<const u8 *>(p.data()), static_cast<u32>(p.size()));
        }
        atdial_destroy(&e);
        EXPECT_EQ(e, nullptr);
        const std::string out = g_written;
        g_written.clear();
        return out;
    }
    PortHandle port_{};
};

TEST_F(DialHandshakeTest, AtLinesGetTheirAnswers) {
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        const char *answer;
    };
    const std::string full = "AT" + std::string(41, 'Z');  // 43 bytes before the CR
    const Case cases[] = {
        {"chat's handshake", {"AT\r", "ATDT123\r"}, "OK\rCONNECT 4800\r"},
        {"split dial line", {"AT", "DT1", "23", "\r"}, "CONNECT 4800\r"},
        {"lines after CONNECT", {"ATD1\r", "AT\r", "ATD2\r"}, "CONNECT 4800\r"},
        {"no leading AT", {"XD1\r", "at\r"}, ""},
        {"line feed ends a line", {"ATZ\n"}, "OK\r"},
        {"43 bytes without CR", {full, "\r"}, ""},
        {"42 bytes and CR", {full.substr(0, 42), "\r"}, "OK\r"},
        {"every A restarts", {"AXXAT\r"}, "OK\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed_at(c.pieces), c.answer);
    }
    EXPECT_EQ(feed_at({"ATD\r"}, 0), "CONNECT\r");
}

TEST_F(DialHandshakeTest, APortThatTakesPartOfTheConnectLeavesTheEmulationListening) {
    g_accept = 5;
    AtDialEmulation *e = atdial_create(&port_, ATDIAL_CONNECT_RATE);
    atdial_feed(e, reinterpret_cast<const u8 *>("ATD1\r"), 5);
    EXPECT_EQ(e->connected, 0);
    EXPECT_EQ(g_written, "CONNEOK\r");
    g_written.clear();
    g_accept = 0xFFFF;
    atdial_feed(e, reinterpret_cast<const u8 *>("ATD1\r"), 5);
    EXPECT_EQ(g_written, "CONNECT 4800\r");
    EXPECT_EQ(e->connected, 1);
    atdial_destroy(&e);
}

TEST_F(DialHandshakeTest, ClientIsAnsweredEveryTime) {
    ClientHandshake *h = clienths_create(&port_);
    const std::string in = "xxCLIENTyyCLICLIENT";
    clienths_feed(h, reinterpret_cast<const u8 *>(in.data()), static_cast<u32>(in.size()));
    EXPECT_EQ(g_written, "CLIENTSERVERCLIENTSERVER");
    clienths_destroy(&h);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
