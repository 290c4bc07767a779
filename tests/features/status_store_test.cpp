// tests/features/status_store_test.cpp: the status the user chose: 0x2806 picks an entry of the
// current network's table, which the status services then send with its text; an entry of
// another network or outside the table is refused and recorded, and a change of network drops a
// choice that is not the new network's.
#include "features/status_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "p25sig/services/svc_status.h"
#include "platform/byteorder.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

bool g_open = false;
u16 g_network = 0;
std::map<std::pair<u32, u32>, u32> g_fields;
std::map<u32, std::string> g_texts;  // list item -> text

}  // namespace

extern "C" bool __wrap__Z14db_initialisedv(void) { return g_open; }
extern "C" bool __wrap__Z10db_is_openj(u32) { return g_open; }
extern "C" bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    if (id == 0x14900) return g_texts.count(instance) != 0;
    return g_fields.count({id, instance}) != 0;
}
extern "C" u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool,
                                                          bool) {
    auto it = g_fields.find({id, instance});
    return it == g_fields.end() ? 0 : it->second;
}
extern "C" u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(void *, u32, u16 instance, u16 size, u32,
                                                             char *out, bool) {
    std::memset(out, 0, size);
    const std::string &t = g_texts[instance];
    const u16 n = static_cast<u16>(std::min<size_t>(t.size(), size));
    std::memcpy(out, t.data(), n);
    return n;
}
extern "C" u16 __wrap__Z22chan_get_network_indexv(void) { return g_network; }

namespace {

class StatusStoreTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_open = true;
        g_network = 0;
        // Networks 0 and 1 name their entries by keys 7 and 8; entries 0 and 1 are network 0's
        // (codes 3 and 12, names "At base" and "En route"), entry 2 is network 1's.
        g_fields = {{{STATUS_STORE_FIELD_NET_KEY, 0}, 7}, {{STATUS_STORE_FIELD_NET_KEY, 1}, 8},
                    {{STATUS_STORE_FIELD_CODE, 0}, 3},    {{STATUS_STORE_FIELD_KEY, 0}, 7},
                    {{STATUS_STORE_FIELD_NAME, 0}, 20},   {{STATUS_STORE_FIELD_CODE, 1}, 12},
                    {{STATUS_STORE_FIELD_KEY, 1}, 7},     {{STATUS_STORE_FIELD_NAME, 1}, 21},
                    {{STATUS_STORE_FIELD_CODE, 2}, 40},   {{STATUS_STORE_FIELD_KEY, 2}, 8}};
        g_texts = {{20, "At base"}, {21, "En route"}};
        status_store_reset();
        evlog_test_clear();
    }
    void TearDown() override {
        status_store_reset();
        g_open = false;
        TaskTest::TearDown();
    }
    static void choose(u16 entry) {
        alignas(8) u8 m[SVC_STATUS_SELECT_BYTES] = {};
        auto *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = 0x2806;
        be16_put(m + SVC_STATUS_SELECT_ENTRY_AT, entry);
        svc_status_select(h);
    }
    static std::string text() {
        char b[32];
        const u32 n = svc_status_current_text(b, sizeof b);
        EXPECT_EQ(n, std::strlen(b));
        return b;
    }
};

TEST_F(StatusStoreTest, TheChosenEntryGivesTheStatusAndItsText) {
    EXPECT_EQ(svc_status_current(), 0) << "nothing chosen yet";
    EXPECT_EQ(text(), "");
    choose(1);
    EXPECT_EQ(svc_status_current(), 12);
    EXPECT_EQ(text(), "En route");
    choose(0);
    EXPECT_EQ(svc_status_current(), 3);
    EXPECT_EQ(text(), "At base");
    char small[4];
    EXPECT_EQ(svc_status_current_text(small, sizeof small), 3u);
    EXPECT_STREQ(small, "At ") << "the text is cut to the caller's buffer";
}

TEST_F(StatusStoreTest, EntriesOfAnotherNetworkOrOutsideTheTableAreRefused) {
    choose(1);
    for (const u16 entry : {u16{2}, u16{9}, STATUS_STORE_NONE}) {
        SCOPED_TRACE(entry);
        evlog_test_clear();
        choose(entry);
        EXPECT_TRUE(evlog_test_seen(SVC_EVLOG_STATUS_ENTRY));
        EXPECT_EQ(svc_status_current(), 12) << "the earlier choice stays";
    }
    // A short request is ignored.
    alignas(8) u8 m[12] = {};
    reinterpret_cast<TaskMessage *>(m)->length = sizeof m;
    svc_status_select(reinterpret_cast<TaskMessage *>(m));
    EXPECT_EQ(svc_status_current(), 12);
}

TEST_F(StatusStoreTest, ANetworkChangeDropsAChoiceThatIsNotTheNewNetworks) {
    choose(1);
    g_network = 1;
    EXPECT_EQ(svc_status_current(), 0);
    choose(2);
    EXPECT_EQ(svc_status_current(), 40);
    EXPECT_EQ(text(), "") << "an entry without a name item has no text";
    g_open = false;
    EXPECT_EQ(svc_status_current(), 0) << "without the configuration nothing is current";
}

}  // namespace
