// tests/api/api_launchers_test.cpp: launchers through the socket and the panel's launcher list
// through the list-view service: creation, the refused uids and bodies, the lease and the
// removal, the list that freezes edits, the user's choice that the program confirms or lets
// time out, and the UI's bytes (0x1C5C, 0x1C58).
#include "api/api_launchers.h"

#include <string>
#include <vector>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "runtime/timer.h"
#include "tests/api/api_group_fixture.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_view_service.h"

namespace {

using apitest::Bytes;
using coaptest::Reply;
using coaptest::Wire;

std::vector<u8> label_body(const std::string &label) {
    std::string b = std::string(1, '\x0A') + static_cast<char>(label.size()) + label;
    return std::vector<u8>(b.begin(), b.end());
}

std::string location_of(const Reply &r) {
    std::string location;
    for (const coaptest::Opt &o : r.options) {
        if (o.number == COAP_OPT_LOCATION_PATH) {
            location += (location.empty() ? "" : "/") + std::string(o.value.begin(), o.value.end());
        }
    }
    return location;
}

// A list-view request built in the test and served in the PERS task.
Bytes g_request;
void serve(void (*fn)(const TaskMessage *)) {
    static void (*s_fn)(const TaskMessage *);
    s_fn = fn;
    msg_post_call(TASK_PERS, [](void *) { s_fn(reinterpret_cast<const TaskMessage *>(g_request.data())); });
}

class ApiLaunchersTest : public apitest::ApiGroupTest {
  protected:
    static std::vector<Reply> exchange(u32 code, const std::string &path,
                                       const std::vector<std::string> &queries = {},
                                       const std::vector<u8> &payload = {}, bool observe = false) {
        Wire w;
        w.code = code;
        w.mid = next_mid();
        if (observe) {
            w.options.push_back({COAP_OPT_OBSERVE, {}});
        }
        for (const coaptest::Opt &o : coaptest::path(path)) {
            w.options.push_back(o);
        }
        for (const std::string &q : queries) {
            w.options.push_back({COAP_OPT_URI_QUERY, {q.begin(), q.end()}});
        }
        w.payload = payload;
        send(w);
        std::vector<Reply> all = take();
        std::vector<Reply> answer;
        for (const Reply &r : all) {
            (r.mid == w.mid && r.type == COAP_TYPE_ACK ? answer : held()).push_back(r);
        }
        EXPECT_EQ(answer.size(), 1u);
        return answer;
    }
    static Reply post(const std::string &uid, const std::string &label) {
        const std::vector<Reply> r = exchange(COAP_POST, "launchers/v0", {"uid=" + uid}, label_body(label));
        return r.empty() ? Reply{} : r[0];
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
    static bool error_is(const Reply &r, u32 code, const std::string &text) {
        return r.code == code && r.payload.size() >= text.size() &&
               r.payload.compare(r.payload.size() - text.size(), text.size(), text) == 0;
    }
    // A list-view client (the engine, sub-address 0) on this node.
    static Bytes ui_request(u16 id, u32 bytes) {
        return apitest::ui_message(id, bytes, LIST_SUB_ENGINE);
    }
    static u8 open_list() {
        apitest::pers_messages().clear();
        g_request = ui_request(uimsg_1c50::ID, uimsg_1c50::BYTES);
        be32_put(g_request.data() + uimsg_1c50::KIND, API_LAUNCHER_LIST_KIND);
        be16_put(g_request.data() + uimsg_1c50::KEY, 0xFFFF);
        serve(list_view_serve_open);
        run();
        const std::vector<Bytes> r = sent(uimsg_1c51::ID);
        EXPECT_EQ(r.size(), 1u);
        if (r.empty()) {
            return LIST_SLOT_NONE;
        }
        EXPECT_EQ(r[0][uimsg_1c51::OK], 1);
        return r[0][uimsg_1c51::SLOT];
    }
    static void choose(u8 slot, s16 steps, u32 word = 0) {
        g_request = ui_request(uimsg_1c56::ID, uimsg_1c56::BYTES);
        g_request[uimsg_1c56::SLOT] = slot;
        be16_put(g_request.data() + uimsg_1c56::STEPS, static_cast<u16>(steps));
        be32_put(g_request.data() + uimsg_1c56::PARAM_A, word);
        serve(list_view_serve_select);
        run();
    }
    static void close_list(u8 slot) {
        g_request = ui_request(uimsg_1c54::ID, uimsg_1c54::BYTES);
        g_request[uimsg_1c54::SLOT] = slot;
        serve(list_view_serve_close);
        run();
    }
    static void advance(u32 ms) {
        for (u32 t = 0; t < ms; t += 500) {
            kernel_advance_ms(500);
            run();
        }
    }
};

TEST_F(ApiLaunchersTest, CreationRefusalsAndTheUiEvents) {
    ASSERT_EQ(coap_set_observer_limits(64, 64), COAP_OK);  // room for this test's many requests
    const Reply first = post("a", "Go");
    EXPECT_EQ(first.code, COAP_CREATED);
    EXPECT_EQ(location_of(first), "launchers/v0/a");
    const std::vector<Bytes> events = sent(uimsg_1c5c::ID);
    ASSERT_EQ(events.size(), 1u);
    const u8 node = board_local_platform();
    const Bytes want{0x18, 0x00, 0x5C, 0x1C, 0x7E, 0, 0, 0, node, 1, node, 1,
                     0,    0,    0,    22,   0,    0, 0, 0, 0,    0, 0,    0};
    EXPECT_EQ(Bytes(events[0].begin() + 8, events[0].end()), Bytes(want.begin() + 8, want.end()));

    // The same uid again: the same location, the old label.
    const Reply again = post("a", "Other");
    EXPECT_EQ(again.code, COAP_CHANGED);
    EXPECT_EQ(location_of(again), "launchers/v0/a");
    EXPECT_STREQ(api_launcher_label("a"), "Go");

    struct Case {
        std::vector<std::string> queries;
        std::vector<u8> body;
        const char *text;
    } cases[] = {
        {{}, label_body("Go"), "UID not provided"},
        {{"uid="}, label_body("Go"), "UID not provided"},
        {{"uid=a/b"}, label_body("Go"), "UID not valid"},
        {{"uid=selection"}, label_body("Go"), "UID not valid"},
        {{"uid=a b"}, label_body("Go"), "UID not valid"},
        {{"uid=c"}, label_body(std::string(33, 'x')), "pb_Launcher decoding error"},
        {{"uid=c"}, {0x0A, 0x05, 'G'}, "pb_Launcher decoding error"},
        {{"uid=c"}, {}, "Label cannot be empty"},
    };
    for (const Case &c : cases) {
        const std::vector<Reply> r = exchange(COAP_POST, "launchers/v0", c.queries, c.body);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(error_is(r[0], COAP_BAD_REQUEST, c.text)) << c.text << " / " << r[0].payload;
    }
    EXPECT_EQ(api_launchers_count(), 1u);
    EXPECT_EQ(post("x." + std::string(30, '_') + "-9", "Long uid").code, COAP_CREATED);

    for (u32 i = 2; i < API_LAUNCHERS_MAX; ++i) {
        EXPECT_EQ(post("n" + std::to_string(i), "L").code, COAP_CREATED);
    }
    EXPECT_TRUE(error_is(post("last", "L"), COAP_SERVICE_UNAVAILABLE, "Too many launchers"));

    // PUT changes the label (an empty one too); DELETE removes at once, even in the first minute.
    EXPECT_EQ(exchange(COAP_PUT, "launchers/v0/a", {}, label_body(""))[0].code, COAP_CHANGED);
    EXPECT_STREQ(api_launcher_label("a"), "");
    EXPECT_EQ(exchange(COAP_PUT, "launchers/v0/zz", {}, label_body("L"))[0].code, COAP_NOT_FOUND);
    apitest::pers_messages().clear();
    EXPECT_EQ(exchange(COAP_DELETE, "launchers/v0/a")[0].code, COAP_DELETED);
    run();
    EXPECT_EQ(api_launcher_label("a"), nullptr);
    EXPECT_EQ(api_launchers_count(), API_LAUNCHERS_MAX - 1);
    EXPECT_TRUE(sent(uimsg_1c5c::ID).empty());
}

TEST_F(ApiLaunchersTest, TheLeaseRunsOutUnlessRenewedAndTheLastRemovalTellsTheUi) {
    ASSERT_EQ(post("a", "A").code, COAP_CREATED);
    ASSERT_EQ(post("b", "B").code, COAP_CREATED);
    advance(40000);
    EXPECT_EQ(exchange(COAP_PUT, "launchers/v0/b", {}, label_body("B2"))[0].code, COAP_CHANGED);
    advance(30000);
    EXPECT_EQ(api_launcher_label("a"), nullptr);
    EXPECT_STREQ(api_launcher_label("b"), "B2");
    apitest::pers_messages().clear();
    advance(40000);
    EXPECT_EQ(api_launchers_count(), 0u);
    const std::vector<Bytes> events = sent(uimsg_1c5c::ID);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(be32_get(events[0].data() + uimsg_1c5c::KIND), API_LAUNCHER_UI_EVENT);
    EXPECT_EQ(be32_get(events[0].data() + uimsg_1c5c::VALUE), 1u);
}

TEST_F(ApiLaunchersTest, AnOpenListFreezesEditsAndTheLeaseUntilItCloses) {
    ASSERT_EQ(post("a", "A").code, COAP_CREATED);
    const u8 slot = open_list();
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(api_launchers_open_lists(), 1u);
    EXPECT_TRUE(error_is(post("b", "B"), COAP_PRECONDITION_FAILED, "Edition while opened"));
    EXPECT_TRUE(error_is(exchange(COAP_PUT, "launchers/v0/a", {}, label_body("A2"))[0],
                         COAP_PRECONDITION_FAILED, "Edition while opened"));
    EXPECT_TRUE(error_is(exchange(COAP_DELETE, "launchers/v0/a")[0], COAP_PRECONDITION_FAILED,
                         "Edition while opened"));
    EXPECT_STREQ(api_launcher_label("a"), "A");
    advance(70000);  // the refused PUT renewed the lease at 0 s; 70 s later it ran out
    EXPECT_EQ(api_launchers_count(), 1u);
    close_list(slot);
    EXPECT_EQ(api_launchers_open_lists(), 0u);
    advance(10000);
    EXPECT_EQ(api_launchers_count(), 0u);
}

TEST_F(ApiLaunchersTest, TheUsersChoiceIsObservedConfirmedOrTimedOut) {
    ASSERT_EQ(post("a", "Go").code, COAP_CREATED);
    ASSERT_EQ(post("b", "Stop").code, COAP_CREATED);
    const std::vector<Reply> first = exchange(COAP_GET, "launchers/v0/selection", {}, {}, true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].code, COAP_CONTENT);
    EXPECT_EQ(location_of(first[0]), "");

