// tests/ui/screens/list_view_test.cpp: the list-view service in one process, in simulated time:
// a PERS task that serves the list requests and keeps the replies it sends itself, BUSY_BEE for
// the passes that wait for an idle system, and a list provider held in the test (entries 1..n,
// texts given by the test). Databases are closed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BaseLibrary/text_codec.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/counted_list.h"
#include "ui/screens/list_kinds.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/list_view_service.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 NODE = 8;

// ---------------------------------------------------------------------------------------------
// A provider over entries 1..n.

struct FakeList {
    std::vector<std::string> texts;
    u32 cursor = 0;
    u32 current = 0;  // the entry is_current answers 1 for
    bool change_on_message = false;
    std::vector<MessageId> offered;  // the change notifications offered to the provider
    int destroyed = 0;
    int steps = 0;        // next and prev calls
    u32 accept_only = 0;  // the accept-one filter's entry
};

FakeList *fl(void *o) { return static_cast<FakeList *>(o); }
u32 count_of(void *o) { return static_cast<u32>(fl(o)->texts.size()); }

const ListProvider FAKE_OPS = {
    [](const TaskMessage *m, void **o) {
        fl(*o)->offered.push_back(m->id);
        return !fl(*o)->change_on_message;
    },
    [](void *o) { return count_of(o) == 0; },
    [](void *o) { return fl(o)->cursor; },
    [](void *o, u32 p) { fl(o)->cursor = p; },
    [](void *o) { fl(o)->cursor = count_of(o) != 0 ? 1 : 0; },
    [](void *o) { fl(o)->cursor = count_of(o); },
    [](void *o) {
        ++fl(o)->steps;
        if (fl(o)->cursor <= 1)
            return false;
        --fl(o)->cursor;
        return true;
    },
    [](void *o) {
        ++fl(o)->steps;
        if (fl(o)->cursor >= count_of(o))
            return false;
        ++fl(o)->cursor;
        return true;
    },
    [](void *o, char *text, u32 size, u8 *length, u8 *type, u8 *first, u8 *last, u32 *id) {
        FakeList *f = fl(o);
        if (f->cursor == 0 || f->cursor > f->texts.size())
            return false;
        std::snprintf(text, size, "%s", f->texts[f->cursor - 1].c_str());
        *length = static_cast<u8>(std::strlen(text));
        *type = 7;
        *first = f->cursor == 1;
        *last = f->cursor == f->texts.size();
        *id = f->cursor * 10;
        return true;
    },
    [](void *o) { return fl(o)->cursor == fl(o)->current; },
    [](void *o, u32 *v) { *v = 1000 + fl(o)->cursor; },
    [](void *o) { ++fl(o)->destroyed; },
};

// The accept-one filter, and how many entries it was asked about in each pass.
std::vector<int> g_pass_asks;
const ListFilterOps ACCEPT_ONE = {
    [](void *o) {
        ++g_pass_asks.back();
        return fl(o)->cursor == fl(o)->accept_only;
    },
    [](void *) {},
};

std::vector<std::string> numbered(u32 n) {
    std::vector<std::string> t;
    for (u32 i = 1; i <= n; ++i)
        t.push_back("E" + std::to_string(i));
    return t;
}

}  // namespace

// Each pass that yields hands the PERS task back here: a new pass starts counting.
extern "C" void __real__Z19task_call_when_idlePFvPvES_(void (*)(void *), void *);
extern "C" void __wrap__Z19task_call_when_idlePFvPvES_(void (*f)(void *), void *arg) {
    g_pass_asks.push_back(0);
    __real__Z19task_call_when_idlePFvPvES_(f, arg);
}

// The list kinds' own selects read their providers' records; behind a fake list they would read
// the fake as one of those records. The service's select is what these tests look at, so a kind's
// select here only answers item type 0.
extern "C" u8 __wrap__Z16list_kind_selectjhPK11TaskMessage(u32, u8, const TaskMessage *) {
    return 0;
}

class ListViewTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        replies().clear();
        g_pass_asks.assign(1, 0);
        db_init(true);
        bind(TASK_BUSY_BEE, task_reject_message);
        bind(TASK_PERS, [](TaskMessage *m) {
            switch (m->id) {
            case uimsg_1c50::ID:
                list_view_serve_open(m);
                break;
            case uimsg_1c52::ID:
                list_view_serve_read(m);
                break;
            case uimsg_1c54::ID:
                list_view_serve_close(m);
                break;
            case uimsg_1c56::ID:
                list_view_serve_select(m);
                break;
            case uimsg_1c57::ID:
                list_view_serve_detail(m);
                break;
            case 0x2C4B:
                list_view_notify_change(m);
                break;
            default: {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                replies().emplace_back(b, b + m->length);
            }
            }
        });
        in_pers([] { list_view_reset_all(); });
        evlog_test_clear();
    }

    static std::vector<Bytes> &replies() {
        static std::vector<Bytes> r;
        return r;
    }
    static MessageId id_of(const Bytes &m) {
        MessageId id;
        std::memcpy(&id, m.data() + 2, 2);
        return id;
    }
    static std::vector<Bytes> replies_of(MessageId id) {
        std::vector<Bytes> out;
        for (const Bytes &m : replies()) {
            if (id_of(m) == id)
                out.push_back(m);
        }
        return out;
    }

    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }

    // A request from (node, sub) in both address pairs, as the clients send them.
    static void request(MessageId id, u32 length, u8 sub, std::function<void(u8 *)> fill,
                        u8 node = NODE) {
        std::vector<u8> m(length, 0);
        uimsg_set_head(m.data(), id, length, UIMSG_KIND_STACK, node, sub, node, sub);
        fill(m.data());
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m.data()));
    }
    static void open(u32 kind, u8 sub = LIST_SUB_ENGINE, u8 wrap = 0) {
        request(uimsg_1c50::ID, uimsg_1c50::BYTES, sub, [&](u8 *b) {
            be32_put(b + uimsg_1c50::KIND, kind);
            b[uimsg_1c50::WRAP] = wrap;
            be16_put(b + uimsg_1c50::KEY, LIST_KEY_NONE);
        });
    }
    struct Read {
        u8 slot = 0;
        u32 origin = LIST_ORIGIN_CURRENT;
        s16 steps = 0;
        u32 mode = 0;
        u16 count = 5;
        const char *search = nullptr;
        u8 search_mode = 1;
        u8 sub = LIST_SUB_ENGINE;
        u8 node = NODE;
    };
    static void read(const Read &r) {
        request(
            uimsg_1c52::ID, uimsg_1c52::BYTES, r.sub,
            [&](u8 *b) {
                b[uimsg_1c52::SLOT] = r.slot;
                be32_put(b + uimsg_1c52::ORIGIN, r.origin);
                be16_put(b + uimsg_1c52::STEPS, static_cast<u16>(r.steps));
                be32_put(b + uimsg_1c52::MODE, r.mode);
                be16_put(b + uimsg_1c52::COUNT, r.count);
                b[uimsg_1c52::TAG] = 0x5A;
                if (r.search != nullptr) {
                    b[uimsg_1c52::SEARCH_LENGTH] = static_cast<u8>(std::strlen(r.search));
                    std::memcpy(b + uimsg_1c52::SEARCH_TEXT, r.search, std::strlen(r.search));
                    b[uimsg_1c52::SEARCH_MODE] = r.search_mode;
                }
            },
            r.node);
    }

    // A view of the test's list for the UI engine, opened and scanned as an open does (with the
    // accept-one filter when the list names an entry for it). Returns the slot.
    static u8 open_fake(FakeList *f, u8 wrap = 0, u32 kind = 62) {
        u8 slot = LIST_SLOT_NONE;
        in_pers([&] {
            list_view_open(LIST_KEY_NONE, kind, NODE, LIST_SUB_ENGINE, &slot);
            list_view_attach_provider(slot, NODE, LIST_SUB_ENGINE, wrap, f, &FAKE_OPS);
            const ListHandle h = list_view_handle(slot);
            list_view_add_search_filter(h);
            if (f->accept_only != 0)
                list_view_add_filter(h, &ACCEPT_ONE, f);
            list_view_rescan(
                h, [](void *) {}, nullptr);
        });
        return slot;
    }

    // The entries of a 0x1C53 reply: text and flags of each.
    struct Entry {
        std::string text;
        u8 flags;
        u32 id;
        u32 extra;
    };
    static std::vector<Entry> entries(const Bytes &m) {
        std::vector<Entry> out;
        const u16 count = be16_get(m.data() + uimsg_1c53::COUNT);
        for (u32 i = 0; i < count; ++i) {
            const u8 *e = m.data() + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES;
            out.push_back({reinterpret_cast<const char *>(e + list_item_rec::TEXT),
                           e[list_item_rec::FLAGS], be32_get(e + list_item_rec::ENTRY_ID),
                           be32_get(e + list_item_rec::EXTRA)});
        }
        return out;
    }
    static std::vector<std::string> texts(const Bytes &m) {
        std::vector<std::string> out;
        for (const Entry &e : entries(m))
            out.push_back(e.text);
        return out;
    }
    static Bytes last_entries() {
        const auto r = replies_of(uimsg_1c53::ID);
        EXPECT_FALSE(r.empty());
        return r.empty() ? Bytes(uimsg_1c53::BYTES, 0) : r.back();
    }
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(ListViewTest, KindsWithProvidersOpenAndTheOthersAreRefusedWithoutTakingASlot) {
    for (u32 kind : {40u, 53u, 54u, 56u, 62u, 5u, 46u, 63u, 0x12345678u}) {
        SCOPED_TRACE(kind);
        replies().clear();
        open(kind);
        run();
        const auto r = replies_of(uimsg_1c51::ID);
        ASSERT_EQ(r.size(), 1u);
        const bool has = kind == 40 || kind == 53 || kind == 54 || kind == 56 || kind == 62;
        EXPECT_EQ(r[0][uimsg_1c51::OK], has ? 1 : 0);
        if (has) {
            EXPECT_EQ(list_view_get_kind(r[0][uimsg_1c51::SLOT]), kind);
        } else {
            EXPECT_EQ(r[0][uimsg_1c51::SLOT], LIST_SLOT_NONE);
        }
        EXPECT_EQ(be32_get(r[0].data() + uimsg_1c51::KIND), kind);
        EXPECT_EQ(r[0][8], NODE);  // addressed to the requester
        EXPECT_EQ(r[0][9], LIST_SUB_ENGINE);
    }
    // Five opened, the refused ones left the rest free.
    u32 open_slots = 0;
    for (u8 s = 0; s < LIST_VIEW_SLOTS; ++s)
        open_slots += list_view_get_kind(s) != LIST_KIND_NONE;
    EXPECT_EQ(open_slots, 5u);
}

