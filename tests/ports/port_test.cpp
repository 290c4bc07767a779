// tests/ports/port_test.cpp: port handles and their dispatch (magic check, empty slots, argument
// limits, link), and the level trigger (once per arming, at once when it holds, the 0xFFFF
// level, time-outs in virtual time).
#include "ports/port.h"

#include <string>
#include <vector>

#include "ports/swport.h"
#include "tests/board/board_layer_fixture.h"

namespace {

// Names parameterised cases by their row.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

// A port kind that counts what reaches its table.
struct FakePort {
    PortHandle handle;
    u32 calls = 0;
    std::vector<PortHandle *> linked;
};
FakePort *fake_of(PortHandle *h) { return reinterpret_cast<FakePort *>(h); }

constexpr PortOps kFakeOps = {
    .get_config = [](PortHandle *h, PortConfig *out, u32) {
        ++fake_of(h)->calls;
        *out = {7, 1, 1, 2, 3};
    },
    .set_config = [](PortHandle *h, const PortConfig *) { ++fake_of(h)->calls; },
    .rx_available = [](PortHandle *h) -> u16 { return static_cast<u16>(++fake_of(h)->calls); },
    .tx_space = [](PortHandle *h) -> u16 { return static_cast<u16>(++fake_of(h)->calls); },
    .discard_rx = [](PortHandle *h) { ++fake_of(h)->calls; },
    .read = [](PortHandle *h, void *, u16 len) -> u16 { ++fake_of(h)->calls; return len; },
    .write = [](PortHandle *h, const void *, u16 len) -> u16 { ++fake_of(h)->calls; return len; },
    .cancel_rx_notify = [](PortHandle *h) { ++fake_of(h)->calls; },
    .notify_rx = [](PortHandle *h, u16, u16, PortNotifyFn) { ++fake_of(h)->calls; },
    .notify_tx = [](PortHandle *h, u16, PortNotifyFn) { ++fake_of(h)->calls; },
    .device_info = nullptr,
    .set_line_callback = [](PortHandle *h, PortNotifyFn) { ++fake_of(h)->calls; },
    .close = nullptr,
    .set_tx_timeout = nullptr,
    .read_wait = [](PortHandle *h, void *, u16 len) -> u16 { ++fake_of(h)->calls; return len; },
    .write_wait = [](PortHandle *h, const void *, u16 len) -> u16 {
        ++fake_of(h)->calls;
        return len;
    },
    .abort_wait = [](PortHandle *h) { ++fake_of(h)->calls; },
    .link = [](PortHandle *h, PortHandle **handles, u32 count) {
        ++fake_of(h)->calls;
        fake_of(h)->linked.assign(handles, handles + count);
    },
};

u32 g_fired;
u32 g_fired_word;
void on_notify(u32 word) {
    ++g_fired;
    g_fired_word = word;
}

class PortTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_fired = 0;
        g_fired_word = 0;
        port_handle_init(&fake.handle, 9, &kFakeOps);
        evlog_test_clear();
    }
    FakePort fake;
};

// Every function that records a wrong magic: the record names the function's line, nothing
// reaches the table, and a count result is 0.
struct MagicCase {
    const char *name;
    s32 line;
    u32 (*call)(PortHandle *h);
};
u8 g_buf[16];
const MagicCase kMagicCases[] = {
    {"set_config", PORT_EVLOG_SET_CONFIG,
     [](PortHandle *h) -> u32 { port_set_config(h, &PORT_CONFIG_DEFAULT); return 0; }},
    {"rx_available", PORT_EVLOG_RX_AVAILABLE, [](PortHandle *h) -> u32 { return port_rx_available(h); }},
    {"tx_space", PORT_EVLOG_TX_SPACE, [](PortHandle *h) -> u32 { return port_tx_space(h); }},
    {"discard_rx", PORT_EVLOG_DISCARD_RX, [](PortHandle *h) -> u32 { port_discard_rx(h); return 0; }},
    {"read", PORT_EVLOG_READ, [](PortHandle *h) -> u32 { return port_read(h, g_buf, 16); }},
    {"read_wait", PORT_EVLOG_READ_WAIT, [](PortHandle *h) -> u32 { return port_read_wait(h, g_buf, 16); }},
    {"abort_wait", PORT_EVLOG_ABORT_WAIT, [](PortHandle *h) -> u32 { port_abort_wait(h); return 0; }},
    {"write", PORT_EVLOG_WRITE, [](PortHandle *h) -> u32 { return port_write(h, g_buf, 16); }},
    {"write_wait", PORT_EVLOG_WRITE_WAIT, [](PortHandle *h) -> u32 { return port_write_wait(h, g_buf, 16); }},
    {"notify_rx", PORT_EVLOG_NOTIFY_RX,
     [](PortHandle *h) -> u32 { port_notify_rx(h, 1, 0, on_notify); return 0; }},
    {"notify_tx", PORT_EVLOG_NOTIFY_TX,
     [](PortHandle *h) -> u32 { port_notify_tx(h, 1, on_notify); return 0; }},
    {"set_line_callback", PORT_EVLOG_LINE_CALLBACK,
     [](PortHandle *h) -> u32 { port_set_line_callback(h, on_notify); return 0; }},
    {"link_first", PORT_EVLOG_LINK_FIRST_MAGIC,
     [](PortHandle *h) -> u32 { port_link(&h, 1); return 0; }},
};

