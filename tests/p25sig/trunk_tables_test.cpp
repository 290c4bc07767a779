// tests/p25sig/trunk_tables_test.cpp: the trunking tables and what the control channel's
// broadcasts teach them: the channel identifier table (its NV records, its learning from
// identifier updates), the home and roaming systems, the site table's image and its writes, the
// site identity from the status broadcasts, the adjacent-site learning and the reception-quality
// meter.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/llc.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "radio_hw/rf_band.h"
#include "storage/nv_store.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u32 MHz = 1'000'000;
constexpr u32 WACN = 0xBEE00;
constexpr u16 HOME = 0x2A0;

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

// An identifier update (key 0x3D) for identifier 3: base 150.8 MHz, the 9-bit offset and the
// 10-bit spacing (in 125 Hz) as given.
std::vector<u8> iden_up_block(u16 offset9, u16 spacing10) {
    u8 o[12] = {0x3D, 0x00, 0x30, 0, 0, 0, 0x01, 0xCC, 0x34, 0x80};
    o[3] = static_cast<u8>(offset9 >> 6);
    o[4] = static_cast<u8>((offset9 & 0x3F) << 2 | spacing10 >> 8);
    o[5] = static_cast<u8>(spacing10);
    return {o, o + 12};
}

SignallingMessage site_message(u32 key, u16 system, u8 rfss, u8 site, u8 id, u16 number, u8 klass,
                               u16 nac) {
    SignallingMessage m{};
    m.key = key;
    m.nac = nac;
    SigSite &s = m.payload.site;
    s.system = system;
    s.wacn = key == 0x3B ? WACN : 0;
    s.lra = 1;
    s.rfss = rfss;
    s.site_id = site;
    s.channel_r = s.channel_t = {id, number};
    s.service_class = klass;
    s.flags[1] = 1;  // the network connection is up
    return m;
}

// The CP task's messages, by id (the link control's reset posts its abort there).
std::vector<u32> g_cp_ids;
void record_cp(TaskMessage *m) { g_cp_ids.push_back(m->id); }

class TrunkTablesTest : public P25SigTest {
  protected:
    void SetUp() override {
        set_up_tasks(record_cp, ignore);
        g_cp_ids.clear();
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session, as during the start-up: writes stay in RAM
        in_cp([] {
            iden_reset_for_tests();
            site_table_reset_for_tests();
            trunk_site_reset_for_tests();
            trunk_link_reset_for_tests();
            p25rx_decide_reset_for_tests();
            roaming_clear();
            cp_chanstate_modify()->network_type = P25_NET_TRUNKED;
            home_set({WACN, HOME, 0, 1});
        });
        static const RfBandSpec band = {8, 764 * MHz, 870 * MHz, 0};
        static const RfFreqSegment segment = {1000 * MHz, 1, 0, 0, 0};
        rf_band_table_install_for_tests(&band, 1, &segment, 1);
        rf_band_set_enabled(0, 1);
    }
    void TearDown() override {
        rf_band_table_clear_for_tests();
        P25SigTest::TearDown();
    }
};

}  // namespace

// ---- The identifier table's NV records.

