// tests/p25sig/p25trk_console_test.cpp: the console's trunking table commands in the CP task:
// - 760 without a loaded table: the home system's line, "No Trunked Channels available", code 0
//   at once; with three sites: header, then one row every 90 ms, then the final reply; a table
//   that shrinks during the listing ends it early;
// - 760's resets and home-system forms (a value taken as 16 bits, an unknown one doing nothing,
//   three values refused);
// - 762 / 763: one opcode set shows in the listing's first line, all on / off, the tables kept
//   in NV item 85 (outbound first), the shapes refused.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "p25sig/debug/p25trk_console.h"
#include "storage/nv_store.h"
#include "tests/p25sig/hunt_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

using Handler = void (*)(const ConsoleCommandMessage *, ConsoleCommandMessage *);

struct Reply {
    std::string text;  // empty for a reply without text
    u8 last;
};

class P25TrkConsoleTest : public HuntTest {
  protected:
    void SetUp() override {
        HuntTest::SetUp();
        in_cp([] { p25log_tsbk_reset_for_tests(); });
    }
    void TearDown() override {
        if (nv_open_) {
            nv_test_unload();  // the open session is dropped with the store
        }
        HuntTest::TearDown();
    }
    // The store loaded and one outer session open, so no save reaches the DATABASE task.
    void load_nv() {
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        nv_open_ = true;
    }
    bool nv_open_ = false;
    // The command with values, run in the CP task: its answer record.
    static ConsoleCommandMessage console(Handler h, std::vector<s32> values) {
        ConsoleCommandMessage r{};
        in_cp([&values, &r, h] {
            ConsoleCommandMessage c{};
            cmdarg_init(&c.body.arg, values.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
            for (s32 v : values) {
                cmdarg_int_append(&c.body.arg, v);
            }
            cmdarg_reply_init(&r.body, 0);
            h(&c, &r);
        });
        return r;
    }
    static u32 code(Handler h, std::vector<s32> values) {
        return console(h, std::move(values)).body.code;
    }
    // The replies tagged tag the PERS task received, in order.
    static std::vector<Reply> replies(u32 tag) {
        std::vector<Reply> out;
        for (const auto &m : fakes().ui_bytes) {
            if (m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            if (r->head.id != CON_MSG_REPLY || r->reply_to != tag) {
                continue;
            }
            const bool has_text = cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT) != 0;
            out.push_back({has_text ? cmdarg_text_get(&r->body.arg) : "", r->last_part});
        }
        return out;
    }
    static std::vector<std::string> texts(u32 tag) {
        std::vector<std::string> out;
        for (const Reply &r : replies(tag)) {
            out.push_back(r.text);
        }
        return out;
    }
    static std::vector<u8> nv85() {
        std::vector<u8> b(2 * P25LOG_TSBK_OPCODES);
        in_cp([&b] { (void)nv_read(P25LOG_TSBK_NV_ITEM, b.data(), static_cast<u32>(b.size())); });
        return b;
    }
};

TEST_F(P25TrkConsoleTest, AListingWithoutATableAnswersAtOnce) {
    in_cp([] { home_set({0, 0, 0, 0}); });
    const ConsoleCommandMessage r = console(p25trk_sites_console, {});
    EXPECT_EQ(r.body.code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r.last_part, 1);
    EXPECT_EQ(texts(P25TRK_SITES_ID),
              (std::vector<std::string>{"WACN(0x0) SYS(0x0)", "No Trunked Channels available"}));
}

TEST_F(P25TrkConsoleTest, ThreeSitesAreListedOneRowEvery90ms) {
    add_sites(3);
    const ConsoleCommandMessage r = console(p25trk_sites_console, {});
    EXPECT_EQ(r.body.code, CMDARG_STATUS_DONE);
    EXPECT_EQ(r.last_part, 0);  // the rows follow
    ASSERT_EQ(replies(P25TRK_SITES_ID).size(), 2u);
    EXPECT_EQ(texts(P25TRK_SITES_ID)[0], "WACN(0xbee00) SYS(0x123)");
    // 90 ms on the 10 ms timer tick: the next row within 90 to 100 ms.
    for (u32 row = 0; row < 3; ++row) {
        advance(P25TRK_ROW_MS - 10);
        EXPECT_EQ(replies(P25TRK_SITES_ID).size(), 2u + row) << row;
        advance(20);
        EXPECT_EQ(replies(P25TRK_SITES_ID).size(), 3u + row) << row;
    }
    advance(P25TRK_ROW_MS + 10);
    const std::vector<Reply> all = replies(P25TRK_SITES_ID);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[2].text,
              "( 0) 0x123 0xbee00 010  0x01     ( 1  100)     ( 1  100)      0   1     1");
    EXPECT_EQ(all[4].text,
              "( 2) 0x123 0xbee00 012  0x01     ( 1  120)     ( 1  120)      0   1     1");
    EXPECT_EQ(all[4].last, 0);
    EXPECT_EQ(all[5].text, "");  // the final reply, code 0, no content
    EXPECT_EQ(all[5].last, 1);
    advance(10 * P25TRK_ROW_MS);
    EXPECT_EQ(replies(P25TRK_SITES_ID).size(), 6u);  // the timer is gone