class PortMagic : public PortTest, public testing::WithParamInterface<MagicCase> {};

TEST_P(PortMagic, AWrongMagicIsRecordedAndNotCalledThrough) {
    const MagicCase &c = GetParam();
    fake.handle.magic = 0xAB1F;
    EXPECT_EQ(c.call(&fake.handle), 0u);
    EXPECT_TRUE(recorded(c.line));
    EXPECT_EQ(fake.calls, 0u);
    EXPECT_EQ(g_fired, 0u);
    // The same call on a sound handle reaches the table once.
    fake.handle.magic = PORT_MAGIC;
    evlog_test_clear();
    c.call(&fake.handle);
    EXPECT_EQ(fake.calls, 1u);
    EXPECT_EQ(evlog_test_count(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Port, PortMagic, testing::ValuesIn(kMagicCases),
                         CaseName());

// The three that were always fatal stay fatal on a wrong magic; a null handle is fatal everywhere.
struct FatalCase {
    const char *name;
    void (*call)(PortHandle *h);
    bool null_handle;
    u32 code, aux;
};
const FatalCase kFatalCases[] = {
    {"get_config_magic", [](PortHandle *h) { PortConfig c; port_get_config(h, &c); }, false, PORT_MAGIC, 0x1234},
    {"device_info_magic", [](PortHandle *h) { port_device_info(h); }, false, PORT_MAGIC, 0x1234},
    {"cancel_rx_magic", [](PortHandle *h) { port_cancel_rx_notify(h); }, false, PORT_MAGIC, 0x1234},
    {"write_null", [](PortHandle *) { port_write(nullptr, g_buf, 1); }, true, 0, 0},
    {"notify_rx_null", [](PortHandle *) { port_notify_rx(nullptr, 1, 0, on_notify); }, true, 0, 0},
    {"threshold_601", [](PortHandle *h) { port_notify_rx(h, 601, 0, on_notify); }, false, 600, 601},
    {"level_1201", [](PortHandle *h) { port_notify_tx(h, 1201, on_notify); }, false, 1200, 1201},
    {"level_fffe", [](PortHandle *h) { port_notify_tx(h, 0xFFFE, on_notify); }, false, 1200, 0xFFFE},
};
class PortFatal : public PortTest, public testing::WithParamInterface<FatalCase> {};
TEST_P(PortFatal, StopsTheSystem) {
    const FatalCase &c = GetParam();
    if (c.code == PORT_MAGIC) {
        fake.handle.magic = 0x1234;
    }
    EXPECT_EXIT(c.call(&fake.handle), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(c.code, c.aux));
}
INSTANTIATE_TEST_SUITE_P(Port, PortFatal, testing::ValuesIn(kFatalCases),
                         CaseName());

TEST_F(PortTest, LimitsAtTheEdgeAreAccepted) {
    port_notify_rx(&fake.handle, 600, 0, on_notify);
    port_notify_tx(&fake.handle, 1200, on_notify);
    port_notify_tx(&fake.handle, 0xFFFF, on_notify);
    EXPECT_EQ(fake.calls, 3u);
    EXPECT_EQ(evlog_test_count(), 0u);
}

TEST_F(PortTest, EmptySlotsGiveTheDefaultsOrFallBack) {
    PortHandle *null_port = nullptr;
    ASSERT_EQ(null_port_open(&null_port, 14), 0);
    PortConfig cfg{};
    port_get_config(null_port, &cfg);
    EXPECT_EQ(cfg.baud_code, 5u);
    EXPECT_EQ(cfg.mode, 0u);
    EXPECT_EQ(cfg.xon, 0x11);
    EXPECT_EQ(cfg.xoff, 0x13);
    EXPECT_EQ(cfg.tx_timeout_ms, 0);
    port_set_config(null_port, &cfg);        // empty slot: nothing happens
    port_set_line_callback(null_port, on_notify);
    EXPECT_EQ(port_device_info(null_port), 14u);
    EXPECT_EQ(port_write_wait(null_port, g_buf, 12), 12);  // one write through slot 6
    port_get_config(&fake.handle, &cfg);
    EXPECT_EQ(cfg.baud_code, 7u);
    EXPECT_EQ(evlog_test_count(), 0u);
}

TEST_F(PortTest, AnEmptyRequiredSlotIsFatal) {
    PortHandle *null_port = nullptr;
    ASSERT_EQ(null_port_open(&null_port, 14), 0);
    EXPECT_EXIT(port_read(null_port, g_buf, 1), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    EXPECT_EXIT(port_cancel_rx_notify(null_port), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}

TEST_F(PortTest, LinkPassesACopyOrRefusesABadElement) {
    FakePort other;
    port_handle_init(&other.handle, 4, &kFakeOps);
    PortHandle *pair[] = {&fake.handle, &other.handle};
    port_link(pair, 2);
    EXPECT_EQ(fake.linked, (std::vector<PortHandle *>{&fake.handle, &other.handle}));

    fake.linked.clear();
    other.handle.magic = 0;
    port_link(pair, 2);
    EXPECT_TRUE(recorded(PORT_EVLOG_LINK_ELEMENT_MAGIC));
    PortHandle *with_null[] = {&fake.handle, nullptr};
    port_link(with_null, 2);
    EXPECT_TRUE(recorded(PORT_EVLOG_LINK_ELEMENT_NULL));
    port_link(pair, 0);
    EXPECT_TRUE(recorded(PORT_EVLOG_LINK_COUNT));
    PortHandle *null_first[] = {nullptr};
    port_link(null_first, 1);
    EXPECT_TRUE(recorded(PORT_EVLOG_LINK_FIRST_NULL));
    EXPECT_TRUE(fake.linked.empty());
    EXPECT_EQ(fake.calls, 1u);
}

TEST_F(PortTest, ACallbackOutsideTheProgramIsRecorded) {
    static u32 not_code = 0;
    port_notify_rx(&fake.handle, 1, 0, reinterpret_cast<PortNotifyFn>(&not_code));
    EXPECT_TRUE(recorded(PORT_EVLOG_NOTIFY_RX_CODE));
}

// ---------------------------------------------------------------------------------------------
// LevelTrigger.

TEST_F(PortTest, ATriggerFiresOncePerArmingWithItsArgument) {
    LevelTrigger t;
    port_trigger_init(&t, 0);
    port_trigger_arm(&t, on_notify, 0, 10, 13);
    port_trigger_set(&t, 9);
    EXPECT_EQ(g_fired, 0u);
    port_trigger_set(&t, 10);
    EXPECT_EQ(g_fired, 1u);
    EXPECT_EQ(g_fired_word, 13u);
    port_trigger_set(&t, 50);  // not armed any more
    port_trigger_set(&t, 0);
    port_trigger_set(&t, 50);
    EXPECT_EQ(g_fired, 1u);
    // Armed again while the level holds: fires inside the arm and stays idle.
    port_trigger_arm(&t, on_notify, 0, 10, 14);
    EXPECT_EQ(g_fired, 2u);
    EXPECT_EQ(g_fired_word, 14u);
    EXPECT_EQ(t.callback, nullptr);
    port_trigger_set(&t, 60);
    EXPECT_EQ(g_fired, 2u);
    // Cancelled: nothing.
    port_trigger_set(&t, 0);
    port_trigger_arm(&t, on_notify, 0, 10, 15);
    port_trigger_cancel(&t);
    port_trigger_set(&t, 100);
    EXPECT_EQ(g_fired, 2u);
    port_trigger_destroy(&t);
    EXPECT_EQ(t.magic, PORT_TRIGGER_DEAD);
}

TEST_F(PortTest, TheReferenceLevelWaitsForAllSent) {
    LevelTrigger t;
    port_trigger_init(&t, 1200);
    port_trigger_set(&t, 200);
    port_trigger_arm(&t, on_notify, 0, PORT_LEVEL_REFERENCE, 1);
    port_trigger_set(&t, 1199);
    EXPECT_EQ(g_fired, 0u);
    port_trigger_set(&t, 1200);
    EXPECT_EQ(g_fired, 1u);
}

TEST_F(PortTest, ATimeoutFiresOnceInVirtualTimeAndALevelStopsIt) {
    LevelTrigger t;
    port_trigger_init(&t, 0);
    port_trigger_arm(&t, on_notify, 50, 5, 2);
    advance_ms(40);
    EXPECT_EQ(g_fired, 0u);
    advance_ms(30);  // 50 ms round up to whole ticks plus one
    EXPECT_EQ(g_fired, 1u);
    advance_ms(200);
    EXPECT_EQ(g_fired, 1u);
    // Re-armed: the level comes first, and the time-out does not fire afterwards.
    port_trigger_arm(&t, on_notify, 50, 5, 2);
    port_trigger_set(&t, 5);
    EXPECT_EQ(g_fired, 2u);
    advance_ms(200);
    EXPECT_EQ(g_fired, 2u);
    port_trigger_destroy(&t);
}

TEST_F(PortTest, TriggerMisuseIsFatal) {
    LevelTrigger t;
    port_trigger_init(&t, 0);
    EXPECT_EXIT(port_trigger_arm(&t, on_notify, 0, 0, 1), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
    port_trigger_destroy(&t);
    EXPECT_EXIT(port_trigger_set(&t, 1), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0x5327, 0xACD8));
}

}  // namespace
