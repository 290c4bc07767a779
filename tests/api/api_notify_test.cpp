// tests/api/api_notify_test.cpp: notifications through the socket: the show message's bytes, the
// PUT that waits for the UI's answer, the states GET reports, the refused bodies, the
// housekeeping's close requests and removals, and UI messages for handles that no longer live.
#include "api/api_notify.h"

#include <string>
#include <vector>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "storage/evlog.h"
#include "tests/api/api_group_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_api.h"

namespace {

using apitest::Bytes;
using coaptest::Reply;
using coaptest::Wire;

// A pb_Notification body: varint and string fields by tag.
struct Body {
    std::vector<u8> b;
    Body &v(u8 tag, u32 value) {
        b.push_back(static_cast<u8>(tag << 3));
        b.push_back(static_cast<u8>(value));
        return *this;
    }
    Body &s(u8 tag, const std::string &text) {
        b.push_back(static_cast<u8>(tag << 3 | 2));
        b.push_back(static_cast<u8>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
        return *this;
    }
};

class ApiNotifyTest : public apitest::ApiGroupTest {
  protected:
    void TearDown() override {
        api_notifications_test_reset();
        apitest::ApiGroupTest::TearDown();
    }
    static std::vector<Reply> exchange(u32 code, const std::string &path,
                                       const std::vector<u8> &payload = {}) {
        Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        w.payload = payload;
        send(w);
        return take();
    }
    // POST: the answer's code and its location ("" when none).
    static std::pair<u32, std::string> post(const std::vector<u8> &body) {
        const std::vector<Reply> r = exchange(COAP_POST, "notifications/v0", body);
        EXPECT_EQ(r.size(), 1u);
        if (r.empty()) {
            return {0, ""};
        }
        std::string location;
        for (const coaptest::Opt &o : r[0].options) {
            if (o.number == COAP_OPT_LOCATION_PATH) {
                location += (location.empty() ? "" : "/") + std::string(o.value.begin(), o.value.end());
            }
        }
        return {r[0].code, location};
    }
    // The answer that comes after a postponed request.
    static std::vector<Reply> separate() {
        for (u32 i = 0; i < 10; ++i) {
            kernel_advance_ms(500);
            run();
            std::vector<Reply> r = take();
            if (!r.empty()) {
                for (const Reply &x : r) {
                    ack(x);
                }
                return r;
            }
        }
        return {};
    }
    static void ui(u16 id, u32 handle, u32 second, u32 third = 0) {
        ui_message(id, id == uimsg_1d58::ID ? uimsg_1d58::BYTES : uimsg_1d5a::BYTES,
                   id == uimsg_1d58::ID ? std::initializer_list<u32>{handle, second}
                                        : std::initializer_list<u32>{handle, second, third});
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
    static std::string get_body(const std::string &path) {
        const std::vector<Reply> r = exchange(COAP_GET, path);
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? "" : r[0].payload;
    }
};

TEST_F(ApiNotifyTest, AShownNotificationGoesToTheUiAndReportsItsStates) {
    const Body body = Body{}.v(1, 1).s(2, "Hi").s(3, "Body text").s(5, "Later").v(6, 1).v(8, 1);
    EXPECT_EQ(post(body.b), (std::pair<u32, std::string>{COAP_CREATED, "notifications/v0/1"}));
    EXPECT_EQ(get_body("notifications/v0/1"), std::string("\x08\x00", 2));
    EXPECT_TRUE(sent(uimsg_1d57::ID).empty());

    // The PUT waits for the UI; the show message has fixed bytes.
    const std::vector<Reply> first = exchange(COAP_PUT, "notifications/v0/1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].code, COAP_CODE_EMPTY);
    const std::vector<Bytes> shows = sent(uimsg_1d57::ID);
    ASSERT_EQ(shows.size(), 1u);
    const Bytes &m = shows[0];
    ASSERT_EQ(m.size(), uimsg_1d57::BYTES);
    EXPECT_EQ(m[8], board_local_platform());
    EXPECT_EQ(m[9], 1);
    EXPECT_EQ(m[11], 1);
    EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 20), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.data()) + 20, 3), std::string("Hi\0", 3));
    EXPECT_EQ(m[53], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.data()) + 54), "Body text");
    EXPECT_EQ(m[153], 9);
    EXPECT_EQ(m[154], 0);
    EXPECT_EQ(m[187], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.data()) + 188), "Later");
    EXPECT_EQ(m[221], 5);
    EXPECT_EQ(Bytes(m.begin() + 222, m.end()), (Bytes{1, 0, 1, 0, 0, 0}));

    ui(uimsg_1d58::ID, 1, 1);  // shown
    const std::vector<Reply> later = separate();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].code, COAP_CHANGED);
    EXPECT_EQ(get_body("notifications/v0/1"), std::string("\x08\x01", 2));
    EXPECT_EQ(exchange(COAP_PUT, "notifications/v0/1")[0].code, COAP_CHANGED);

    ui(uimsg_1d58::ID, 1, 4);  // closed with result 2
    EXPECT_EQ(get_body("notifications/v0/1"), std::string("\x08\x00\x10\x02", 4));
    EXPECT_EQ(exchange(COAP_PUT, "notifications/v0/1")[0].code, COAP_BAD_REQUEST);

    // A refused one answers 4.12, and the next PUT shows it again.
    EXPECT_EQ(post(Body{}.s(2, "B").b).second, "notifications/v0/2");
    exchange(COAP_PUT, "notifications/v0/2");
    ui(uimsg_1d58::ID, 2, 0);
    EXPECT_EQ(separate()[0].code, COAP_PRECONDITION_FAILED);
    EXPECT_EQ(api_notification_state(2), u32{API_NOTIFY_CREATED});
    apitest::pers_messages().clear();
    exchange(COAP_PUT, "notifications/v0/2");
    EXPECT_EQ(sent(uimsg_1d57::ID).size(), 1u);
}