TEST_F(TrunkTablesTest, IdentifierRecordsAreBigEndianAndCarryTheWideSpacing) {
    const IdenNvRecord r{5, iden_system_key(0x123, 0xABCDE), {851'006'250, 806'006'250, 127'875, 2}};
    u8 bytes[IDEN_NV_RECORD_BYTES];
    iden_record_encode(r, bytes);
    const u8 expected[IDEN_NV_RECORD_BYTES] = {0x05, 0, 0, 0, 0xAB, 0xCD, 0xE1, 0x23, 0x32, 0xB9,
                                               0x53, 0x2A, 0x30, 0x0A, 0xAD, 0xEA, 0xF3, 0x83, 0x02, 0x01};
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 20), std::vector<u8>(expected, expected + 20));
    const IdenNvRecord back = iden_record_decode(bytes);
    EXPECT_EQ(back.data.spacing_hz, 127'875u);
    EXPECT_EQ(back.system_key, r.system_key);
    EXPECT_TRUE(iden_record_valid(back));

    const struct {
        IdenNvRecord record;
        bool valid;
    } cases[] = {
        {{0, 0, {0, 0, 0, 0}}, false},                      // the stored default: zeros
        {{16, 1, {851 * MHz, 806 * MHz, 12500, 1}}, false}, // identifier above 15
        {{15, 1, {851 * MHz, 806 * MHz, 12500, 3}}, false}, // three slots
        {{15, 1, {851 * MHz, 806 * MHz, 12500, 0}}, false}, // no slots
        {{15, 1, {851 * MHz, 806 * MHz, 0, 1}}, false},     // no spacing
        {{0, 0xFFFFFFFFu, {851 * MHz, 806 * MHz, 12500, 1}}, false},
        {{15, 1, {851 * MHz, 806 * MHz, 12500, 2}}, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(iden_record_valid(c.record), c.valid) << int{c.record.identifier};
    }
}

// NV item 21 holds zeros until something is learned: no record is in use, every frequency is 0
// and nothing divides by the zero slots.
TEST_F(TrunkTablesTest, AnImageOfZerosHoldsNoIdentifier) {
    in_cp([] {
        const u8 zeros[IDEN_NV_BYTES] = {};
        nv_write(IDEN_NV_ITEM, zeros, sizeof zeros);
        iden_load();
        for (u16 pair : {u16{0x0000}, u16{0x0123}, u16{0xF00A}}) {
            EXPECT_EQ(iden_downlink_hz(pair, 0, 0), 0u);
            EXPECT_EQ(iden_uplink_hz(pair, 0, 0), 0u);
        }
        IdenData d{};
        EXPECT_EQ(iden_lookup(&d, 0, 0, 0), 0u);
    });
    EXPECT_FALSE(evlog_test_seen(IDEN_EVLOG_RECORD_UNUSED)) << "the default is no fault";
}

TEST_F(TrunkTablesTest, ChannelNumbersOnATwoSlotIdentifier) {
    in_cp([] {
        iden_define({851 * MHz, 806 * MHz, 12500, 2}, 1, HOME, WACN);
        EXPECT_EQ(iden_downlink_hz(iden_pair(1, 10), HOME, WACN), 851 * MHz + 62500);
        EXPECT_EQ(iden_slot(iden_pair(1, 10), HOME, WACN), 0u);
        EXPECT_EQ(iden_downlink_hz(iden_pair(1, 11), HOME, WACN), 851 * MHz + 62500);
        EXPECT_EQ(iden_slot(iden_pair(1, 11), HOME, WACN), 1u);
        EXPECT_EQ(iden_uplink_hz(iden_pair(1, 11), HOME, WACN), 806 * MHz + 62500);
        EXPECT_EQ(iden_type(1, HOME, WACN), 2u);
        EXPECT_EQ(iden_downlink_hz(iden_pair(1, 11), HOME + 1, WACN), 0u) << "another system";
    });
}

// Identifier updates heard on the site's control channel: the offset's sign bit, the uplink
// base, persistence in NV item 21, and a repeat that changes nothing writes nothing.
TEST_F(TrunkTablesTest, IdentifierUpdatesAreLearnedWithTheirSignedOffset) {
    in_cp([] {
        iden_init();
        trunk_broadcasts_init();
        const SignallingMessage net = site_message(0x3B, HOME, 0, 0, 3, 1, 0x70, 0x2A5);
        trunk_on_net_status(&net);
        ASSERT_EQ(trunk_site_net_seen(), 1u);
    });
    const struct {
        u16 offset9;
        s64 uplink_minus_downlink;
    } cases[] = {{0x105, 1'250'000}, {0x005, -1'250'000}};
    for (const auto &c : cases) {
        std::vector<u8> block = iden_up_block(c.offset9, 100);
        in_cp([&block] {
            SignallingMessage m{};
            ASSERT_TRUE(tsbk_build_osp(0x2A5, block.data(), &m));
            sig_dispatch_message(&m);
        });
        in_cp([&c] {
            IdenData d{};
            ASSERT_EQ(iden_lookup(&d, 3, HOME, WACN), 1u);
            EXPECT_EQ(d.downlink_base_hz, 150'800'000u);
            EXPECT_EQ(static_cast<s64>(d.uplink_base_hz) - d.downlink_base_hz, c.uplink_minus_downlink);
            EXPECT_EQ(d.spacing_hz, 12'500u);
        });
    }
    u8 stored[IDEN_NV_BYTES];
    nv_read(IDEN_NV_ITEM, stored, sizeof stored);
    EXPECT_EQ(iden_record_decode(stored).system_key, iden_system_key(HOME, WACN));
    EXPECT_EQ(iden_record_decode(stored).data.uplink_base_hz, 150'800'000u - 1'250'000u);
    EXPECT_EQ(iden_record_decode(stored + IDEN_NV_RECORD_BYTES).system_key, 0u) << "one record";

    const u32 writes = in_cp_value(iden_nv_writes);
    std::vector<u8> again = iden_up_block(0x005, 100);
    in_cp([&again] {
        SignallingMessage m{};
        ASSERT_TRUE(tsbk_build_osp(0x2A5, again.data(), &m));
        sig_dispatch_message(&m);
    });
    EXPECT_EQ(in_cp_value(iden_nv_writes), writes);

    // A restart reads the learned identifier back.
    in_cp([] {
        iden_reset_for_tests();
        EXPECT_EQ(iden_downlink_hz(iden_pair(3, 4), HOME, WACN), 150'800'000u + 4 * 12'500u);
    });
}

// ---- Home and roaming systems.

TEST_F(TrunkTablesTest, OnlyTheHomeAndListedSystemsAreAcceptable) {
    in_cp([] {
        const RoamingSystem listed[] = {{0x11111, 0x3A0, 7, 42, 0, 0, 0, 0}};
        roaming_set_for_tests(listed, 1);
        EXPECT_EQ(system_acceptable(HOME, WACN), 1u);
        EXPECT_EQ(system_acceptable(0x3A0, 0x11111), 1u);
        EXPECT_EQ(system_acceptable(0x3A1, 0x11111), 0u);
        EXPECT_EQ(roaming_class(0x3A0, 0x11111), 7u);
        EXPECT_EQ(roaming_parameter_a(0x3A0, 0x11111), 42u);
        EXPECT_EQ(roaming_class(0x3A1, 0x11111), 0u) << "neither list: not acceptable, no stop";
        EXPECT_EQ(roaming_parameter_a(0x3A1, 0x11111), 0u);
        home_set({WACN, HOME, 0, 0});  // roaming not allowed: the list does not count
        EXPECT_EQ(system_acceptable(0x3A0, 0x11111), 0u);
    });
    EXPECT_TRUE(evlog_test_seen(ROAM_EVLOG_UNKNOWN_SYSTEM));
}

// The NAC family check: bits 4-11 of the control channel's NAC against the home system id and
// the listed systems.
TEST_F(TrunkTablesTest, TheNacFamilyCheck) {
    const struct {
        u16 home;
        u16 nac;
        bool listed_3a0;
        u32 acceptable;
    } cases[] = {{0x2A0, 0x2A5, false, 1}, {0x3A0, 0x2A5, false, 0}, {0x3A0, 0x2A5, true, 1}};
    for (const auto &c : cases) {
        in_cp([&c] {
            trunk_site_reset_for_tests();
            trunk_broadcasts_init();
            home_set({WACN, c.home, 0, 1});
            const RoamingSystem listed[] = {{WACN, 0x2A0, 1, 0, 0, 0, 0, 0}, {WACN, 0x3A0, 1, 0, 0, 0, 0, 0}};
            roaming_set_for_tests(c.listed_3a0 ? listed : listed + 1, c.listed_3a0 ? 2 : 1);
            const SignallingMessage net = site_message(0x3B, c.home, 0, 0, 3, 1, 0x70, c.nac);
            trunk_on_net_status(&net);
            EXPECT_EQ(trunk_site_acceptable(), c.acceptable) << std::hex << c.home << " " << c.nac;
        });
    }
}

// ---- The site table.

TEST_F(TrunkTablesTest, TheSiteImageIs1124BigEndianBytes) {
    SiteTableImage image;
    site_image_default(&image);
    image.count = 2;
    image.entries[0] = {iden_system_key(0x2A0, 0xBEE00), 0x0102, 0x0304, 0x1005, 0x1006, 1};
    image.entries[1] = {0, 7, 8, 0xFFFF, 0x2FFF, 2};
    std::vector<u8> bytes(SITE_IMAGE_BYTES);
    site_image_encode(image, bytes.data());
    const std::vector<u8> head = {0x00, 0x02, 0x00, 0x00,
                                  0xBE, 0xE0, 0x02, 0xA0, 0x01, 0x02, 0x03, 0x04, 0x10, 0x05, 0x10, 0x06, 0, 0, 0, 1,
                                  0, 0, 0, 0, 0, 7, 0, 8, 0xFF, 0xFF, 0x2F, 0xFF, 0, 0, 0, 2,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);
    SiteTableImage back;
    site_image_decode(bytes.data(), &back);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.entries[0].rx_channel, 0x1006);
    EXPECT_EQ(back.entries[1].cch_type, 2u);

    // A stored count above 70 is cut, a type above 2 read as 0.
    bytes[0] = 0x01;
    bytes[4 + 15] = 9;
    site_image_decode(bytes.data(), &back);
    EXPECT_EQ(back.count, SITE_MAX);
    EXPECT_EQ(back.entries[0].cch_type, 0u);
}

// Learning sites writes NV item 79 at most once per interval; the rest waits for the timer.
TEST_F(TrunkTablesTest, SiteWritesAreCoalesced) {
    in_cp([] {
        iden_define({851 * MHz, 806 * MHz, 12500, 1}, 1, HOME, WACN);
        site_table_load();
        for (u16 site = 1; site <= 5; ++site) {
            ASSERT_NE(site_learn({HOME, WACN, site, 1, iden_pair(1, site), iden_pair(1, site), 1}), SITE_NONE);
        }
        EXPECT_EQ(trunk_site_count(), 5u);
        EXPECT_EQ(site_nv_writes(), 1u);
        site_flush();
        EXPECT_EQ(site_nv_writes(), 2u);
        site_flush();
        EXPECT_EQ(site_nv_writes(), 2u) << "nothing left to write";
        EXPECT_EQ(site_rx_hz(2), 851 * MHz + 3 * 12500);
        EXPECT_EQ(site_tx_hz(2), 806 * MHz + 3 * 12500);
        // A channel outside the bands is not learned.
        EXPECT_EQ(site_learn({HOME, WACN, 9, 1, iden_pair(2, 1), iden_pair(2, 1), 1}), SITE_NONE);
    });
    u8 stored[SITE_IMAGE_BYTES];
    nv_read(SITE_NV_ITEM, stored, sizeof stored);
    EXPECT_EQ(be16_get(stored), 5);
    EXPECT_EQ(be16_get(stored + 4 + 16 * 4 + 4), 5) << "site id of the fifth entry";
}

// Item 78 names an entry of the table item 79 holds: a current index stored while a change of the
// image waits takes the image with it, and a compaction that moves the current site writes its
// new index with the compacted image (not a later index into an older table).
TEST_F(TrunkTablesTest, TheCurrentIndexIsWrittenWithTheImageItNames) {
    auto stored = [] {
        u8 image[SITE_IMAGE_BYTES];
        u8 current[2];
        nv_read(SITE_NV_ITEM, image, sizeof image);
        nv_read(SITE_CURRENT_NV_ITEM, current, sizeof current);
        return std::pair<u16, u16>{be16_get(image), be16_get(current)};
    };
    in_cp([] {
        iden_define({851 * MHz, 806 * MHz, 12500, 1}, 1, HOME, WACN);
        site_table_load();
        for (u16 site = 1; site <= 3; ++site) {
            ASSERT_NE(site_learn({HOME, WACN, site, 1, iden_pair(1, site), iden_pair(1, site), 1}), SITE_NONE);
        }
    });
    EXPECT_EQ(stored(), (std::pair<u16, u16>{1, SITE_NONE})) << "sites 2 and 3 wait";
    in_cp([] { site_set_current(2, true); });
    EXPECT_EQ(stored(), (std::pair<u16, u16>{3, 2})) << "the third site went with its index";
    EXPECT_EQ(site_nv_writes(), 2u);

    // A full table: site 5 (index 4) was heard, so it survives the compaction the next site
    // causes, and moves to index 0.
    in_cp([] {
        for (u16 site = 4; site <= SITE_MAX; ++site) {
            ASSERT_NE(site_learn({HOME, WACN, site, 1, iden_pair(1, site), iden_pair(1, site), 1}), SITE_NONE);
        }
        site_mark_present(4);
        site_set_current(4, true);
    });
    EXPECT_EQ(stored(), (std::pair<u16, u16>{3, 2})) << "index 4 waits for its minute";
    kernel_advance_ms(SITE_NV_MIN_INTERVAL_MS + 100);
    EXPECT_EQ(stored(), (std::pair<u16, u16>{SITE_MAX, 4})) << "the image takes the waiting index";
    in_cp([] {
        ASSERT_EQ(site_learn({HOME, WACN, 80, 1, iden_pair(1, 80), iden_pair(1, 80), 1}), 1u);
        EXPECT_EQ(site_site_id(0), 5u);
    });
    EXPECT_EQ(stored(), (std::pair<u16, u16>{SITE_MAX, 4})) << "the compacted table waits";
    in_cp([] { site_flush(); });
    EXPECT_EQ(stored(), (std::pair<u16, u16>{2, 0})) << "written together";
}

// Item 78 is written only when the current index changes, at most once a minute: a radio that
// leaves its site for every call and comes back to it writes nothing; an index that changes
// within the minute waits for the timer, and one that comes back to the stored value before
// then is not written at all. A new index that names an entry the stored image lacks goes with
// the image.
TEST_F(TrunkTablesTest, TheCurrentIndexIsWrittenOnAChangeAtMostOnceAMinute) {
    auto stored_current = [] {
        u8 current[2];
        nv_read(SITE_CURRENT_NV_ITEM, current, sizeof current);
        return be16_get(current);
    };
    in_cp([] {
        iden_define({851 * MHz, 806 * MHz, 12500, 1}, 1, HOME, WACN);
        site_table_load();
        for (u16 site = 1; site <= 3; ++site) {
            ASSERT_NE(site_learn({HOME, WACN, site, 1, iden_pair(1, site), iden_pair(1, site), 1}), SITE_NONE);
        }
        site_set_current(0, true);
    });
    EXPECT_EQ(stored_current(), 0u) << "the first index at once";
    EXPECT_EQ(site_current_nv_writes(), 1u);
    // Every call: off the site and back on it.
    for (int call = 0; call < 5; ++call) {
        kernel_advance_ms(20'000);
        in_cp([] {
            site_clear_current();
            site_set_current(0, true);
        });
    }
    EXPECT_EQ(site_current_nv_writes(), 1u) << "nothing changed";
    in_cp([] { site_set_current(1, true); });
    EXPECT_EQ(site_current_nv_writes(), 2u) << "a minute after the last write: at once";
    EXPECT_EQ(stored_current(), 1u);
    in_cp([] { site_set_current(2, true); });
    EXPECT_EQ(stored_current(), 1u) << "within the minute: it waits";
    EXPECT_TRUE(site_current_nv_pending());
    kernel_advance_ms(SITE_CURRENT_NV_MIN_INTERVAL_MS - 1'000);
    EXPECT_EQ(stored_current(), 1u);
    kernel_advance_ms(1'100);
    EXPECT_EQ(stored_current(), 2u) << "the timer writes it";
    EXPECT_EQ(site_current_nv_writes(), 3u);
    // Away and back within the minute: nothing to write.
    in_cp([] {
        site_set_current(0, true);
        site_set_current(2, true);
    });
    kernel_advance_ms(SITE_CURRENT_NV_MIN_INTERVAL_MS + 100);
    EXPECT_EQ(site_current_nv_writes(), 3u);
    EXPECT_FALSE(site_current_nv_pending());
    // A new site learned and taken at once: its index waits with the image (5 s), never alone.
    in_cp([] {
        ASSERT_EQ(site_learn({HOME, WACN, 4, 1, iden_pair(1, 4), iden_pair(1, 4), 1}), 3u);
        site_set_current(3, true);
    });
    EXPECT_EQ(stored_current(), 3u) << "the image was due: both at once";
    in_cp([] {
        ASSERT_EQ(site_learn({HOME, WACN, 5, 1, iden_pair(1, 5), iden_pair(1, 5), 1}), 4u);
        site_set_current(4, true);
    });
    EXPECT_EQ(stored_current(), 3u);
    // The power-down path writes what waits.
    in_cp([] { site_flush(); });
    u8 image[SITE_IMAGE_BYTES];
    nv_read(SITE_NV_ITEM, image, sizeof image);
    EXPECT_EQ(be16_get(image), 5u);
    EXPECT_EQ(stored_current(), 4u);
    EXPECT_FALSE(site_current_nv_pending());
    EXPECT_FALSE(site_nv_pending());
}

TEST_F(TrunkTablesTest, SiteSearchAndAgeing) {
    in_cp([] {
        iden_define({851 * MHz, 806 * MHz, 12500, 1}, 1, HOME, WACN);
        site_table_load();
        site_add({0, 4, 1, iden_pair(1, 4), iden_pair(1, 4), 0}, site_runtime_template());
        EXPECT_EQ(site_find(4, 1, 0x123, 0x45678), 0u) << "key 0 matches any system";
        EXPECT_EQ(site_find(4, 2, HOME, WACN), SITE_NONE);
    });
}

// ---- The site identity from the status broadcasts.

// A network status that disagrees with the RFSS status heard before it clears what was known.
TEST_F(TrunkTablesTest, ANetworkStatusThatDisagreesClearsTheRfssStatus) {
    const struct {
        const char *name;
        u16 system;
        u16 number;
        u32 rfss_seen;
    } cases[] = {
        {"agrees", HOME, 1, 1},
        {"another system", HOME + 1, 1, 0},
        {"another channel", HOME, 2, 0},
    };
    for (const auto &c : cases) {
        in_cp([&c] {
            trunk_site_reset_for_tests();
            trunk_broadcasts_init();
            const RoamingSystem listed[] = {{WACN, HOME + 1, 1, 0, 0, 0, 0, 0}};
            roaming_set_for_tests(listed, 1);
            const SignallingMessage rfss = site_message(0x3A, HOME, 2, 3, 1, 1, 0x70, 0x2A5);
            trunk_on_rfss_status(&rfss);
            ASSERT_EQ(trunk_site_rfss_seen(), 1u);
            const SignallingMessage net = site_message(0x3B, c.system, 0, 0, 1, c.number, 0x70, 0x2A5);
            trunk_on_net_status(&net);
            EXPECT_EQ(trunk_site_net_seen(), 1u) << c.name;
            EXPECT_EQ(trunk_site_rfss_seen(), c.rfss_seen) << c.name;
            EXPECT_EQ(trunk_site_known(), 0u) << c.name;
        });
    }
}

// A status broadcast of another site resets the link control (its abort reaches the CP task); the
// first site learned and the same site again do not.
TEST_F(TrunkTablesTest, AnotherSiteResetsTheLinkControl) {
    const struct {
        const char *name;
        u16 system;
        u8 rfss, site;
        size_t aborts;
    } steps[] = {
        {"the first site", HOME, 2, 3, 0},
        {"the same site", HOME, 2, 3, 0},
        {"another site", HOME, 2, 4, 1},
        {"another RFSS", HOME, 5, 4, 2},
        {"another system", HOME + 1, 5, 4, 3},
    };
    in_cp([] {
        trunk_site_reset_for_tests();
        trunk_broadcasts_init();
    });
    for (const auto &step : steps) {
        in_cp([&step] {
            const SignallingMessage rfss =
                site_message(0x3A, step.system, step.rfss, step.site, 1, 1, 0x70, 0x2A5);
            trunk_on_rfss_status(&rfss);
        });
        run();
        size_t aborts = 0;
        for (u32 id : g_cp_ids) {
            aborts += id == LLC_MSG_ABORT ? 1 : 0;
        }
        EXPECT_EQ(aborts, step.aborts) << step.name;
    }
}

// Adjacent sites of a class above 0x5F are learned; 0x5F and below are not.
TEST_F(TrunkTablesTest, AdjacentSitesAreLearnedFromClass0x60) {
    const struct {
        u8 klass;
        u32 count;
    } cases[] = {{0x60, 2}, {0x5F, 1}, {0x00, 1}, {0xFF, 2}};
    for (const auto &c : cases) {
        in_cp([&c] {
            site_table_reset_for_tests();
            trunk_site_reset_for_tests();
            trunk_broadcasts_init();
            iden_define({851 * MHz, 806 * MHz, 12500, 1}, 1, HOME, WACN);
            site_table_load();
            site_table_reset();  // what earlier cases stored goes
            site_add({iden_system_key(HOME, WACN), 3, 2, iden_pair(1, 1), iden_pair(1, 1), 0},
                     site_runtime_template());
            site_set_current(0, false);
            const SignallingMessage rfss = site_message(0x3A, HOME, 2, 3, 1, 1, 0x70, 0x2A5);
            trunk_on_rfss_status(&rfss);
            const SignallingMessage net = site_message(0x3B, HOME, 0, 0, 1, 1, 0x70, 0x2A5);
            trunk_on_net_status(&net);
            trunk_site_set_known_for_tests(1);
            const SignallingMessage adjacent = site_message(0x3C, HOME, 2, 4, 1, 7, c.klass, 0x2A5);
            trunk_on_adjacent_status(&adjacent);
            EXPECT_EQ(trunk_site_count(), c.count) << std::hex << int{c.klass};
        });
    }
}

// ---- Reception quality.

TEST_F(TrunkTablesTest, TenMissesInAFullWindowGiveNinetyPercent) {
    in_cp([] {
        p25rx_quality_set_window(0);
        p25rx_quality_start(1);
        for (u32 i = 0; i < 99; ++i) {
            p25rx_quality_report(i < 90 ? 1 : 0);
        }
        EXPECT_EQ(p25rx_current_value(10000), P25RX_VALUE_NONE) << "not yet 100 samples";
        p25rx_quality_report(0);
        EXPECT_EQ(p25rx_quality_ratio(), 9000);
        EXPECT_EQ(p25rx_current_value(10000), 9000);
        EXPECT_EQ(p25rx_current_value(5000), 5000) << "limited";
    });
}

TEST_F(TrunkTablesTest, TheWindowFollowsTheLossDelay) {
    in_cp([] {
        p25rx_quality_set_window(45000);  // 1000 samples, the upper limit
        p25rx_quality_start(1);
        for (u32 i = 0; i < 1000; ++i) {
            p25rx_quality_report(i % 10 != 0 ? 1 : 0);
        }
        EXPECT_EQ(p25rx_quality_ratio(), 9000);
        p25rx_quality_stop();
        EXPECT_EQ(p25rx_quality_ratio(), 10000);
        EXPECT_EQ(p25rx_current_value(10000), P25RX_VALUE_NONE);
    });
}

// ---- Link control and the listeners.

namespace {
std::vector<std::string> &heard() {
    static std::vector<std::string> h;
    return h;
}
const TrunkListenerOps kListener{
    [](const TrunkEvent *e) { heard().push_back("event " + std::to_string(e->kind)); },
    [](const TrunkResult *r) { heard().push_back("result " + std::to_string(r->kind)); },
    [](const u8 *requested) { heard().push_back("left " + std::to_string(*requested)); },
};
std::vector<u32> &reports() {
    static std::vector<u32> r;
    return r;
}
}  // namespace

// A state set twice notifies once; leaving a traffic channel for the control channel tells the
// listeners of the leaving first.
TEST_F(TrunkTablesTest, LinkChangesNotifyOnceAndInOrder) {
    heard().clear();
    reports().clear();
    in_cp([] {
        trunk_listeners_init();
        trunk_add_listener(&kListener);
        trunk_post_link_query(0, [](const LinkReport *r) { reports().push_back(r->link_state); });
    });
    in_cp([] {
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
    });
    EXPECT_EQ(reports(), (std::vector<u32>{TRUNK_LINK_ON_TRAFFIC, TRUNK_LINK_ON_CONTROL}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"left 0"}));
    EXPECT_EQ(in_cp_chanstate().link_state, TRUNK_LINK_ON_CONTROL);
    in_cp([] { EXPECT_STREQ(trunk_get_link_state_name(), "On Control Channel"); });
}

// The link's secondary word is the kind of the last traffic tuning while going to or on the
// traffic channel; the traffic kind stays the control channel's type.
TEST_F(TrunkTablesTest, TheSecondaryWordAndTheChannelTypeAreApart) {
    in_cp([] {
        trunk_set_traffic_kind(2);
        EXPECT_EQ(trunk_get_traffic_kind(), 2u);
        EXPECT_EQ(trunk_get_link_secondary_word(), 0u) << "not on a traffic channel";
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        EXPECT_EQ(trunk_on_shared_channel(), 0u);
        trunk_set_link_state(TRUNK_LINK_ON_TRAFFIC);
        EXPECT_EQ(trunk_on_shared_channel(), 1u);
    });
}

// The current-site message goes to PERS at most once per second.
TEST_F(TrunkTablesTest, TheCurrentSiteIsPostedAtMostOncePerSecond) {
    in_cp([] {
        trunk_post_current_site(false);
        trunk_post_current_site(false);
        EXPECT_EQ(trunk_current_site_posts(), 1u);
    });
    kernel_advance_ms(999);
    in_cp([] {
        trunk_post_current_site(false);
        EXPECT_EQ(trunk_current_site_posts(), 1u);
    });
    kernel_advance_ms(2);
    in_cp([] {
        trunk_post_current_site(false);
        EXPECT_EQ(trunk_current_site_posts(), 2u);
    });
}
