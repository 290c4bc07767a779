// tests/api/api_comms_test.cpp: the comms group against a scripted list-view peer: the open
// that the mode report starts, the reads that find the selected index and the item count, the
// selector's summary and entries, the refused queries, the PUT that selects an entry, and the
// selector id (TEA under the key kept in NV item 22).
#include "api/api_comms.h"

#include <string>
#include <vector>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/api/api_group_fixture.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_list.h"

namespace {

using apitest::Bytes;
using coaptest::Reply;
using coaptest::Wire;

constexpr u8 SLOT = 4;

class ApiCommsTest : public apitest::ApiGroupTest {
  protected:
    static Wire make(u32 code, const std::string &path, const std::vector<std::string> &queries) {
        Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        for (const std::string &q : queries) {
            w.options.push_back({COAP_OPT_URI_QUERY, {q.begin(), q.end()}});
        }
        return w;
    }
    // The request's answer: at once, or after the postponement (virtual time runs).
    static Reply exchange(u32 code, const std::string &path,
                          const std::vector<std::string> &queries = {}) {
        const Wire w = make(code, path, queries);
        send(w);
        for (u32 i = 0; i < 30; ++i) {
            for (const Reply &r : take()) {
                ack(r);
                if (r.code != COAP_CODE_EMPTY && r.token == w.token &&
                    (r.mid == w.mid || r.type != COAP_TYPE_ACK)) {
                    return r;
                }
            }
            kernel_advance_ms(500);
            run();
        }
        ADD_FAILURE() << "no answer";
        return {};
    }
    static std::vector<Bytes> sent(u16 id) {
        std::vector<Bytes> out;
        for (const Bytes &m : apitest::pers_messages()) {
            if (apitest::id_of(m) == id) {
                out.push_back(m);
            }
        }
        return out;
    }
    static Bytes ui(u16 id, u32 bytes) {
        return apitest::ui_message(id, bytes, API_COMMS_HEAD);
    }
    static void deliver(Bytes m) {
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m.data()));
        run();
        kernel_advance_ms(20);  // what waits for an idle system leaves within a tick
        run();
    }
    // The answer to the last 0x1C52: the steps it made and the item ids from there.
    static void answer_read(s16 made, const std::vector<u32> &ids) {
        const std::vector<Bytes> reads = sent(uimsg_1c52::ID);
        ASSERT_FALSE(reads.empty());
        const Bytes &q = reads.back();
        Bytes m = ui(uimsg_1c53::ID, uimsg_1c53::BYTES);
        m[uimsg_1c53::SLOT] = SLOT;
        be32_put(m.data() + uimsg_1c53::ORIGIN, be32_get(q.data() + uimsg_1c52::ORIGIN));
        be16_put(m.data() + uimsg_1c53::STEPS, be16_get(q.data() + uimsg_1c52::STEPS));
        be16_put(m.data() + uimsg_1c53::MADE, static_cast<u16>(made));
        be16_put(m.data() + uimsg_1c53::COUNT, static_cast<u16>(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) {
            u8 *r = m.data() + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES;
            r[2] = 1;
            const std::string text = "CH" + std::to_string(ids[i]);
            std::memcpy(r + 3, text.data(), text.size());
            be32_put(r + 80, ids[i]);
        }
        apitest::pers_messages().clear();
        deliver(m);
    }
    // Zone 3 "Zone A", mode 1, the view opened at SLOT, five channels with channel 2 selected.
    static void open_five() {
        Bytes zone = ui(0x1C81, 156);
        std::memcpy(zone.data() + 17, "Zone A", 6);
        be32_put(zone.data() + 116, 3);
        deliver(zone);
        Bytes mode = ui(0x1C6A, 36);
        be32_put(mode.data() + 12, 0);
        deliver(mode);
        const std::vector<Bytes> opens = sent(uimsg_1c50::ID);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(be32_get(opens[0].data() + uimsg_1c50::KIND), 1u);
        EXPECT_EQ(opens[0][uimsg_1c50::OPTION], 1);
        EXPECT_EQ(api_comms_state(), static_cast<u32>(API_COMMS_OPENING));
        Bytes ok = ui(uimsg_1c51::ID, uimsg_1c51::BYTES);
        ok[uimsg_1c51::SLOT] = SLOT;
        ok[uimsg_1c51::OK] = 1;
        deliver(ok);
        std::vector<Bytes> reads = sent(uimsg_1c52::ID);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(Bytes(reads[0].begin() + 12, reads[0].begin() + 32),
                  (Bytes{SLOT, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
        answer_read(-2, {12});
        reads = sent(uimsg_1c52::ID);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(be32_get(reads[0].data() + uimsg_1c52::ORIGIN), 1u);
        EXPECT_EQ(be16_get(reads[0].data() + uimsg_1c52::STEPS), 0x7FFF);
        answer_read(4, {14});
        EXPECT_EQ(api_comms_count(), 5);
        EXPECT_EQ(api_comms_selected(), 2);
    }
};

TEST_F(ApiCommsTest, TheSelectorIdIsTeaOfModeAndListUnderTheStoredKey) {
    // The cipher's published vector: key and block zero.
    const u32 zero[4] = {0, 0, 0, 0};
    char path[80];
    api_comms_selector_path(zero, 0, 0, path, sizeof path);
    EXPECT_STREQ(path, "comms/v0/41ea3a0a94baa940");

    open_five();
    const std::string made = api_comms_path();
    ASSERT_GT(made.size(), 9u + 8u);
    EXPECT_EQ(made.substr(0, 9), "comms/v0/");
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef", 9), std::string::npos);
}

TEST_F(ApiCommsTest, SummaryEntriesRefusedQueriesAndASelection) {
    open_five();
    const std::string selector = api_comms_path();
    const Reply loc = exchange(COAP_GET, "comms/v0");
    EXPECT_EQ(loc.code, COAP_CONTENT);
    std::string location;
    for (const coaptest::Opt &o : loc.options) {
        if (o.number == COAP_OPT_LOCATION_PATH) {
            location += (location.empty() ? "" : "/") + std::string(o.value.begin(), o.value.end());
        }
    }
    EXPECT_EQ(location, selector);

    const Reply info = exchange(COAP_GET, selector);
    EXPECT_EQ(info.code, COAP_CONTENT);
    EXPECT_EQ(info.payload, std::string("\x0A\x06Zone A\x10\x05\x18\x02", 12));

    // The last entry is cached: answered at once, a block of one.
    const Reply block = exchange(COAP_GET, selector, {"index=4", "blocks=5"});
    EXPECT_EQ(block.code, COAP_CONTENT);
    EXPECT_EQ(block.payload, std::string("\x0A\x0A\x0A\x08\x08\x02\x12\x04" "CH14", 12));

    struct Case {
        std::vector<std::string> queries;
        const char *text;
    } cases[] = {
        {{"index=5"}, "Selector index out of bound"},
        {{"index=abc"}, "Selector index out of bound"},
        {{"blocks=2"}, "Selector index out of bound"},
        {{"index=0", "blocks=0"}, "Request block size invalid"},
        {{"index=0", "blocks=6"}, "Request block size invalid"},
        {{"index=0", "other=1"}, "Request block size invalid"},
    };
    for (const Case &c : cases) {
        const Reply r = exchange(COAP_GET, selector, c.queries);
        EXPECT_EQ(r.code, COAP_BAD_REQUEST) << c.text;
        EXPECT_NE(r.payload.find(c.text), std::string::npos) << r.payload;
    }

    // PUT index=2: the cursor moves there, then 0x1C56 for the slot goes out and 2.04 answers.
    apitest::pers_messages().clear();
    const Wire put = make(COAP_PUT, selector, {"index=2"});
    send(put);
    kernel_advance_ms(20);
    run();
    std::vector<Bytes> reads = sent(uimsg_1c52::ID);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(static_cast<s16>(be16_get(reads[0].data() + uimsg_1c52::STEPS)), -2);
    answer_read(-2, {12});
    Reply changed{};
    for (u32 i = 0; i < 30 && changed.code == 0; ++i) {
        kernel_advance_ms(500);
        run();
        for (const Reply &r : take()) {
            ack(r);
            if (r.token == put.token && r.code == COAP_CHANGED) {
                changed = r;
            }
        }
    }
    EXPECT_EQ(changed.code, COAP_CHANGED);
    const std::vector<Bytes> selects = sent(uimsg_1c56::ID);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0][uimsg_1c56::SLOT], SLOT);
    EXPECT_EQ(selects[0][9], API_COMMS_HEAD);

    // Too soon after it.
    const Reply soon = exchange(COAP_PUT, selector, {"index=1"});
    EXPECT_EQ(soon.code, COAP_SERVICE_UNAVAILABLE);
    EXPECT_NE(soon.payload.find("Req. too soon since last action"), std::string::npos);

    // The radio reports channel 12: the selected index is the pending one and the view reopens.
    apitest::pers_messages().clear();
    Bytes chan = ui(0x1C7F, 164);
    be16_put(chan.data() + 12, 12);
    deliver(chan);
    EXPECT_EQ(api_comms_selected(), 2);
    EXPECT_EQ(sent(uimsg_1c54::ID).size(), 1u);
    EXPECT_EQ(sent(uimsg_1c50::ID).size(), 1u);
}

TEST_F(ApiCommsTest, AZoneChangeMakesANewSelectorAndAFailedOpenDropsIt) {
    open_five();
    const std::string first = api_comms_path();
    Bytes zone = ui(0x1C81, 156);
    std::memcpy(zone.data() + 17, "Zone B", 6);
    be32_put(zone.data() + 116, 4);
    deliver(zone);
    EXPECT_EQ(std::string(api_comms_path()), "");
    EXPECT_EQ(exchange(COAP_GET, first).code, COAP_NOT_FOUND);
    Bytes failed = ui(uimsg_1c51::ID, uimsg_1c51::BYTES);
    failed[uimsg_1c51::SLOT] = 0xFF;
    deliver(failed);
    EXPECT_EQ(api_comms_state(), static_cast<u32>(API_COMMS_IDLE));
    const Reply loc = exchange(COAP_GET, "comms/v0");
    EXPECT_EQ(loc.code, COAP_CONTENT);
    EXPECT_FALSE(loc.has(COAP_OPT_LOCATION_PATH));
}

// The radio's status reports (0x1C83, many a second at start) and 0x1C80 are cues to open the
// view: they open it only while the group has none and none is being opened.
TEST_F(ApiCommsTest, OpenCuesOpenOnlyAnIdleGroup) {
    const auto cues = [] {
        apitest::pers_messages().clear();
        for (u32 i = 0; i < 3; ++i) {
            deliver(ui(0x1C83, 48));
        }
        deliver(ui(0x1C80, 16));
        return sent(uimsg_1c50::ID).size();
    };
    EXPECT_EQ(cues(), 0u) << "no mode yet";
    open_five();
    EXPECT_EQ(cues(), 0u) << "ready";
    EXPECT_EQ(api_comms_state(), static_cast<u32>(API_COMMS_READY));
    Bytes zone = ui(0x1C81, 156);
    be32_put(zone.data() + 116, 4);
    deliver(zone);
    ASSERT_EQ(api_comms_state(), static_cast<u32>(API_COMMS_OPENING));
    EXPECT_EQ(cues(), 0u) << "opening";
    Bytes failed = ui(uimsg_1c51::ID, uimsg_1c51::BYTES);
    failed[uimsg_1c51::SLOT] = 0xFF;
    deliver(failed);
    ASSERT_EQ(api_comms_state(), static_cast<u32>(API_COMMS_IDLE));
    EXPECT_EQ(cues(), 1u) << "idle after a failed open: the first cue opens again";
}

TEST_F(ApiCommsTest, ListRepliesForAnotherNodesViewsLeaveTheSelectorAlone) {
    open_five();
    const std::string selector = api_comms_path();
    // A head on another node keeps views under the same sub-address: their replies pass by.
    for (const u16 id : {uimsg_1c51::ID, uimsg_1c53::ID, uimsg_1c55::ID}) {
        Bytes m = ui(id, uimsg_1c53::BYTES);
        m[8] = static_cast<u8>(board_local_platform() + 1);
        m[uimsg_1c51::SLOT] = SLOT;
        m[uimsg_1c51::OK] = 1;
        apitest::pers_messages().clear();
        deliver(m);
        EXPECT_EQ(api_comms_state(), static_cast<u32>(API_COMMS_READY)) << std::hex << id;
        EXPECT_EQ(std::string(api_comms_path()), selector);
        EXPECT_TRUE(sent(uimsg_1c50::ID).empty());
    }
}

TEST_F(ApiCommsTest, ZoneAndWorkgroupModeOpensTheZoneListAndSelectsThroughTheZoneRequest) {
    Bytes zone = ui(0x1C81, 156);
    be32_put(zone.data() + 116, 3);
    deliver(zone);
    Bytes mode = ui(0x1C6A, 36);
    be32_put(mode.data() + 12, 1);
    deliver(mode);
    const std::vector<Bytes> opens = sent(uimsg_1c50::ID);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(be32_get(opens[0].data() + uimsg_1c50::KIND), 0u);  // the zone list stands in
    EXPECT_EQ(be32_get(opens[0].data() + uimsg_1c50::PARAM), 256u);
    Bytes ok = ui(uimsg_1c51::ID, uimsg_1c51::BYTES);
    ok[uimsg_1c51::SLOT] = SLOT;
    ok[uimsg_1c51::OK] = 1;
    deliver(ok);
    answer_read(-1, {0x00030005});
    answer_read(2, {0x00040001});
    ASSERT_EQ(api_comms_count(), 3);
    ASSERT_EQ(api_comms_selected(), 1);

    // PUT index=0: the cursor steps back from the last entry, then the zone and workgroup of
    // the entry's id go out in 0x1CD6.
    apitest::pers_messages().clear();
    const Wire put = make(COAP_PUT, api_comms_path(), {"index=0"});
    send(put);
    kernel_advance_ms(20);
    run();
    const std::vector<Bytes> reads = sent(uimsg_1c52::ID);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(static_cast<s16>(be16_get(reads[0].data() + uimsg_1c52::STEPS)), -2);
    answer_read(-2, {0x00020009});
    u32 code = 0;
    for (u32 i = 0; i < 30 && code == 0; ++i) {
        kernel_advance_ms(500);
        run();
        for (const Reply &r : take()) {
            ack(r);
            if (r.token == put.token && r.code != COAP_CODE_EMPTY) {
                code = r.code;
            }
        }
    }
    EXPECT_EQ(code, COAP_CHANGED);
    const std::vector<Bytes> picks = sent(uimsg_1cd6::ID);
    ASSERT_EQ(picks.size(), 1u);
    const u8 *b = picks[0].data();
    EXPECT_EQ(be32_get(b + uimsg_1cd6::WHAT), 7u);
    EXPECT_EQ(be32_get(b + uimsg_1cd6::HOW), 2u);
    EXPECT_EQ(be16_get(b + uimsg_1cd6::ZONE), 2u);
    EXPECT_EQ(be16_get(b + uimsg_1cd6::WORKGROUP), 9u);
    EXPECT_EQ(be32_get(b + uimsg_1cd6::WORD_28), 1u);
    EXPECT_EQ(be32_get(b + uimsg_1cd6::WORD_36), 1u);
    EXPECT_TRUE(sent(uimsg_1c56::ID).empty());
}

}  // namespace