TEST_F(ApiNotifyTest, BodiesThatDoNotFitAreRefusedAndFiveAtMostLive) {
    struct Case {
        const char *name;
        std::vector<u8> body;
        u32 code;
    };
    const Case cases[] = {
        {"no body", {}, COAP_BAD_REQUEST},
        {"not a message", {0x12, 0x40, 'x'}, COAP_BAD_REQUEST},
        {"title of 33", Body{}.s(2, std::string(33, 't')).b, COAP_BAD_REQUEST},
        {"text of 99", Body{}.s(3, std::string(99, 't')).b, COAP_BAD_REQUEST},
        {"extra of 33", Body{}.s(4, std::string(33, 't')).b, COAP_BAD_REQUEST},
        {"type 6", Body{}.v(1, 6).b, COAP_BAD_REQUEST},
        {"limits", Body{}.s(2, std::string(32, 't')).s(3, std::string(98, 'u')).v(1, 5).b,
         COAP_CREATED},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(post(c.body).first, c.code) << c.name;
    }
    EXPECT_EQ(api_notifications_count(), 1u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(post(Body{}.s(2, "n").b).first, COAP_CREATED);
    }
    ui(uimsg_1d58::ID, 1, 1);  // a message that does not fit the state: dropped, recorded
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_NOTIFY_UI));
    EXPECT_EQ(post(Body{}.s(2, "n").b).first, COAP_SERVICE_UNAVAILABLE);

    // The display types, in the order of the pb_Notification types.
    std::vector<u32> display;
    for (u32 t = 0; t <= 5; ++t) {
        display.push_back(api_notification_display_type(t));
    }
    EXPECT_EQ(display, (std::vector<u32>{5, 2, 3, 1, 0, 4}));
}

TEST_F(ApiNotifyTest, StaleNotificationsAreClosedThenRemovedAndHandlesAreNotReused) {
    EXPECT_EQ(post(Body{}.s(2, "never shown").b).second, "notifications/v0/1");
    EXPECT_EQ(post(Body{}.s(2, "shown").b).second, "notifications/v0/2");
    exchange(COAP_PUT, "notifications/v0/2");
    ui(uimsg_1d58::ID, 2, 1);
    separate();
    apitest::pers_messages().clear();

    // Between 10 and 15 s: the unshown one is gone, the shown one gets a close request.
    kernel_advance_ms(15000);
    run();
    EXPECT_EQ(api_notification_state(1), 255u);
    EXPECT_EQ(api_notification_state(2), u32{API_NOTIFY_SHOWN});
    std::vector<Bytes> requests = sent(uimsg_1d59::ID);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].size(), uimsg_1d59::BYTES);
    EXPECT_EQ(Bytes(requests[0].begin() + 12, requests[0].end()), (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
    // It repeats until the UI closes it.
    apitest::pers_messages().clear();
    kernel_advance_ms(5000);
    run();
    EXPECT_FALSE(sent(uimsg_1d59::ID).empty());
    ui(uimsg_1d58::ID, 2, 2);
    ui(uimsg_1d5a::ID, 2, 0, 1);
    run();
    EXPECT_EQ(api_notifications_count(), 0u);

    // A late close reply or event for a handle that no longer lives is dropped and recorded.
    evlog_test_clear();
    ui(uimsg_1d5a::ID, 2, 0, 1);
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_NOTIFY_STALE));
    evlog_test_clear();
    ui(uimsg_1d58::ID, 1, 1);
    EXPECT_TRUE(evlog_test_seen(API_EVLOG_NOTIFY_STALE));

    // The next handle is a new one, and DELETE removes at the housekeeping it posts.
    EXPECT_EQ(post(Body{}.s(2, "again").b).second, "notifications/v0/3");
    EXPECT_EQ(exchange(COAP_DELETE, "notifications/v0/3")[0].code, COAP_DELETED);
    run();
    EXPECT_EQ(api_notifications_count(), 0u);
}

}  // namespace
