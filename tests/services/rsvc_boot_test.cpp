// tests/services/rsvc_boot_test.cpp: what the UI's data transmission request leads to, in the
// booted firmware over the default programming (channel 0 is on network 0 of system kind 1,
// channel 5 has no network), and with database 1 never programmed.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "services/rsvc.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"

namespace {

struct Case {
    const char *name;
    u16 channel;
    u32 selector;
    u32 target;
    u16 data_length;
    const char *text;  // target text (nullptr: none)
    u16 reference;
    // What it leads to.
    bool transmit;
    u32 kind;    // notice kind
    u32 detail;  // notice detail
    u32 target_kind;
    u32 value;   // notice value
    u8 no_name;
};

constexpr u8 NODE = 9;
constexpr u8 SUB = 2;

const Case kCases[] = {
    {"unit target", 0, 3, 4321, 5, nullptr, 77, true, RSVC_NOTICE_SENT, 0, 1, 4321, 0},
    {"talkgroup target", 0, 5, 99, 160, nullptr, 77, true, RSVC_NOTICE_SENT, 0, 2, 99, 1},
    {"all units", 0, 1, 0, 0, nullptr, 77, true, RSVC_NOTICE_SENT, 0, 3, 0, 1},
    {"selector 6 without a value", 0, 6, 0, 1, nullptr, 77, true, RSVC_NOTICE_SENT, 0, 3, 0, 1},
    {"text target", 0, 0, 0, 3, "ABCDEFGH", 77, true, RSVC_NOTICE_SENT, 0, 4, 0, 0},
    {"a new reference", 0, 4, 12, 2, nullptr, 0, true, RSVC_NOTICE_SENT, 0, 1, 12, 0},
    {"no network", 5, 3, 4321, 5, nullptr, 77, false, RSVC_NOTICE_REFUSED,
     RSVC_DETAIL_NO_NETWORK, 0, 0, 0},
    {"no target", 0, 0, 0, 5, nullptr, 77, false, RSVC_NOTICE_REFUSED, RSVC_DETAIL_NO_TARGET, 0,
     0, 0},
    {"default target needs system kind 5 or 6", 0, 2, 0, 5, nullptr, 77, false,
     RSVC_NOTICE_REFUSED, RSVC_DETAIL_NO_TARGET, 0, 0, 0},
    {"161 data bytes", 0, 3, 4321, 161, nullptr, 77, false, RSVC_NOTICE_REFUSED,
     RSVC_DETAIL_DATA_TOO_LONG, 0, 0, 0},
};
constexpr u32 N = sizeof kCases / sizeof kCases[0];

struct Results {
    RsvcDataOutcome out[N];
};
Results *results() {
    static Results *r = static_cast<Results *>(
        mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

// Body words of the radio's UI-block and PERS messages are big-endian; the task message head
// (length, id, kind) is in host order.
void put32(u8 *p, u32 v) { be32_put(p, v); }
void put16(u8 *p, u16 v) { be16_put(p, v); }
u32 get32(const u8 *p) { return be32_get(p); }
u16 get16(const u8 *p) { return be16_get(p); }
u16 head16(const u8 *p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

int run_cases() {
    for (u32 i = 0; i < N; ++i) {
        const Case &c = kCases[i];
        alignas(8) u8 req[RSVC_DATA_REQUEST_BYTES] = {};
        const TaskMessage head{RSVC_DATA_REQUEST_BYTES, RSVC_MSG_DATA_REQUEST, MSG_KIND_INLINE};
        std::memcpy(req, &head, sizeof head);
        req[8] = NODE;
        req[9] = SUB;
        put16(req + 12, c.channel);
        put32(req + 16, c.selector);
        put32(req + 20, c.target);
        put16(req + 24, c.data_length);
        for (u32 k = 0; k < 160; ++k) {
            req[28 + k] = static_cast<u8>(k + 1);
        }
        if (c.text != nullptr) {
            put16(req + 26, static_cast<u16>(std::strlen(c.text)));
            std::memcpy(req + 188, c.text, std::strlen(c.text));
        }
        put16(req + 198, c.reference);
        rsvc_data_request_decide(reinterpret_cast<const TaskMessage *>(req), &results()->out[i]);
    }
    return 0;
}

int run_closed() {
    alignas(8) u8 req[RSVC_DATA_REQUEST_BYTES] = {};
    const TaskMessage head{RSVC_DATA_REQUEST_BYTES, RSVC_MSG_DATA_REQUEST, MSG_KIND_INLINE};
    std::memcpy(req, &head, sizeof head);
    put16(req + 12, 1);
    put32(req + 16, 3);
    put16(req + 24, 5);
    rsvc_data_request_decide(reinterpret_cast<const TaskMessage *>(req), &results()->out[0]);
    return 0;
}

TEST(RsvcBoot, DataRequestOutcomesOverTheDefaultProgramming) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(run_cases);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << "code " << r.code;
    for (u32 i = 0; i < N; ++i) {
        const Case &c = kCases[i];
        const RsvcDataOutcome &o = results()->out[i];
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(o.send_notice);
        EXPECT_EQ(o.send_transmit, c.transmit);
        EXPECT_EQ(o.notice_kind, c.kind);
        EXPECT_EQ(o.notice_detail, c.detail);
        EXPECT_EQ(o.node, NODE);
        EXPECT_EQ(o.sub, SUB);
        if (!c.transmit) {
            continue;
        }
        EXPECT_EQ(o.notice_value, c.value);
        EXPECT_EQ(o.no_name, c.no_name);
        EXPECT_EQ(o.network, 0);
        const u8 *m = o.transmit;
        EXPECT_EQ(head16(m), RSVC_DATA_TRANSMIT_BYTES);
        EXPECT_EQ(head16(m + 2), RSVC_MSG_DATA_TRANSMIT);
        EXPECT_EQ(m[8], NODE);
        EXPECT_EQ(m[9], SUB);
        EXPECT_EQ(get32(m + 12), 1u);
        EXPECT_EQ(get16(m + 16), c.channel);
        EXPECT_EQ(get32(m + 20), c.target_kind);
        if (c.target_kind == 4) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(m + 24)), c.text);
            EXPECT_EQ(std::string(o.text), c.text);
        } else {
            EXPECT_EQ(get32(m + 24), c.value);
            EXPECT_EQ(o.text[0], '\0');
        }
        EXPECT_EQ(get16(m + 196), c.data_length);
        for (u32 k = 0; k < 160; ++k) {
            ASSERT_EQ(m[36 + k], k < c.data_length ? k + 1 : 0) << k;
        }
        if (c.reference != 0) {
            EXPECT_EQ(get16(m + 198), c.reference);
        } else {
            EXPECT_NE(get16(m + 198), 0);
        }
    }
}

TEST(RsvcBoot, DataRequestWithoutProgrammingIsRefusedAndTheRadioRuns) {
    sim::Board board;
    codeplug::Images images = codeplug::default_images();
    images[1].clear();  // never programmed: database 1 stays closed
    ASSERT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(run_closed);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << "code " << r.code;
    const RsvcDataOutcome &o = results()->out[0];
    EXPECT_FALSE(o.send_transmit);
    EXPECT_EQ(o.notice_kind, RSVC_NOTICE_REFUSED);
    EXPECT_EQ(o.notice_detail, RSVC_DETAIL_NO_NETWORK);
}

}  // namespace
