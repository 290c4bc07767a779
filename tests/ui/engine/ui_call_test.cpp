// tests/ui/engine/ui_call_test.cpp: the UI call records, the call state machine, the call queries
// and the call actions, driven with call requests 0x1C13 and call events 0x1C0F built with the
// call record's offsets. Node 7 is the current head, node 8 the other.
#include "ui/engine/ui_call.h"

#include <cstring>

#include "platform/byteorder.h"
#include "ui/engine/ui_call_title.h"

#include "board/platform_table.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_home.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

constexpr u8 kOther = 8;
constexpr u8 kCurrent = 7;
constexpr u32 kBody = uimsg_1c13::RECORD;  // record offsets are from the body

struct Request {
    u8 node = kCurrent;
    u32 incoming = 1;
    u32 flags = 0;
    u32 kind = 1;
    u8 reference = 9;
    u32 second_id = 0;
};

class UiCallTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_head_attach(board_platform_slot(kOther), 0, 1);
        run();
        ui_head_attach(board_platform_slot(kCurrent), 0, 1);
        run();
        u8 index = 0;
        ASSERT_EQ(ui_head_from_node(kCurrent, &index), 1);
        ASSERT_EQ(ui_current_head(), index);
        uisvc_home_reset();
        ui_call_init();
        pers_.clear();
    }
    static void request(const Request &r) {
        UiMessageBuf<uimsg_1c13::BYTES> m(uimsg_1c13::ID);
        m.address(board_local_platform(), 0, r.node, 0);
        m.put32(kBody + UI_CALL_AT_FLAGS, r.flags);
        m.put32(kBody + UI_CALL_AT_INCOMING, r.incoming);
        m.put8(kBody + UI_CALL_AT_REFERENCE, r.reference);
        m.put32(kBody + UI_CALL_AT_SECOND_ID, r.second_id);
        m.put16(kBody + UI_CALL_AT_CHANNEL, 3);
        m.put32(kBody + UI_CALL_AT_KIND, r.kind);
        ui_call_on_request(m.msg());
        run();
    }
    static void event(u32 kind, u32 code, u32 value = 0, u32 hold = 0) {
        UiMessageBuf<uimsg_1c0f::BYTES> m(uimsg_1c0f::ID);
        m.address(board_local_platform(), 0, kCurrent, 0);
        m.put32(uimsg_1c0f::KIND, kind);
        m.put32(uimsg_1c0f::CODE, code);
        m.put32(uimsg_1c0f::VALUE, value);
        m.put32(uimsg_1c0f::HOLD, hold);
        ui_call_on_event(m.msg());
        run();
    }
    // The call actions sent since the last call, as (action, reference).
    static std::vector<std::pair<u32, u8>> actions() {
        run();
        std::vector<std::pair<u32, u8>> out;
        for (const Bytes &m : sent(pers_, 0x1C15)) {
            EXPECT_EQ(m.size(), 20u);
            EXPECT_EQ(be16(m, 16), 0u);
            out.emplace_back(be32(m, 12), m[18]);
        }
        pers_.clear();
        return out;
    }
};

