// The remote queries on SAP 49: the queries this radio answers and to whom, the controller id in
// NV item 35 (written only when it changes), an interval query of 0, units shorter than their
// header, the terminal's query lines and the answers turned into terminal lines. The SAP
// registry's send and release and the serial command interface's reply are played by the test.
#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/p25_air.h"
#include "hooks/heap.h"
#include "net/pdnet_sap.h"
#include "net/rquery.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Bytes = std::vector<u8>;

struct Sent {
    u32 to;
    u32 mode;
    Bytes unit;
};
std::vector<Sent> g_sent;
std::vector<std::string> g_lines;
u32 g_released;
u32 g_nv35_writes;
u8 g_gps = 1;
u32 g_interval_ms;
void (*g_on_position)(const u8 *);

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

Bytes position() {
    Bytes p(RQUERY_POSITION_BYTES, 0);
    p[0] = 1;
    be16_put(&p[1], 10), be16_put(&p[3], 15), be16_put(&p[5], 30);
    be16_put(&p[7], 48), be16_put(&p[9], 7), be16_put(&p[11], 380);
    p[13] = 'N';
    be16_put(&p[14], 11), be16_put(&p[16], 31), be16_put(&p[18], 5210);
    p[20] = 'E';
    be16_put(&p[21], 12), be16_put(&p[23], 5), be16_put(&p[25], 84), be16_put(&p[27], 4);
    return p;
}

class RqueryTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *) {});
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        nvdefer_reset_for_tests();
        g_sent.clear();
        g_lines.clear();
        g_released = 0;
        g_nv35_writes = 0;
        g_gps = 1;
        g_interval_ms = 0;
        g_on_position = nullptr;
        evlog_test_clear();
        rquery_reset_for_tests();
        rquery_set_location({.gps_enabled = [] { return g_gps; },
                             .position = [](u8 *out) { std::memcpy(out, position().data(), RQUERY_POSITION_BYTES); },
                             .periodic =
                                 [](u32 ms, void (*on)(const u8 *)) {
                                     g_interval_ms = ms;
                                     g_on_position = on;
                                 },
                             .min_interval_s = [] { return u32{5}; }});
    }
    void TearDown() override {
        rquery_reset_for_tests();
        nvdefer_reset_for_tests();
        nv_test_unload();
        TaskTest::TearDown();
    }
    // A unit from source as the link control delivers it.
    static void receive(u32 source, const Bytes &unit) {
        auto *storage = static_cast<u8 *>(mem_alloc(static_cast<u32>(unit.size() + 1)));
        std::memcpy(storage, unit.data(), unit.size());
        rquery_receive(bbuf_create_full(storage, static_cast<u16>(unit.size()), BBUF_OWNED), source,
                       0, nullptr);
        run();
    }
    static Bytes unit(u8 group, u8 kind, const Bytes &data = {}) {
        Bytes u = {group, kind, static_cast<u8>(data.size())};
        u.insert(u.end(), data.begin(), data.end());
        return u;
    }
    static Bytes u32_bytes(u32 v) {
        Bytes b(4);
        be32_put(b.data(), v);
        return b;
    }
    static bool line(const std::string &text) {
        const bool ok = rquery_parse_line(text.data(), static_cast<u32>(text.size()));
        run();
        return ok;
    }
};

TEST_F(RqueryTest, QueriesAreAnsweredToTheControllerOrToTheAskingUnit) {
    receive(1234, unit(0, 1, u32_bytes(777)));  // sets the controller, answered to the asker
    receive(55, unit(0, 0));
    receive(55, unit(0, 2));
    receive(55, unit(0, 3));         // nothing
    receive(55, unit(1, 9, {1, 2}));  // any group-1 query: 0x81/0 with 0
    receive(55, unit(2, 0));
    receive(55, unit(2, 1));
    receive(55, unit(2, 2, {0, 0, 0}));  // an interval not of 2 bytes: ignored
    receive(55, unit(3, 0));              // no such group
    receive(1234, unit(0, 1));            // no id: the controller id is told
    const std::vector<std::pair<u32, Bytes>> expected = {
        {1234, {0x80, 1, 4, 0, 0, 0x03, 0x09}},
        {777, {0x80, 0, 4, 0, 0, 0, 1}},
        {777, {0x80, 2, 0}},
        {777, {0x81, 0, 1, 0}},
        {777, {0x82, 0, 1, 1}},
        {777, [] {
             Bytes b = {0x82, 1, RQUERY_POSITION_BYTES};
             const Bytes p = position();
             b.insert(b.end(), p.begin(), p.end());
             return b;
         }()},
        {1234, {0x80, 1, 4, 0, 0, 0x03, 0x09}},
    };
    ASSERT_EQ(g_sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_sent[i].to, expected[i].first) << i;
        EXPECT_EQ(g_sent[i].unit, expected[i].second) << i;
        EXPECT_EQ(g_sent[i].mode, u32{PDNET_MODE_UNCONFIRMED});
    }
    EXPECT_EQ(g_released, 10u);  // every received unit is handed back

    // The GPS off in the configuration: every group-2 query answers 0x82/0 with 0.
    g_sent.clear();
    g_gps = 0;
    receive(55, unit(2, 1));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].unit, (Bytes{0x82, 0, 1, 0}));
}