TEST_F(ListViewTest, TwentyViewsOpenAndTheTwentyFirstIsRefused) {
    for (int i = 0; i < 21; ++i)
        open(62, i % 2 == 0 ? LIST_SUB_ENGINE : LIST_SUB_API);
    run();
    const auto r = replies_of(uimsg_1c51::ID);
    ASSERT_EQ(r.size(), 21u);
    for (u32 i = 0; i < 20; ++i) {
        EXPECT_EQ(r[i][uimsg_1c51::OK], 1);
        EXPECT_EQ(r[i][uimsg_1c51::SLOT], i);
    }
    EXPECT_EQ(r[20][uimsg_1c51::OK], 0);
    EXPECT_EQ(r[20][uimsg_1c51::SLOT], LIST_SLOT_NONE);
    EXPECT_TRUE(evlog_test_seen(LIST_VIEW_EVLOG_SLOTS_FULL));
    for (u8 s = 0; s < LIST_VIEW_SLOTS; ++s) {
        EXPECT_EQ(list_view_get_kind(s), 62u);
        EXPECT_EQ(list_view_slot(s)->owner_sub, s % 2 == 0 ? LIST_SUB_ENGINE : LIST_SUB_API);
    }
    EXPECT_EQ(list_view_get_kind(20), LIST_KIND_NONE);
    EXPECT_EQ(list_view_get_key(20), LIST_KEY_NONE);
}

// ---------------------------------------------------------------------------------------------
// Requests for a slot the requester does not own are refused, and nothing changes.

