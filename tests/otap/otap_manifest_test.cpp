// tests/otap/otap_manifest_test.cpp: the manifest body from bytes: records and SUFI entries in
// body order, the network-id lookups, the getters of each kind, and every body that is cut short
// or carries a bad kind refused without a leak. Reading from a file is tested with the patch list
// on a booted board (otap_install_test).
#include "otap/install/otap_manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Bytes = std::vector<u8>;

Bytes hwid(const std::string &name, u32 min, u32 max, u8 component) {
    Bytes b = {0, static_cast<u8>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    for (u32 v : {min, max}) {
        b.insert(b.end(), {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)});
    }
    b.push_back(component);
    return b;
}

Bytes version(const std::string &name, u8 major, u8 minor, u8 patch, u16 build, u8 component) {
    Bytes b = {1, static_cast<u8>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {major, minor, patch, u8(build >> 8), u8(build), component});
    return b;
}

struct SufiEntry {
    u32 sufi;
    Bytes networks;
};

Bytes body(const std::vector<Bytes> &records, const std::vector<SufiEntry> &sufis) {
    Bytes b = {0, static_cast<u8>(records.size())};
    for (const Bytes &r : records) {
        b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back(static_cast<u8>(sufis.size()));
    for (const SufiEntry &s : sufis) {
        b.insert(b.end(), {u8(s.sufi >> 24), u8(s.sufi >> 16), u8(s.sufi >> 8), u8(s.sufi),
                           static_cast<u8>(s.networks.size())});
        b.insert(b.end(), s.networks.begin(), s.networks.end());
    }
    return b;
}

OtapManifest *read(const Bytes &b, u32 *consumed = nullptr) {
    return otap_manifest_read_bytes(b.data(), static_cast<u32>(b.size()), consumed);
}

class OtapManifestTest : public BaseLibLeakTest {};

TEST_F(OtapManifestTest, RecordsAndSufisInBodyOrder) {
    const Bytes b = body({hwid("board", 0x10, 0x2000, 3), version("radio", 1, 2, 3, 45, 7)},
                         {{0x11111111, {}}, {0x22222222, {1, 3}}, {0x33333333, {9}}});
    u32 consumed = 0;
    OtapManifest *m = read(b, &consumed);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(consumed, b.size());
    EXPECT_EQ(otap_manifest_record_count(m), 2);
    EXPECT_EQ(otap_manifest_sufi_count(m), 3);

    OtapManifestRecord *records[2];
    ASSERT_EQ(otap_manifest_records(m, records), 2u);
    OtapManifestHwid h;
    ASSERT_TRUE(otap_manifest_hwid_get(records[0], &h));
    EXPECT_STREQ(h.name, "board");
    EXPECT_EQ(h.minimum, 0x10u);
    EXPECT_EQ(h.maximum, 0x2000u);
    EXPECT_EQ(h.component, 3);
    OtapManifestVersion v;
    ASSERT_TRUE(otap_manifest_version_get(records[1], &v));
    char text[64];
    std::snprintf(text, sizeof text, "%s_%u.%02u.%02u.%04u", v.name, v.major, v.minor, v.patch,
                  v.build);
    EXPECT_STREQ(text, "radio_1.02.03.0045");
    EXPECT_EQ(v.component, 7);
    // The wrong getter answers false with a zeroed copy and leaves an event.
    evlog_test_clear();
    EXPECT_FALSE(otap_manifest_version_get(records[0], &v));
    EXPECT_EQ(v.name, nullptr);
    EXPECT_EQ(v.build, 0);
    EXPECT_FALSE(otap_manifest_hwid_get(records[1], &h));
    EXPECT_EQ(h.maximum, 0u);
    EXPECT_TRUE(evlog_test_seen(OTAP_MANIFEST_EVLOG_GETTER));

    u32 sufis[3];
    ASSERT_EQ(otap_manifest_sufis(m, sufis), 3u);
    EXPECT_EQ(sufis[1], 0x22222222u);
    EXPECT_EQ(otap_manifest_sufi_at(m, 2), 0x33333333u);
    EXPECT_EQ(otap_manifest_sufi_at(m, 3), OTAP_MANIFEST_NO_SUFI);
    u8 ids[4] = {};
    EXPECT_EQ(otap_manifest_sufi_networks_length(m, 0x22222222), 2u);
    EXPECT_EQ(otap_manifest_sufi_networks(m, 0x22222222, ids), 2u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(otap_manifest_sufi_networks_length(m, 0x44444444), 0u);
    EXPECT_EQ(otap_manifest_sufi_networks(m, 0x44444444, ids), 0u);
    otap_manifest_free(m);
}

TEST_F(OtapManifestTest, WhichNetworksASufiAppliesTo) {
    OtapManifest *m = read(body({}, {{0xA, {}}, {0xB, {1, 3}}}));
    ASSERT_NE(m, nullptr);
    struct Case {
        u32 sufi;
        u8 network;
        bool applies;
    };
    for (const Case &c : {Case{0xA, 0, true}, Case{0xA, 200, true}, Case{0xB, 1, true},
                          Case{0xB, 3, true}, Case{0xB, 2, false}, Case{0xC, 1, false}}) {
        EXPECT_EQ(otap_manifest_sufi_applies(m, c.sufi, c.network), c.applies)
            << std::hex << c.sufi << " net " << std::dec << int{c.network};
    }
    otap_manifest_free(m);
}

TEST_F(OtapManifestTest, EmptyManifestAndANulInsideAName) {
    OtapManifest *m = read({0, 0, 0});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(otap_manifest_record_count(m), 0);
    EXPECT_EQ(otap_manifest_sufi_count(m), 0);
    EXPECT_EQ(otap_manifest_sufi_at(m, 0), OTAP_MANIFEST_NO_SUFI);
    otap_manifest_free(m);

    m = read(body({hwid(std::string("ab\0cd", 5), 1, 2, 0)}, {}));
    ASSERT_NE(m, nullptr);
    OtapManifestRecord *r;
    otap_manifest_records(m, &r);
    EXPECT_STREQ(r->name, "ab");
    otap_manifest_free(m);
}

TEST_F(OtapManifestTest, RefusedBodies) {
    struct Case {
        const char *name;
        Bytes bytes;
        s32 event;  // 0: none expected
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"body version 1", {1, 0, 0}, 0},
        {"second record of kind 2",
         body({hwid("a", 1, 2, 3), Bytes{2, 1, 'x', 0, 0, 0, 0, 0, 0}}, {}),
         OTAP_MANIFEST_EVLOG_KIND},
        {"no SUFI count", {0, 0}, OTAP_MANIFEST_EVLOG_SHORT},
        {"name longer than the body", {0, 1, 0, 200, 'a', 'b'}, OTAP_MANIFEST_EVLOG_SHORT},
        {"network ids cut", {0, 0, 1, 0, 0, 0, 1, 5, 1, 2}, OTAP_MANIFEST_EVLOG_SHORT},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        EXPECT_EQ(read(c.bytes), nullptr) << c.name;
        if (c.event != 0) {
            EXPECT_TRUE(evlog_test_seen(c.event)) << c.name;
        }
    }
}

TEST_F(OtapManifestTest, EveryCutOfAValidBodyIsRefused) {
    const Bytes b = body({hwid("board", 1, 2, 3), version("app", 4, 5, 6, 7, 8)},
                         {{0x1, {}}, {0x2, {4, 5, 6}}});
    for (size_t n = 0; n < b.size(); ++n) {
        const Bytes cut(b.begin(), b.begin() + static_cast<long>(n));
        EXPECT_EQ(read(cut), nullptr) << "cut at " << n;
    }
    OtapManifest *m = read(b);
    EXPECT_NE(m, nullptr);
    otap_manifest_free(m);
}

TEST_F(OtapManifestTest, FreeingNothingIsRecorded) {
    otap_manifest_free(nullptr);
    EXPECT_EQ(last_event_line(), OTAP_MANIFEST_EVLOG_FREE_NULL);
}

}  // namespace