TEST_F(UiCallTest, StateMachineFollowsRequestsAndEvents) {
    struct Row {
        const char *what;
        Request req;
        u32 kind, code;  // the event after the request; kind 99: none
        u32 state;
    };
    const Row rows[] = {
        {"incoming on the current head", {}, 99, 0, 1},
        {"incoming with flag 0x100 goes on", {.flags = 0x100}, 99, 0, 4},
        {"own request", {.incoming = 0}, 99, 0, 2},
        {"incoming, code 8 goes on", {}, 1, 8, 4},
        {"incoming, code 4 ends", {}, 1, 4, 0},
        {"incoming, code 27 ends", {}, 1, 27, 0},
        {"incoming, kind 6 code 34", {}, 6, 34, 5},
        {"incoming, kind 6 code 35", {}, 6, 35, 0},
        {"incoming, kind 6 other code", {}, 6, 12, 3},
        {"incoming, kind 7 code 21", {}, 7, 21, 0},
        {"incoming, kind 4", {}, 4, 0, 4},
        {"incoming, kind 2 (common)", {}, 2, 0, 4},
        {"incoming, kind 1 code 5 (common)", {}, 1, 5, 0},
        {"incoming, unexpected code 11", {}, 1, 11, 1},
        {"own, kind 0 ends", {.incoming = 0}, 0, 0, 0},
        {"own, kind 1 code 9 ends", {.incoming = 0}, 1, 9, 0},
        {"own, kind 1 code 2 stays", {.incoming = 0}, 1, 2, 2},
        {"own, kind 4 goes on", {.incoming = 0}, 4, 0, 4},
        {"own, kind 7 code 32 ends", {.incoming = 0}, 7, 32, 0},
        {"own, kind 7 code 39 value 0 only forwarded", {.incoming = 0}, 7, 39, 2},
        {"own, kind 1 code 37 without a second call", {.incoming = 0}, 1, 37, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        uisvc_home_reset();
        ui_call_init();
        request(r.req);
        if (r.kind != 99) {
            event(r.kind, r.code);
        }
        EXPECT_EQ(ui_call_state(), r.state);
    }
}

TEST_F(UiCallTest, RequestFromTheOtherHeadDuringACallIsRefusedWithActionZero) {
    request({});
    ASSERT_EQ(ui_call_state(), 1u);
    actions();
    request({.node = kOther, .reference = 44});
    EXPECT_EQ(actions(), (std::vector<std::pair<u32, u8>>{{0, 0}}));
    EXPECT_EQ(ui_call_state(), 1u);
    EXPECT_EQ(ui_call_reference(), 9);  // the current call is unchanged
}

TEST_F(UiCallTest, SlotsAdvanceAndActionOneCarriesTheReference) {
    EXPECT_EQ(ui_call_free_slot(), 0);
    request({.incoming = 0, .kind = 4, .reference = 6});
    EXPECT_EQ(ui_call_free_slot(), 1);
    // A kind-3 request during a kind-4 call takes over; the kind-4 call waits in the other slot.
    request({.incoming = 0, .kind = 3, .reference = 7});
    EXPECT_EQ(ui_call_reference(), 7);
    EXPECT_EQ(ui_call_other()->body[UI_CALL_AT_REFERENCE], 6);
    actions();
    ui_call_action_1();
    EXPECT_EQ(actions(), (std::vector<std::pair<u32, u8>>{{1, 7}}));
    EXPECT_EQ(ui_call_reference(), 6);  // the waiting call became current
    EXPECT_EQ(ui_call_advance(), 0);    // nothing waits any more
    EXPECT_EQ(ui_call_record_empty(ui_call_current()), 1);
    // Kind-1 code 37 with a second call waiting: it becomes current and the state is 4.
    ui_call_init();
    uisvc_home_reset();
    request({.incoming = 0, .kind = 4, .reference = 1});
    request({.incoming = 0, .kind = 4, .reference = 2});
    ASSERT_EQ(ui_call_reference(), 1);
    event(1, 37);
    EXPECT_EQ(ui_call_reference(), 2);
    EXPECT_EQ(ui_call_state(), 4u);
    // Kind-1 code 36 clears the waiting call and keeps the state.
    ui_call_init();
    uisvc_home_reset();
    request({.incoming = 0, .kind = 4, .reference = 1});
    request({.incoming = 0, .kind = 4, .reference = 2});
    ASSERT_EQ(ui_call_other()->body[UI_CALL_AT_REFERENCE], 2);
    event(1, 36);
    EXPECT_EQ(ui_call_record_empty(ui_call_other()), 1);
    EXPECT_EQ(ui_call_reference(), 1);
    EXPECT_EQ(ui_call_state(), 2u);
}

TEST_F(UiCallTest, QueriesAndTheSecondPartyText) {
    EXPECT_EQ(ui_call_idle(), 1);
    EXPECT_EQ(ui_call_type_active(), 0);
    EXPECT_EQ(ui_call_end_if_active(), 0);
    EXPECT_TRUE(actions().empty());
    // An id above 2^31 prints as its unsigned value and is kept in the record.
    request({.second_id = 3000000000u});
    EXPECT_STREQ(ui_call_party_b_text(), "3000000000");
    EXPECT_EQ(ui_call_current()->body[UI_CALL_AT_SECOND_ID_TEXT_LEN], 10);
    ui_call_init();
    uisvc_home_reset();
    request({.second_id = 0});
    EXPECT_STREQ(ui_call_party_b_text(), "");
    // The second flags word's plain test.
    struct Flags2 {
        u16 word;
        u8 plain;
    };
    for (const Flags2 &f : {Flags2{0x8000, 0}, Flags2{0x0002, 1}, Flags2{0x0001, 0}, Flags2{0x0040, 0}}) {
        be16_put(ui_call_current()->body + UI_CALL_AT_FLAGS2, f.word);
        EXPECT_EQ(ui_call_flag2_plain(), f.plain) << f.word;
    }
    // The hold word of a call event: 2 sets bit 6, 1 clears it.
    be16_put(ui_call_current()->body + UI_CALL_AT_FLAGS2, 0);
    event(1, 2, 0, 2);
    EXPECT_EQ(be16_get(ui_call_current()->body + UI_CALL_AT_FLAGS2) & 0x40, 0x40);
    event(1, 2, 0, 1);
    EXPECT_EQ(be16_get(ui_call_current()->body + UI_CALL_AT_FLAGS2) & 0x40, 0);
}

TEST_F(UiCallTest, ReleaseWithTheCallsReferenceClearsTheRecords) {
    request({.reference = 0});
    UiMessageBuf<uimsg_1c14::BYTES> m(uimsg_1c14::ID);
    m.address(board_local_platform(), 0, kCurrent, 0);
    m.put8(uimsg_1c14::REFERENCE, 0);
    ui_call_on_release(m.msg());
    EXPECT_EQ(ui_call_state(), 0u);
    EXPECT_EQ(ui_call_record_empty(ui_call_current()), 1);
    // A reference that names another call ends the state but keeps the record.
    request({.reference = 4});
    m.put8(uimsg_1c14::REFERENCE, 5);
    ui_call_on_release(m.msg());
    EXPECT_EQ(ui_call_state(), 0u);
    EXPECT_EQ(ui_call_record_empty(ui_call_current()), 0);
}

}  // namespace