TEST_F(ListViewTest, ASlotOfAnotherClientOrNoneIsRefusedWithoutTouchingAnyView) {
    FakeList f{numbered(4)};
    const u8 slot = open_fake(&f);  // the UI engine's
    f.cursor = 2;
    struct Case {
        const char *name;
        u8 slot;
        u8 node;
        u8 sub;
    };
    const Case cases[] = {
        {"the application's sub-address", slot, NODE, LIST_SUB_API},
        {"another node", slot, 9, LIST_SUB_ENGINE},
        {"a free slot", 7, NODE, LIST_SUB_ENGINE},
        {"slot 20", 20, NODE, LIST_SUB_ENGINE},
        {"slot 255", 255, NODE, LIST_SUB_ENGINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replies().clear();
        evlog_test_clear();
        Read r;
        r.slot = c.slot;
        r.node = c.node;
        r.sub = c.sub;
        r.origin = LIST_ORIGIN_FIRST;
        read(r);
        request(
            uimsg_1c56::ID, uimsg_1c56::BYTES, c.sub, [&](u8 *b) { b[12] = c.slot; }, c.node);
        request(
            uimsg_1c57::ID, uimsg_1c57::BYTES, c.sub, [&](u8 *b) { b[12] = c.slot; }, c.node);
        request(
            uimsg_1c54::ID, uimsg_1c54::BYTES, c.sub, [&](u8 *b) { b[12] = c.slot; }, c.node);
        run();
        EXPECT_TRUE(replies().empty());
        EXPECT_TRUE(evlog_test_seen(LIST_VIEW_EVLOG_NOT_OWNER));
        EXPECT_EQ(list_view_get_kind(slot), 62u);
        EXPECT_EQ(f.cursor, 2u);
        EXPECT_EQ(f.destroyed, 0);
    }
    in_pers([&] {
        EXPECT_EQ(list_view_get_provider(20, NODE, LIST_SUB_ENGINE), nullptr);
        EXPECT_EQ(list_view_get_provider(slot, NODE, LIST_SUB_API), nullptr);
        EXPECT_EQ(list_view_get_provider(slot, NODE, LIST_SUB_ENGINE), &f);
    });
    // The owner's close ends the view.
    request(uimsg_1c54::ID, uimsg_1c54::BYTES, LIST_SUB_ENGINE, [&](u8 *b) { b[12] = slot; });
    run();
    EXPECT_EQ(f.destroyed, 1);
    EXPECT_EQ(list_view_get_kind(slot), LIST_KIND_NONE);
}

// ---------------------------------------------------------------------------------------------
// Scanning in passes.

TEST_F(ListViewTest, ABoundsScanOfTwoHundredEntriesRunsInPassesOfAtMost51) {
    FakeList f{numbered(200)};
    f.accept_only = 200;
    f.cursor = 200;
    const u8 slot = open_fake(&f);
    // The first bound's search: entry 1 is asked at once, then entries 2 to 200 in passes of
    // 51, 51, 51 and 46; the fourth pass then finds the last bound at once (one more ask) and
    // the entry the view started on (one more).
    ASSERT_EQ(g_pass_asks.size(), 4u);
    EXPECT_EQ(g_pass_asks[0], 1 + 51);
    EXPECT_EQ(g_pass_asks[1], 51);
    EXPECT_EQ(g_pass_asks[2], 51);
    EXPECT_EQ(g_pass_asks[3], 46 + 2);
    const ListView *v = list_view_slot(slot);
    EXPECT_EQ(v->empty, 0);
    EXPECT_EQ(v->first_bound, 200u);
    EXPECT_EQ(v->last_bound, 200u);
}

TEST_F(ListViewTest, RequestsOfAViewWaitForTheScanOfTheOneBeforeThem) {
    FakeList f{numbered(200)};
    f.cursor = 1;
    const u8 slot = open_fake(&f);
    f.change_on_message = true;
    // The first read's search walks the list in passes; a change notification and a second read
    // arrive meanwhile and wait for it, in their order.
    Read r;
    r.slot = slot;
    r.count = 1;
    r.search = "E200";
    read(r);
    request(0x2C4B, 12, 0, [](u8 *) {});
    read(r);
    run();
    std::vector<MessageId> order;
    for (const Bytes &m : replies())
        order.push_back(id_of(m));
    EXPECT_EQ(order, (std::vector<MessageId>{uimsg_1c53::ID, uimsg_1c55::ID, uimsg_1c53::ID}));
    for (const Bytes &m : replies_of(uimsg_1c53::ID)) {
        const auto e = entries(m);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].text, "E200");
        EXPECT_EQ(e[0].flags, LIST_ITEM_FIRST_BOUND | LIST_ITEM_LAST_BOUND);
    }
    // The notice goes to the view's owner.
    const Bytes notice = replies_of(uimsg_1c55::ID).at(0);
    EXPECT_EQ(notice[8], NODE);
    EXPECT_EQ(notice[9], LIST_SUB_ENGINE);
    EXPECT_EQ(notice[uimsg_1c55::SLOT], slot);
}