    const u8 slot = open_list();
    ASSERT_NE(slot, LIST_SLOT_NONE);
    // Two steps past the cursor's entry 0 do not exist: refused at once.
    apitest::pers_messages().clear();
    choose(slot, 2);
    std::vector<Bytes> replies = sent(uimsg_1c58::ID);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][uimsg_1c58::OK], 0);
    EXPECT_EQ(api_launchers_selected(), 0xFFFFu);

    // Entry 1: the observer hears of launchers/v0/b.
    held().clear();
    apitest::pers_messages().clear();
    choose(slot, 1);
    EXPECT_EQ(api_launchers_selected(), 1u);
    EXPECT_TRUE(sent(uimsg_1c58::ID).empty());
    std::vector<Reply> notes = take();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(location_of(notes.back()), "launchers/v0/b");
    for (const Reply &n : notes) {
        ack(n);
    }

    EXPECT_TRUE(error_is(exchange(COAP_DELETE, "launchers/v0/selection", {"uid=a"})[0],
                         COAP_BAD_REQUEST, "Requested is not the active selection"));
    EXPECT_TRUE(error_is(exchange(COAP_DELETE, "launchers/v0/selection", {"uid=q"})[0],
                         COAP_BAD_REQUEST, "No active selection"));
    apitest::pers_messages().clear();
    EXPECT_EQ(exchange(COAP_DELETE, "launchers/v0/selection", {"uid=b"})[0].code, COAP_DELETED);
    run();
    replies = sent(uimsg_1c58::ID);
    ASSERT_EQ(replies.size(), 1u);
    const u8 node = board_local_platform();
    const Bytes want{node, LIST_SUB_ENGINE, node, 1, slot, 1, 0, 0, 0, 0, 0, 58,
                     0,    0,               0,    0, 0,    0, 0, 0};
    EXPECT_EQ(Bytes(replies[0].begin() + 8, replies[0].end()), want);
    EXPECT_EQ(api_launchers_selected(), 0xFFFFu);

    // Not confirmed within 5 s: result 0, byte 24 = 1.
    choose(slot, 0);
    EXPECT_EQ(api_launchers_selected(), 0u);
    apitest::pers_messages().clear();
    advance(4500);
    EXPECT_TRUE(sent(uimsg_1c58::ID).empty());
    advance(1000);
    replies = sent(uimsg_1c58::ID);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][uimsg_1c58::OK], 0);
    EXPECT_EQ(be32_get(replies[0].data() + uimsg_1c58::STATUS), 1u);

    // A new choice replaces the old (result 0 first); the list's close ends the new one; a word
    // the list does not use is refused.
    choose(slot, 0);
    apitest::pers_messages().clear();
    choose(slot, 1);
    EXPECT_EQ(sent(uimsg_1c58::ID).size(), 1u);
    EXPECT_EQ(api_launchers_selected(), 1u);
    choose(slot, 0, 7);
    EXPECT_EQ(sent(uimsg_1c58::ID).size(), 2u);
    EXPECT_EQ(api_launchers_selected(), 1u);
    close_list(slot);
    EXPECT_EQ(sent(uimsg_1c58::ID).size(), 3u);
    EXPECT_EQ(api_launchers_selected(), 0xFFFFu);
    EXPECT_TRUE(error_is(exchange(COAP_DELETE, "launchers/v0/selection", {"uid=b"})[0],
                         COAP_BAD_REQUEST, "Requested is not the active selection"));
}

}  // namespace