TEST_F(RqueryTest, TheControllerIdIsWrittenOnlyWhenItChanges) {
    receive(1, unit(0, 1, u32_bytes(777)));
    EXPECT_EQ(g_nv35_writes, 1u);
    u8 b[4] = {};
    ASSERT_EQ(nv_read(RQUERY_NV_ITEM, b, sizeof b), 1);
    EXPECT_EQ(be32_get(b), 777u);
    kernel_advance_ms(61000);
    run();
    for (int i = 0; i < 3; ++i) {
        receive(1, unit(0, 1, u32_bytes(777)));  // the same id again: no flash write
    }
    EXPECT_EQ(g_nv35_writes, 1u);
    receive(2, unit(0, 1, u32_bytes(888)));  // a new one
    EXPECT_EQ(g_nv35_writes, 2u);
    receive(2, unit(0, 1, u32_bytes(999)));  // inside the minute: held until the flush
    EXPECT_EQ(g_nv35_writes, 2u);
    EXPECT_EQ(nvdefer_flush_all(), 1u);
    EXPECT_EQ(g_nv35_writes, 3u);
    ASSERT_EQ(nv_read(RQUERY_NV_ITEM, b, sizeof b), 1);
    EXPECT_EQ(be32_get(b), 999u);
    // After a restart the controller id is read from NV.
    rquery_reset_for_tests();
    EXPECT_EQ(rquery_controller_id(), 999u);
}

TEST_F(RqueryTest, AnIntervalQueryOfZeroTakesTheReportsMinimumInterval) {
    receive(1, unit(0, 1, u32_bytes(777)));
    g_sent.clear();
    receive(55, unit(2, 2, {0, 30}));
    EXPECT_EQ(g_interval_ms, 30000u);
    receive(55, unit(2, 2, {0, 0}));
    EXPECT_EQ(g_interval_ms, 5000u);
    ASSERT_NE(g_on_position, nullptr);
    const Bytes p = position();
    g_on_position(p.data());
    run();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].to, 777u);
    EXPECT_EQ(Bytes(g_sent[0].unit.begin(), g_sent[0].unit.begin() + 3),
              (Bytes{0x82, 1, RQUERY_POSITION_BYTES}));
}

TEST_F(RqueryTest, UnitsShorterThanTheirHeaderAreReleasedWithoutAction) {
    receive(55, {0});
    receive(55, {0, 0});
    receive(55, {0x80, 1, 4, 0, 0});
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(g_released, 3u);
    EXPECT_TRUE(evlog_test_seen(RQUERY_EVLOG_SHORT_UNIT));
}

TEST_F(RqueryTest, TerminalLinesBecomeQueriesOrAreDropped) {
    struct Case {
        std::string text;
        bool valid;
        Bytes unit;  // as sent to unit 1234
    };
    const std::vector<Case> cases = {
        {"1234,0,1,0,", true, {0, 1, 0}},
        {"1234,0,1,,", true, {0, 1, 0}},
        {"1234,0,1,3,777", true, {0, 1, 4, 0, 0, 0x03, 0x09}},
        {"1234,0,1,003,777", false, {}},  // three digits in the n field
        {"1234,0,1,4,777", false, {}},    // the data run past the line
        {"1234,1,3,5,65535", true, {1, 3, 2, 0xFF, 0xFF}},
        {"1234,1,3,5,65536", false, {}},
        {"1234,1,7,20,31,12,2099,23,59,59>", true, {1, 7, 7, 31, 12, 0x08, 0x33, 23, 59, 59}},
        {"1234,1,7,20,31,13,2099,23,59,59>", false, {}},  // month 13
        {"1234,1,7,20,31,12,2100,23,59,59>", false, {}},  // year 2100
        {"1234,1,7,19,31,12,2099,23,59,59", false, {}},   // no '>'
        {"1234,1,16,7,1,65535", true, {1, 16, 4, 0, 1, 0xFF, 0xFF}},
        {"1234,1,16,7,0,65535", false, {}},
        {"1234,1,4,0,", false, {}},
        {"1234,1,12,2,xy", true, {1, 12, 0}},
        {"1234,2,2,1,0", true, {2, 2, 2, 0, 0}},
        {"1234,3,0,0,", false, {}},
        {",0,1,0,", false, {}},                // an empty destination
        {"12345678901,0,1,0,", false, {}},     // an 11th character
        {"1234,0,1", false, {}},               // ends inside the fields
    };
    for (const Case &c : cases) {
        g_sent.clear();
        EXPECT_EQ(line(c.text), c.valid) << c.text;
        if (c.valid) {
            ASSERT_EQ(g_sent.size(), 1u) << c.text;
            EXPECT_EQ(g_sent[0].to, 1234u) << c.text;
            EXPECT_EQ(g_sent[0].unit, c.unit) << c.text;
        } else {
            EXPECT_TRUE(g_sent.empty()) << c.text;
        }
    }
}