TEST_F(ListViewTest, AClientFasterThanItsViewMeetsABoundedQueue) {
    FakeList f{numbered(200)};
    f.cursor = 1;
    const u8 slot = open_fake(&f);
    // A search read walks the list in passes; meanwhile the client sends twelve more reads and
    // a change notification comes: eight wait, the rest are recorded and dropped.
    Read r;
    r.slot = slot;
    r.count = 1;
    r.search = "E200";
    read(r);
    for (int i = 0; i < 12; ++i)
        read(r);
    f.change_on_message = true;
    request(0x2C4B, 12, 0, [](u8 *) {});
    run();
    EXPECT_EQ(replies_of(uimsg_1c53::ID).size(), 1u + LIST_VIEW_QUEUE_MAX);
    EXPECT_TRUE(evlog_test_seen(LIST_SERVICE_EVLOG_QUEUE_FULL));
    EXPECT_TRUE(f.offered.empty()) << "the notification found the queue full";
    EXPECT_EQ(list_view_slot(slot)->queue, nullptr);
    // Once idle the view serves requests again.
    replies().clear();
    read(r);
    run();
    EXPECT_EQ(replies_of(uimsg_1c53::ID).size(), 1u);
}

TEST_F(ListViewTest, AViewClosedMidScanEndsItsScanQuietlyAndItsSlotServesANewView) {
    FakeList f{numbered(200)};
    f.accept_only = 200;
    FakeList g{numbered(3)};
    g.cursor = 2;
    u8 slot = LIST_SLOT_NONE;
    in_pers([&] {
        list_view_open(LIST_KEY_NONE, 62, NODE, LIST_SUB_ENGINE, &slot);
        list_view_attach_provider(slot, NODE, LIST_SUB_ENGINE, 0, &f, &FAKE_OPS);
        const ListHandle h = list_view_handle(slot);
        list_view_add_filter(h, &ACCEPT_ONE, &f);
        list_view_rescan(
            h, [](void *) {}, nullptr);
        // Closed and opened again by the same client before the scan's next pass.
        list_view_close(slot, NODE, LIST_SUB_ENGINE);
        u8 again = LIST_SLOT_NONE;
        list_view_open(LIST_KEY_NONE, 62, NODE, LIST_SUB_ENGINE, &again);
        EXPECT_EQ(again, slot);
        list_view_attach_provider(again, NODE, LIST_SUB_ENGINE, 0, &g, &FAKE_OPS);
        list_view_rescan(
            list_view_handle(again), [](void *) {}, nullptr);
    });
    const int walked = f.steps;
    run();
    EXPECT_EQ(f.steps, walked);  // the old scan never took another pass
    EXPECT_EQ(g.steps, 0);       // nor walked the new view's list
    EXPECT_EQ(g.cursor, 2u);
    const ListView *v = list_view_slot(slot);
    EXPECT_EQ(v->first_bound, 1u);
    EXPECT_EQ(v->last_bound, 3u);
}

// ---------------------------------------------------------------------------------------------
// Moves.

