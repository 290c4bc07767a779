// tests/instrumentation/instr_bridge_test.cpp: the serial port to packet-data bridge: opening and
// closing, a transmission of the request's bytes and the port's, the next unit on confirmation,
// a request while closed, received units cut to the copy area and always handed back, and the
// programmed send option.
#include "instrumentation/instr_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

// A port whose receive side is a byte string and whose transmit side takes at most `room`.
struct FakePort {
    PortHandle handle{};
    std::string rx;
    std::string tx;
    u16 room = 0xFFFF;
    u32 discards = 0;
};
FakePort g_port;

const PortOps kFakeOps = [] {
    PortOps o{};
    o.rx_available = [](PortHandle *) { return static_cast<u16>(g_port.rx.size()); };
    o.read = [](PortHandle *, void *buf, u16 len) {
        const u16 n = static_cast<u16>(std::min<size_t>(len, g_port.rx.size()));
        std::memcpy(buf, g_port.rx.data(), n);
        g_port.rx.erase(0, n);
        return n;
    };
    o.write = [](PortHandle *, const void *data, u16 len) {
        const u16 n = std::min(len, g_port.room);
        g_port.tx.append(static_cast<const char *>(data), n);
        return n;
    };
    o.discard_rx = [](PortHandle *) {
        ++g_port.discards;
        g_port.rx.clear();
    };
    return o;
}();

struct Sap {
    std::vector<std::string> calls;
    std::vector<std::string> sent;  // the bytes of each unit sent
    ByteBuffer *last = nullptr;
    u32 released = 0;
    u8 accept = 1;
};
Sap g_sap;
std::vector<std::string> g_pers;

std::string unit_bytes(ByteBuffer *unit) {
    std::string s(bbuf_unread(unit), '\0');
    bbuf_peek(unit, 0, s.data(), static_cast<u16>(s.size()));
    return s;
}

void record_pers(TaskMessage *m) {
    u32 word = 0;
    std::memcpy(&word, reinterpret_cast<const u8 *>(m) + 8, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%04X %u", m->id, m->length == 12 ? word & 0xFF : 0);
    g_pers.push_back(text);
}

class InstrBridgeTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_port = FakePort{};
        port_handle_init(&g_port.handle, 1, &kFakeOps);
        g_sap = Sap{};
        g_pers.clear();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        bind(TASK_PERS, record_pers);
        instr_bridge_set_sap_ops(
            {.open = [](u32 sap, InstrBridgeSentFn, InstrBridgeReceiveFn) {
                 g_sap.calls.push_back("open " + std::to_string(sap));
                 return g_sap.accept;
             },
             .close = [](u32 sap) { g_sap.calls.push_back("close " + std::to_string(sap)); },
             .send = [](u32 sap, ByteBuffer *unit, u16 option, u32 destination, u32 aux) {
                 g_sap.calls.push_back("send " + std::to_string(sap) + " " + std::to_string(option) +
                                       " " + std::to_string(destination) + " " +
                                       std::to_string(aux));
                 g_sap.sent.push_back(unit_bytes(unit));
                 g_sap.last = unit;
             },
             .release = [](ByteBuffer *unit) {
                 ++g_sap.released;
                 bbuf_free(unit);
             }});
        instr_bridge_set_port({rx_copy_, sizeof rx_copy_, &g_port.handle});
    }
    void TearDown() override {
        if (instr_bridge_active() != 0) {
            instr_bridge_open(0);
        }
        if (g_sap.last != nullptr) {
            instr_bridge_on_sent(g_sap.last, 0);  // frees the unit in flight
        }
        run();
        instr_bridge_set_sap_ops({});
        TaskTest::TearDown();
    }
    static std::vector<std::string> pers() {
        run();
        std::vector<std::string> out;
        out.swap(g_pers);
        return out;
    }
    u8 rx_copy_[8]{};
};

TEST_F(InstrBridgeTest, ATransmissionSendsTheRequestThenThePortAndEndsWhenNothingWaits) {
    instr_bridge_open(1);
    EXPECT_EQ(g_sap.calls, (std::vector<std::string>{"close 0", "open 0"}));
    EXPECT_EQ(pers(), std::vector<std::string>{"0C4D 0"});

    g_port.rx = "xyz";
    const u16 words[] = {0x4142, 0x4300};  // "ABC", high byte first
    instr_bridge_send_start({9, words, 3});
    ASSERT_EQ(g_sap.sent.size(), 1u);
    EXPECT_EQ(g_sap.sent[0], "ABCxyz");
    EXPECT_EQ(pers(), std::vector<std::string>{"0C0B 9"});

    // Bytes that arrived while the unit was in flight leave on its confirmation.
    g_port.rx = "more";
    instr_bridge_on_sent(g_sap.last, 0);
    ASSERT_EQ(g_sap.sent.size(), 2u);
    EXPECT_EQ(g_sap.sent[1], "more");
    EXPECT_TRUE(pers().empty());

    instr_bridge_on_sent(g_sap.last, 0);
    g_sap.last = nullptr;
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C09 9", "0C24 0"}));
    EXPECT_EQ(g_port.discards, 1u);
    EXPECT_FALSE(evlog_test_seen(INSTR_BRIDGE_EV_OTHER_UNIT));
}