TEST_F(RqueryTest, AnswersFromTheAirBecomeTerminalLines) {
    Bytes a4 = {7, 0, 0, 0, 9, 0, 3, 2, 0, 4, 0xFF, 0xFE, 0, 5, 0x30, 0x39, 1, 0, 2, 0, 3, 4, 5,
                0, 5, 0x01, 0x00, 0, 9, 6};
    const Bytes p = position();
    struct Case {
        Bytes unit;
        std::string line;  // empty: none
    };
    const std::vector<Case> cases = {
        {unit(0x80, 1, u32_bytes(777)), "1234,0,1,3a,777"},
        {unit(0x80, 0, u32_bytes(1)), "1234,0,0,4a,0001"},
        {unit(0x80, 2), "1234,0,2,0a,"},
        {unit(0x80, 3), ""},
        {unit(0x80, 1, {1, 2}), ""},  // wrong length
        {unit(0x81, 15, {1}), "1234,1,15,1a,1"},
        {unit(0x81, 0, {7}), "1234,1,0,1a,0"},
        {unit(0x81, 10, {'o', 'k'}), "1234,1,10,2a,ok"},
        {unit(0x81, 4, a4), "1234,1,4,49a,7,9,3,2,4,-2,0.05,123.45,1,2,3,4,5,0.5,25.6,0.9,6"},
        {unit(0x81, 5, {1, 0, 0, 0, 2, 3, 4, 5, 6, 7}), "1234,1,5,13a,1,2,3,4,5,6,7"},
        {unit(0x81, 6, {1, 2, 0x07, 0xE8, 3, 4, 5}), "1234,1,6,14a,1,2,2024,3,4,5"},
        {unit(0x81, 13, {0, 9, 1}), "1234,1,13,3a,9,1"},
        {unit(0x81, 99, {1}), ""},
        {unit(0x82, 1, p), "1234,2,1,44a,1,10,15,30,48,7,380,N,11,31,5210,E,12,5,84,4"},
    };
    for (const Case &c : cases) {
        g_lines.clear();
        receive(1234, c.unit);
        if (c.line.empty()) {
            EXPECT_TRUE(g_lines.empty()) << c.line;
        } else {
            ASSERT_EQ(g_lines.size(), 1u) << c.line;
            EXPECT_EQ(g_lines[0], c.line);
        }
    }
}

}  // namespace

// The SAP registry's send and release, the NV writes of item 35 and the interface's reply.
extern "C" {
void __real__Z8nv_writejPKvj(u32 item, const void *data, u32 length);
void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    if (item == RQUERY_NV_ITEM) {
        ++g_nv35_writes;
    }
    __real__Z8nv_writejPKvj(item, data, length);
}
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32 sap, u32 mfid, ByteBuffer *unit,
                                                           u32 mode, u32 llid, const KeyRecord *) {
    EXPECT_EQ(sap, RQUERY_SAP);
    EXPECT_EQ(mfid, u32{MAKER_MFID});
    Bytes b(bbuf_unread(unit));
    bbuf_read(unit, b.data(), static_cast<u16>(b.size()));
    g_sent.push_back({llid, mode, b});
    rquery_release(unit, 0);
}
void __wrap__Z21pdnet_post_rx_releaseP10ByteBufferj(ByteBuffer *unit, u32) {
    ++g_released;
    bbuf_free(unit);
}
void __wrap__Z20sci_post_bytes_replyPKh(const u8 *record) {
    g_lines.emplace_back(reinterpret_cast<const char *>(record), record[RQUERY_LINE_BYTES - 1]);
}
}