TEST_F(ListViewTest, WrappingMovesAndStopAtStart) {
    FakeList f{numbered(4)};
    const u8 slot = open_fake(&f, 1);
    in_pers([&] {
        list_view_set_cursor(slot, NODE, 0, 4);
        EXPECT_EQ(list_view_move_cursor(slot, NODE, 0, LIST_ORIGIN_CURRENT, 1, false), 1);
        EXPECT_EQ(f.cursor, 1u);
        EXPECT_EQ(list_view_move_cursor(slot, NODE, 0, LIST_ORIGIN_CURRENT, -2, false), -2);
        EXPECT_EQ(f.cursor, 3u);
        // Once round and back to the start: the last step is taken back and not counted.
        // Once round and back at the start: the step back from the first bound finds nothing,
        // so the cursor stays on the start; the step that reached it is not counted.
        EXPECT_EQ(list_view_move_cursor(slot, NODE, 0, LIST_ORIGIN_FIRST, 9, true), 3);
        EXPECT_EQ(f.cursor, 1u);
        EXPECT_EQ(list_view_move_cursor(slot, NODE, 0, 7, 2, false), 0);
        EXPECT_TRUE(evlog_test_seen(LIST_NAV_EVLOG_ORIGIN_SYNC));
    });
    FakeList one{numbered(1)};
    const u8 single = open_fake(&one, 1);
    in_pers([&] {
        EXPECT_EQ(list_view_move_cursor(single, NODE, 0, LIST_ORIGIN_LAST, 1, true), 0);
        EXPECT_EQ(one.cursor, 1u);
        EXPECT_EQ(list_view_move_cursor(single, NODE, 0, LIST_ORIGIN_LAST, 1, false), 1);
        EXPECT_EQ(one.cursor, 1u);
    });
}

// ---------------------------------------------------------------------------------------------
// Select and detail: by the view's kind; the cursor is where it was afterwards.

TEST_F(ListViewTest, SelectAndDetailAnswerByTheViewsKindAndLeaveTheCursor) {
    struct Case {
        const char *name;
        u32 kind;
        MessageId request;
        s16 steps;
        std::vector<MessageId> replies;  // sent to the requester
        u32 status;                      // of 0x1C58
        MessageId notice;                // the change notification that follows, 0 none
    };
    const Case cases[] = {
        {"zone list, +3 with two entries after the cursor",
         0,
         uimsg_1c56::ID,
         3,
         {uimsg_1c58::ID},
         1,
         0},
        {"zone list, +2", 0, uimsg_1c56::ID, 2, {uimsg_1c58::ID}, 0, 0x284B},
        {"zone picker", 26, uimsg_1c56::ID, 1, {}, 0, 0x284A},
        {"time of day: answers itself", 56, uimsg_1c56::ID, 1, {}, 0, 0},
        {"empty list: no select", 62, uimsg_1c56::ID, 1, {}, 0, 0},
        {"empty list: no detail", 62, uimsg_1c57::ID, 1, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replies().clear();
        in_pers([] { list_view_reset_all(); });
        FakeList f{numbered(4)};
        const u8 slot = open_fake(&f, 0, c.kind);
        f.cursor = 2;
        request(c.request, c.request == uimsg_1c56::ID ? uimsg_1c56::BYTES : uimsg_1c57::BYTES,
                LIST_SUB_ENGINE, [&](u8 *b) {
                    b[12] = slot;
                    be16_put(b + 14, static_cast<u16>(c.steps));
                });
        run();
        std::vector<MessageId> got;
        for (const Bytes &m : replies())
            got.push_back(id_of(m));
        EXPECT_EQ(got, c.replies);
        if (!c.replies.empty()) {
            const Bytes &m = replies()[0];
            EXPECT_EQ(m[uimsg_1c58::SLOT], slot);
            EXPECT_EQ(be32_get(m.data() + uimsg_1c58::STATUS), c.status);
            EXPECT_EQ(m[uimsg_1c58::OK], c.status == 0 ? 1 : 0);
            EXPECT_EQ(be32_get(m.data() + uimsg_1c58::KIND), c.kind);
        }
        EXPECT_EQ(f.offered,
                  c.notice != 0 ? std::vector<MessageId>{c.notice} : std::vector<MessageId>{});
        EXPECT_EQ(f.cursor, 2u);
    }
}

// ---------------------------------------------------------------------------------------------
// Reads.

TEST_F(ListViewTest, ReadsCollectFromTheCursorAndLeaveItWhereTheMovePutIt) {
    FakeList f{numbered(6)};
    f.current = 3;
    const u8 slot = open_fake(&f);
    struct Case {
        const char *name;
        u32 origin;
        s16 steps;
        u32 mode;
        u16 count;
        std::vector<std::string> want;
        s16 made;
    };
    const Case cases[] = {
        {"three at the second-last", LIST_ORIGIN_LAST, -1, 0, 3, {"E5", "E6"}, -1},
        {"backward five at the third", LIST_ORIGIN_FIRST, 2, 1, 5, {"E1", "E2", "E3"}, 2},
        {"seven asked, five sent", LIST_ORIGIN_FIRST, 0, 0, 7, {"E1", "E2", "E3", "E4", "E5"}, 0},
        {"a move past the end", LIST_ORIGIN_FIRST, 9, 0, 2, {"E6"}, 5},
        {"none asked", LIST_ORIGIN_FIRST, 1, 0, 0, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replies().clear();
        evlog_test_clear();
        Read r;
        r.slot = slot;
        r.origin = c.origin;
        r.steps = c.steps;
        r.mode = c.mode;
        r.count = c.count;
        read(r);
        run();
        const Bytes m = last_entries();
        EXPECT_EQ(texts(m), c.want);
        EXPECT_EQ(static_cast<s16>(be16_get(m.data() + uimsg_1c53::MADE)), c.made);
        EXPECT_EQ(m[uimsg_1c53::TAG], 0x5A);
        EXPECT_EQ(be32_get(m.data() + uimsg_1c53::MODE), c.mode);
        EXPECT_EQ(evlog_test_seen(LIST_SERVICE_EVLOG_TOO_MANY), c.count > 5);
    }
    // Entry records: bounds, the current entry, the id and extra value.
    replies().clear();
    Read r;
    r.slot = slot;
    r.origin = LIST_ORIGIN_FIRST;
    read(r);
    run();
    const auto e = entries(last_entries());
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].flags, LIST_ITEM_FIRST_BOUND);
    EXPECT_EQ(e[2].flags, LIST_ITEM_CURRENT);
    EXPECT_EQ(e[1].flags, 0);
    EXPECT_EQ(e[1].id, 20u);
    EXPECT_EQ(e[1].extra, 1002u);
    EXPECT_EQ(f.cursor, 1u);  // back where the read's move left it
}