// The title of the current call: its name, else its id text, else its id in decimal, else empty;
// a name that fills its field without a terminator ends at the field, and the caller's size holds.
TEST_F(UiCallTest, TheTitleIsTheNameElseTheIdTextElseTheId) {
    struct Case {
        const char *name;
        const char *id_text;
        u32 id;
        u32 size;
        const char *title;
    };
    const Case cases[] = {
        {"Dispatch", "TG 5", 4711, 41, "Dispatch"},
        {"", "TG 5", 4711, 41, "TG 5"},
        {"", "", 4711, 41, "4711"},
        {"", "", 3000000000u, 41, "3000000000"},  // above 2^31: unsigned
        {"", "", 0, 41, ""},
        {"Dispatch", "", 0, 5, "Disp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        UiCallRecord *r = ui_call_current();
        std::memset(r->body, 0, sizeof r->body);
        std::memcpy(r->body + UI_CALL_AT_FIRST_NAME, c.name, std::strlen(c.name));
        std::memcpy(r->body + UI_CALL_AT_FIRST_ID_TEXT, c.id_text, std::strlen(c.id_text));
        be32_put(r->body + UI_CALL_AT_FIRST_ID, c.id);
        char title[41];
        std::memset(title, '?', sizeof title);
        ui_call_title_text(title, c.size);
        EXPECT_STREQ(title, c.title);
    }
    UiCallRecord *r = ui_call_current();
    std::memset(r->body + UI_CALL_AT_FIRST_NAME, 'N', UI_CALL_NAME_MAX + 4);  // no terminator
    char title[128] = {};
    ui_call_title_text(title, sizeof title);
    EXPECT_EQ(std::strlen(title), UI_CALL_NAME_MAX);
}