TEST_F(InstrBridgeTest, AnEmptyRequestStillSendsOneUnitAndAClosedBridgeSendsNothing) {
    instr_bridge_send_start({4, nullptr, 0});
    EXPECT_TRUE(g_sap.sent.empty());
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C0A 4", "0C24 0"}));

    instr_bridge_open(1);
    instr_bridge_send_start({5, nullptr, 0});
    ASSERT_EQ(g_sap.sent.size(), 1u);
    EXPECT_EQ(g_sap.sent[0], "");
    instr_bridge_on_sent(g_sap.last, 0);
    g_sap.last = nullptr;
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C4D 0", "0C0B 5", "0C09 5", "0C24 0"}));

    // A refused registration is recorded; the bridge still counts as open. Closing twice closes
    // once.
    g_sap.accept = 0;
    instr_bridge_open(1);
    EXPECT_TRUE(evlog_test_seen(INSTR_BRIDGE_EV_SAP_REFUSED));
    EXPECT_EQ(instr_bridge_active(), 1);
    instr_bridge_open(0);
    instr_bridge_open(0);
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C4D 0", "0C4E 0"}));
}

// The access point holds a unit until it confirms it: a request that comes meanwhile waits its
// turn (the unit in flight is never freed under it), a confirmation of another unit changes
// nothing, a fifth waiting request is refused, and closing refuses the ones still waiting.
TEST_F(InstrBridgeTest, ARequestWhileAUnitIsInFlightWaitsForItsEnd) {
    instr_bridge_open(1);
    const u16 first[] = {0x4100};
    instr_bridge_send_start({1, first, 1});
    ByteBuffer *in_flight = g_sap.last;
    const u16 second[] = {0x4243};
    instr_bridge_send_start({2, second, 2});
    EXPECT_EQ(g_sap.sent, std::vector<std::string>{"A"});
    EXPECT_EQ(instr_bridge_waiting_requests(), 1u);

    ByteBuffer *other = bbuf_alloc(1);
    instr_bridge_on_sent(other, 0);
    bbuf_free(other);
    EXPECT_TRUE(evlog_test_seen(INSTR_BRIDGE_EV_OTHER_UNIT));
    EXPECT_EQ(unit_bytes(in_flight), "A") << "the unit in flight is still whole";

    instr_bridge_on_sent(in_flight, 0);
    EXPECT_EQ(g_sap.sent, (std::vector<std::string>{"A", "BC"}));
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C4D 0", "0C0B 1", "0C0B 2", "0C09 1", "0C24 0"}));

    for (u8 tag = 3; tag <= 7; ++tag) {
        instr_bridge_send_start({tag, nullptr, 0});
    }
    EXPECT_TRUE(evlog_test_seen(INSTR_BRIDGE_EV_QUEUE_FULL));
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C0B 3", "0C0B 4", "0C0B 5", "0C0B 6", "0C0A 7",
                                                "0C24 0"}));
    instr_bridge_open(0);
    EXPECT_EQ(instr_bridge_waiting_requests(), 0u);
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C4E 0", "0C0A 3", "0C24 0", "0C0A 4", "0C24 0",
                                                "0C0A 5", "0C24 0", "0C0A 6", "0C24 0"}));
}

TEST_F(InstrBridgeTest, AReceivedUnitIsCutToTheCopyAreaAndAlwaysHandedBack) {
    const std::string fits = "12345678";
    instr_bridge_on_receive(bbuf_create_full(fits.data(), 8, BBUF_BORROWED), 0, 0, nullptr);
    EXPECT_EQ(g_sap.released, 1u) << "handed back while closed";
    EXPECT_TRUE(g_port.tx.empty());

    instr_bridge_open(1);
    instr_bridge_on_receive(bbuf_create_full(fits.data(), 8, BBUF_BORROWED), 0, 0, nullptr);
    EXPECT_EQ(g_port.tx, fits);
    EXPECT_FALSE(evlog_test_seen(INSTR_BRIDGE_EV_CUT));

    g_port.tx.clear();
    const std::string longer = "0123456789ABCDEF";
    instr_bridge_on_receive(bbuf_create_full(longer.data(), 16, BBUF_BORROWED), 0, 0, nullptr);
    EXPECT_EQ(g_port.tx, "01234567");
    EXPECT_TRUE(evlog_test_seen(INSTR_BRIDGE_EV_CUT));

    // A port that takes fewer bytes than written is recorded.
    g_port.room = 3;
    instr_bridge_on_receive(bbuf_create_full(fits.data(), 8, BBUF_BORROWED), 0, 0, nullptr);
    EXPECT_TRUE(evlog_test_seen(INSTR_BRIDGE_EV_WRITE));
    EXPECT_EQ(g_sap.released, 4u);
    EXPECT_EQ(pers(), (std::vector<std::string>{"0C4D 0", "0C26 0", "0C26 0", "0C26 0"}));
}

TEST_F(InstrBridgeTest, ProgrammedOptionZeroOrOneAndAnyOtherValueFallsBackToZero) {
    EXPECT_EQ(instr_bridge_map_option(0), 0);
    EXPECT_EQ(instr_bridge_map_option(1), 3);
    EXPECT_FALSE(evlog_test_seen(INSTR_BRIDGE_EV_OPTION));
    EXPECT_EQ(instr_bridge_map_option(7), 0);
    EXPECT_TRUE(evlog_test_seen(INSTR_BRIDGE_EV_OPTION));
}

}  // namespace