TEST_F(ListViewTest, AWrappingReadStopsWhenEveryEntryWasReadOnce) {
    FakeList f{numbered(3)};
    const u8 slot = open_fake(&f, 1);
    Read r;
    r.slot = slot;
    r.origin = LIST_ORIGIN_LAST;
    read(r);
    run();
    const auto e = entries(last_entries());
    EXPECT_EQ(texts(last_entries()), (std::vector<std::string>{"E3", "E1", "E2"}));
    EXPECT_EQ(e[0].flags, LIST_ITEM_LAST_BOUND);
}

TEST_F(ListViewTest, AReadOfAViewClosedBeforeItsReplyIsNotAnswered) {
    FakeList f{numbered(200)};
    f.accept_only = 200;
    FakeList small{numbered(2)};
    const u8 slot = open_fake(&small);
    // The search needs passes; the close arrives between them.
    Read r;
    r.slot = slot;
    r.search = "E2";
    read(r);
    request(uimsg_1c54::ID, uimsg_1c54::BYTES, 0, [&](u8 *b) { b[12] = slot; });
    run();
    EXPECT_TRUE(replies_of(uimsg_1c53::ID).empty());
    EXPECT_EQ(small.destroyed, 1);
    // A count of 0 on an open view is answered with no entries.
    const u8 other = open_fake(&f);
    Read z;
    z.slot = other;
    z.count = 0;
    read(z);
    run();
    EXPECT_EQ(be16_get(last_entries().data() + uimsg_1c53::COUNT), 0);
}

// ---------------------------------------------------------------------------------------------
// Quick search.

TEST_F(ListViewTest, ALongerSearchTextNarrowsWithinTheOldBoundsAShorterOneStartsAgain) {
    std::vector<std::string> t;
    for (int i = 1; i <= 10; ++i)
        t.push_back("x" + std::to_string(i));
    for (const char *s : {"Alpha", "abc", "Abd", "Bravo"})
        t.push_back(s);
    FakeList f{t};
    const u8 slot = open_fake(&f);
    const ListView *v = list_view_slot(slot);
    struct Step {
        const char *text;
        u32 first, last;
        bool walked;  // the first bound was looked for from the list's own first entry
    };
    const Step steps[] = {
        {"A", 11, 13, true},
        {"AB", 12, 13, false},  // narrowing: the search starts at the old first bound
        {"a", 11, 13, true},    // shorter: from the list's ends again (case folded)
        {"", 1, 14, false},     // no search: every entry is accepted at once
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.text);
        f.steps = 0;
        Read r;
        r.slot = slot;
        r.origin = LIST_ORIGIN_FIRST;
        r.count = 1;
        r.search = s.text;
        read(r);
        run();
        EXPECT_EQ(v->first_bound, s.first);
        EXPECT_EQ(v->last_bound, s.last);
        // From the raw ends the first bound alone costs ten steps past x1 .. x10.
        EXPECT_EQ(f.steps >= 10, s.walked) << f.steps;
    }
}