    // A table erased during a listing ends it at the next row.
    fakes().ui_bytes.clear();
    (void)console(p25trk_sites_console, {});
    advance(P25TRK_ROW_MS + 10);
    EXPECT_EQ(code(p25trk_sites_console, {0}), CMDARG_STATUS_DONE);
    advance(P25TRK_ROW_MS + 10);
    const std::vector<Reply> early = replies(P25TRK_SITES_ID);
    ASSERT_EQ(early.size(), 5u);  // WACN, header, one row, "All Erased", the end
    EXPECT_EQ(early[3].text, "All Erased");
    EXPECT_EQ(early[4].last, 1);
}

TEST_F(P25TrkConsoleTest, ResetsAndTheHomeSystem) {
    add_sites(2);
    EXPECT_EQ(code(p25trk_sites_console, {7}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value(trunk_site_count), 2u);
    EXPECT_TRUE(replies(P25TRK_SITES_ID).empty());
    EXPECT_EQ(code(p25trk_sites_console, {65536}), CMDARG_STATUS_DONE);  // 16 bits: 0
    EXPECT_EQ(in_cp_value(trunk_site_count), 0u);
    add_sites(2);
    EXPECT_EQ(code(p25trk_sites_console, {1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value(trunk_site_count), 0u);
    EXPECT_EQ(code(p25trk_sites_console, {0xABCDE, 0x10456}), CMDARG_STATUS_DONE);
    HomeSystem h = in_cp_value(trunk_get_home_system);
    EXPECT_EQ(h.wacn, 0xABCDEu);
    EXPECT_EQ(h.system_id, 0x456u);
    EXPECT_EQ(code(p25trk_sites_console, {2}), CMDARG_STATUS_DONE);
    h = in_cp_value(trunk_get_home_system);
    EXPECT_EQ(h.wacn, 0u);
    EXPECT_EQ(h.system_id, 0u);
    EXPECT_EQ(code(p25trk_sites_console, {1, 2, 3}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(texts(P25TRK_SITES_ID),
              (std::vector<std::string>{"All Erased", "All Default", "Config Set", "Config Erased"}));
}

TEST_F(P25TrkConsoleTest, TheTsbkTablesListSetAndKeepTheirOpcodes) {
    load_nv();
    EXPECT_EQ(nv85(), std::vector<u8>(128, 1));  // the default: all logged
    EXPECT_EQ(code(p25trk_osp_console, {0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25trk_osp_console, {5, 1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25trk_osp_console, {}), CMDARG_STATUS_DONE);
    const std::vector<std::string> osp = texts(P25LOG_OSP_TAG);
    ASSERT_EQ(osp.size(), 9u);
    EXPECT_EQ(osp[0], "TSBK OSP Logging:");
    EXPECT_EQ(osp[1], "( 0 0) ( 1 0) ( 2 0) ( 3 0) ( 4 0) ( 5 1) ( 6 0) ( 7 0)");
    EXPECT_EQ(osp[8], "(56 0) (57 0) (58 0) (59 0) (60 0) (61 0) (62 0) (63 0)");

    EXPECT_EQ(code(p25trk_isp_console, {63, 0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25trk_isp_console, {}), CMDARG_STATUS_DONE);
    const std::vector<std::string> isp = texts(P25LOG_ISP_TAG);
    ASSERT_EQ(isp.size(), 9u);
    EXPECT_EQ(isp[0], "TSBK ISP Logging:");
    EXPECT_EQ(isp[8], "(56 1) (57 1) (58 1) (59 1) (60 1) (61 1) (62 1) (63 0)");

    // Kept in NV item 85, outbound first, and read back from it: the start's first change went
    // to flash at once, the later ones within the minute are held until the item's flush (as at
    // power-down).
    std::vector<u8> want(128, 1);
    std::fill(want.begin(), want.begin() + 64, 0);
    std::vector<u8> first = want;
    want[5] = 1;
    want[127] = 0;
    EXPECT_EQ(nv85(), first);
    in_cp([] { p25log_tsbk_flush(); });
    EXPECT_EQ(nv85(), want);
    in_cp([] { p25log_tsbk_reset_for_tests(); });
    EXPECT_EQ(in_cp_value<u32>([] { return p25log_osp_logged(5) + p25log_osp_logged(6) * 2 +
                                            p25log_isp_logged(63) * 4; }),
              1u);
    EXPECT_EQ(code(p25trk_isp_console, {0}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25trk_isp_console, {1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value<u32>([] { return p25log_isp_logged(63); }), 1u);
    // Called directly, an opcode above 63 is refused and recorded; the tables stay as they were.
    evlog_test_clear();
    const std::vector<u8> before = nv85();
    EXPECT_EQ(in_cp_value<u32>([] { return p25log_set_osp(64, 0) + p25log_set_isp(200, 0); }), 0u);
    EXPECT_TRUE(evlog_test_seen(P25LOG_EVLOG_OPCODE_RANGE));
    EXPECT_EQ(nv85(), before);

    for (Handler h : {p25trk_osp_console, p25trk_isp_console}) {
        for (const std::vector<s32> &bad : {std::vector<s32>{2}, {-1}, {64, 1}, {-1, 0}, {5, 2},
                                            {1, 1, 1}}) {
            EXPECT_EQ(code(h, bad), CMDARG_STATUS_BAD_PARAMETERS) << bad.size();
        }
    }
}

TEST_F(P25TrkConsoleTest, TheClassFilterListsSetsAndKeepsItsClasses) {
    load_nv();
    EXPECT_EQ(code(p25trk_filter_console, {0}), CMDARG_STATUS_DONE);  // all 13 off
    EXPECT_EQ(code(p25trk_filter_console, {3, 1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(code(p25trk_filter_console, {}), CMDARG_STATUS_DONE);
    in_cp([] { p25log_tsbk_flush(); });
    const std::vector<std::string> lines = texts(P25LOG_FILTER_TAG);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "Logging Filter:");
    EXPECT_EQ(lines[1], " 1:Off (Voice Blocks)");
    EXPECT_EQ(lines[3], " 3:On  (TSBKs)");
    EXPECT_EQ(lines[13], "13:Off (Channel Info)");
    std::vector<u8> stored(P25LOG_FILTER_NV_BYTES);
    in_cp([&stored] {
        (void)nv_read(P25LOG_FILTER_NV_ITEM, stored.data(), P25LOG_FILTER_NV_BYTES);
    });
    EXPECT_EQ(stored[2], 1u);
    EXPECT_EQ(stored[12], 0u);
    in_cp([] { p25log_tsbk_reset_for_tests(); });  // read back from NV
    EXPECT_EQ(in_cp_value<u32>([] { return p25log_filter_on(3) * 2 + p25log_filter_on(1); }), 2u);
    for (const std::vector<s32> &bad : {std::vector<s32>{14, 1}, {0, 1}, {3, 2}, {2}, {1, 1, 1}}) {
        EXPECT_EQ(code(p25trk_filter_console, bad), CMDARG_STATUS_BAD_PARAMETERS) << bad[0];
    }
    EXPECT_EQ(code(p25trk_filter_console, {1}), CMDARG_STATUS_DONE);
    EXPECT_EQ(in_cp_value<u32>([] { return p25log_filter_on(13); }), 1u);
}

}  // namespace