TEST_F(ListViewTest, AKeypadSearchMatchesTheDigitsOfTheEntrysKeys) {
    FakeList f{{"Depot", "Base 7", "Cab", "Bad"}};
    const u8 slot = open_fake(&f);
    Read r;
    r.slot = slot;
    r.origin = LIST_ORIGIN_FIRST;
    r.search = "227";
    r.search_mode = 0;
    read(r);
    run();
    EXPECT_EQ(texts(last_entries()), (std::vector<std::string>{"Base 7"}));
}

TEST(KeypadTable, DigitsByCodePage) {
    EXPECT_EQ(keypad_digit_of('B'), '2');
    EXPECT_EQ(keypad_digit_of(' '), '0');
    EXPECT_EQ(keypad_digit_of('s'), '7');
    EXPECT_EQ(keypad_digit_of('1'), '1');
    EXPECT_EQ(keypad_digit_of('.'), '1');
    str_cp_select(4);  // Cyrillic: four letters to a key
    EXPECT_EQ(keypad_digit_of(0xC0), '2');
    EXPECT_EQ(keypad_digit_of(0xFF), '9');
    str_cp_select(5);  // Central European
    EXPECT_EQ(keypad_digit_of(0xA3), '5');
    str_cp_select(0);  // Western: nothing of the upper half is on key 5
    for (u32 c = 0x80; c <= 0xFF; ++c)
        EXPECT_NE(keypad_digit_of(static_cast<u8>(c)), '5') << c;
    EXPECT_EQ(keypad_digit_of(0xE9), '3');
}

// ---------------------------------------------------------------------------------------------
// Counted lists.

TEST_F(ListViewTest, CountedListRowsStartAndEmptyList) {
    CountedList *l = counted_list_alloc();
    counted_list_init(
        l, 5, [](u16 row, u32 size, char *text) { std::snprintf(text, size, "row %u", row); }, 4);
    EXPECT_EQ(l->cursor, 4);
    EXPECT_EQ(counted_list_index(l), 3);
    char text[16];
    u8 length, type, first, last;
    u32 id;
    EXPECT_TRUE(counted_list_item_text(l, text, sizeof text, &length, &type, &first, &last, &id));
    EXPECT_STREQ(text, "row 3");
    counted_list_init(l, 5, nullptr, 9);
    EXPECT_EQ(l->cursor, 1);  // a start past the rows opens on row 1
    EXPECT_FALSE(counted_list_item_text(l, text, sizeof text, &length, &type, &first, &last, &id));
    COUNTED_LIST_EMPTY_OPS.destroy(l);
    CountedList *e = empty_list_create();
    EXPECT_TRUE(COUNTED_LIST_EMPTY_OPS.is_empty(e));
    EXPECT_FALSE(
        COUNTED_LIST_EMPTY_OPS.item_text(e, text, sizeof text, &length, &type, &first, &last, &id));
    COUNTED_LIST_EMPTY_OPS.destroy(e);
}

// A head may ask for a list's item while the configuration is closed (being programmed): the
// cursor's item reads as absent, with an event, and the radio goes on.
TEST_F(ListViewTest, ACursorOnAnItemReadsAsAbsentWhileTheConfigurationIsClosed) {
    ListCursor c{};
    c.cursor = 7;
    u16 ref = 1;
    u8 type = 1;
    in_pers([&] {
        ref = list_cursor_item_ref(&c);
        type = list_cursor_item_type(&c);
    });
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(type, 0u);
    EXPECT_TRUE(evlog_test_seen(LIST_CURSOR_EVLOG_NO_CONFIG));
}
