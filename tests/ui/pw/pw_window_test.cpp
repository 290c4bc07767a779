// tests/ui/pw/pw_window_test.cpp: the window tree: visible regions against a pixel oracle,
// mapping, unmapping, restacking, repainting, focus and the order of window events.
#include "ui/pw/pw_window.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels pixels_of(const PwRect &r) {
    Pixels p;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            p.insert({x, y});
        }
    }
    return p;
}

Pixels region_pixels(const PwRectNode *list) {
    Pixels p;
    for (; list != nullptr; list = list->next) {
        for (const auto &px : pixels_of(list->rect)) {
            EXPECT_TRUE(p.insert(px).second) << "overlapping rectangles in a region";
        }
    }
    return p;
}

struct Log {
    std::vector<std::string> events;            // "name:type"
    std::vector<std::pair<std::string, PwRect>> paints;  // window name, clip bounds
    std::vector<PwRect> updates;
    std::map<const PwWindow *, std::string> names;
    std::map<const PwWindow *, s32> answers;    // what a window's procedure returns
};
Log *g_log;

s32 record_event(PwEvent *ev) {
    g_log->events.push_back(g_log->names[ev->window] + ":" + std::to_string(ev->type));
    auto it = g_log->answers.find(ev->window);
    return it != g_log->answers.end() ? it->second : 0;
}

void record_paint(PwGC *gc) { g_log->paints.push_back({g_log->names[gc->window], gc->clip_bounds}); }

void record_update(PwDisplay *, const PwRect *area) { g_log->updates.push_back(*area); }

s32 open_ok(PwDisplay *) { return 1; }

const PwDisplayDriver driver = {nullptr, record_update, nullptr, open_ok};

class PwWindowTest : public BaseLibTest {
  protected:
    static constexpr s16 W = 128, H = 60;
    PwDisplay display{};
    Log log;
    PwWindow win[8]{};

    void SetUp() override {
        BaseLibTest::SetUp();
        g_log = &log;
        pw_init();
        pw_display_init(W, H, &driver, &display);
        name(&display.root, "root");
    }

    void name(PwWindow *w, const std::string &n) { log.names[w] = n; }

    PwWindow *make(int i, PwWindow *parent, s16 x, s16 y, s16 w, s16 h) {
        pw_window_create(parent, x, y, w, h, &win[i]);
        win[i].event_proc = record_event;
        win[i].paint_proc = record_paint;
        name(&win[i], "w" + std::to_string(i));
        return &win[i];
    }
    void clear() {
        log.events.clear();
        log.paints.clear();
        log.updates.clear();
    }
    std::vector<std::string> painted() const {
        std::vector<std::string> out;
        for (const auto &p : log.paints) {
            out.push_back(p.first);
        }
        return out;
    }
};

TEST_F(PwWindowTest, MappingNeedsAMappedParent) {
    PwWindow *parent = make(0, &display.root, 10, 10, 50, 30);
    PwWindow *child = make(1, parent, 5, 5, 10, 10);
    pw_window_map(child);
    EXPECT_EQ(child->mapped, 0u);
    EXPECT_TRUE(log.events.empty());
    pw_window_map(parent);
    pw_window_map(child);
    EXPECT_EQ(child->x, 15);  // absolute position
    EXPECT_EQ(region_pixels(child->clip_list), pixels_of({15, 15, 10, 10}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"w0:5", "w1:5"}));
    EXPECT_EQ(painted(), (std::vector<std::string>{"w0", "w1"}));
}

TEST_F(PwWindowTest, FrontSiblingIsCutOutAndRaisingSwapsThat) {
    PwWindow *back = make(0, &display.root, 0, 0, 40, 30);
    PwWindow *front = make(1, &display.root, 20, 10, 40, 30);  // created later: in front
    pw_window_map(back);
    pw_window_map(front);
    const Pixels b = pixels_of({0, 0, 40, 30}), f = pixels_of({20, 10, 40, 30});
    Pixels b_minus_f;
    for (const auto &px : b) {
        if (!f.count(px)) {
            b_minus_f.insert(px);
        }
    }
    EXPECT_EQ(region_pixels(back->clip_list), b_minus_f);
    EXPECT_EQ(region_pixels(front->clip_list), f);
    clear();
    pw_window_raise(back);
    EXPECT_EQ(display.root.first_child, back);
    EXPECT_EQ(region_pixels(back->clip_list), b);
    Pixels f_minus_b;
    for (const auto &px : f) {
        if (!b.count(px)) {
            f_minus_b.insert(px);
        }
    }
    EXPECT_EQ(region_pixels(front->clip_list), f_minus_b);
    ASSERT_EQ(log.updates.size(), 1u);
    // Children are not cut out of their parent.
    EXPECT_EQ(region_pixels(display.root.clip_list), pixels_of({0, 0, W, H}));
}

TEST_F(PwWindowTest, ChildOutsideItsParentIsNeverPainted) {
    PwWindow *parent = make(0, &display.root, 0, 0, 20, 20);
    PwWindow *child = make(1, parent, 30, 0, 10, 10);
    pw_window_map(parent);
    pw_window_map(child);
    EXPECT_EQ(child->clip_count, 0);
    EXPECT_EQ(child->clip_list, nullptr);
    EXPECT_EQ(child->clip_bounds.width, 0);
    pw_window_redraw(parent);
    for (const auto &p : log.paints) {
        EXPECT_NE(p.first, "w1");
    }
}

TEST_F(PwWindowTest, UnmapClearsTheSubtreeAndRepaintsOnlyWhatWasCovered) {
    PwWindow *under = make(0, &display.root, 0, 0, 60, 40);
    PwWindow *top = make(1, &display.root, 10, 10, 20, 20);
    PwWindow *inner = make(2, top, 2, 2, 5, 5);
    pw_window_map(under);
    pw_window_map(top);
    pw_window_map(inner);
    const u16 free_mapped = pw_region_pool_free();
    clear();
    Pw_WindowUnmap(top);
    EXPECT_EQ(top->mapped, 0u);
    EXPECT_EQ(inner->mapped, 0u);
    EXPECT_EQ(inner->clip_list, nullptr);
    EXPECT_EQ(region_pixels(under->clip_list), pixels_of({0, 0, 60, 40}));
    // The root repaints inside top's old rectangle; the sibling behind within the old bounds.
    ASSERT_FALSE(log.paints.empty());
    for (const auto &p : log.paints) {
        EXPECT_TRUE(p.first == "root" || p.first == "w0") << p.first;
        EXPECT_TRUE(pixels_of(p.second) == pixels_of({10, 10, 20, 20})) << p.first;
    }
    ASSERT_EQ(log.updates.size(), 1u);
    EXPECT_EQ(pixels_of(log.updates[0]), pixels_of({10, 10, 20, 20}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"w1:6"}));
    // Mapping again shows the window alone; its child stays unmapped.
    pw_window_map(top);
    EXPECT_EQ(inner->mapped, 0u);
    pw_window_map(inner);
    EXPECT_EQ(pw_region_pool_free(), free_mapped);  // no node lost on the way
}

TEST_F(PwWindowTest, FocusMovesWithEvents) {
    PwWindow *a = make(0, &display.root, 0, 0, 10, 10);
    PwWindow *b = make(1, &display.root, 20, 0, 10, 10);
    pw_window_map(a);
    pw_window_map(b);
    clear();
    EXPECT_EQ(pw_window_set_focus(a), 0);  // not focusable
    a->focusable = b->focusable = 1;
    EXPECT_EQ(pw_window_set_focus(a), 1);
    EXPECT_EQ(pw_window_set_focus(a), 1);  // again: out, then in
    EXPECT_EQ(pw_window_set_focus(b), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"w0:3", "w0:4", "w0:3", "w0:4", "w1:3"}));
    EXPECT_EQ(pw_window_release_focus(a), 0);
    EXPECT_EQ(pw_window_release_focus(b), 1);
    EXPECT_EQ(display.focus, nullptr);
}

// A descendant that holds the focus gives it up when an ancestor is unmapped or destroyed: the
// next key must not reach a window whose record the screens have freed.
TEST_F(PwWindowTest, UnmappingAnAncestorReleasesTheFocus) {
    PwWindow *screen = make(0, &display.root, 0, 0, 60, 40);
    PwWindow *field = make(1, screen, 5, 5, 20, 10);
    pw_window_map(screen);
    pw_window_map(field);
    field->focusable = 1;
    ASSERT_EQ(pw_window_set_focus(field), 1);
    clear();
    Pw_WindowUnmap(screen);
    EXPECT_EQ(display.focus, nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"w1:4", "w0:6"}));
    EXPECT_EQ(pw_deliver_key(&display, 7), 0);

    pw_window_map(screen);
    pw_window_map(field);
    ASSERT_EQ(pw_window_set_focus(field), 1);
    pw_window_destroy(screen);
    EXPECT_EQ(display.focus, nullptr);
}

TEST_F(PwWindowTest, KeysBubbleUntilAProcedureTakesThem) {
    PwWindow *screen = make(0, &display.root, 0, 0, 60, 40);
    PwWindow *field = make(1, screen, 5, 5, 20, 10);
    pw_window_map(screen);
    pw_window_map(field);
    field->focusable = 1;
    pw_window_set_focus(field);
    clear();
    EXPECT_EQ(pw_deliver_key(&display, 0x30000005), 0);  // nobody takes it
    EXPECT_EQ(log.events, (std::vector<std::string>{"w1:0", "w0:0"}));
    clear();
    log.answers[screen] = 1;
    EXPECT_EQ(pw_deliver_key_release(&display, 5), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"w1:1", "w0:1"}));
    clear();
    log.answers[field] = 1;
    EXPECT_EQ(pw_deliver_message(&display, nullptr), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"w1:9"}));  // stops at the field
    EXPECT_EQ(pw_window_send_user_event(field, 1, 2), 1);
}

TEST_F(PwWindowTest, DestroyOrderAndTheRootStays) {
    PwWindow *screen = make(0, &display.root, 0, 0, 60, 40);
    PwWindow *a = make(1, screen, 0, 0, 10, 10);
    make(2, a, 0, 0, 5, 5);
    make(3, screen, 20, 0, 10, 10);  // in front of a
    pw_window_map(screen);
    for (int i = 1; i <= 3; ++i) {
        pw_window_map(&win[i]);
    }
    screen->focusable = 1;
    pw_window_set_focus(screen);
    const u16 free_before = pw_region_pool_free();
    clear();
    pw_window_destroy(screen);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"w0:4", "w0:6", "w3:8", "w2:8", "w1:8", "w0:8"}));
    EXPECT_EQ(display.root.first_child, nullptr);
    EXPECT_EQ(display.root.child_count, 0);
    EXPECT_GT(pw_region_pool_free(), free_before);

    make(4, &display.root, 0, 0, 5, 5);
    pw_window_map(&win[4]);
    clear();
    pw_display_shutdown(&display);
    // The root's unmapping took its children's mapped flags: they only get unlinked.
    EXPECT_EQ(log.events, (std::vector<std::string>{"w4:8"}));
    EXPECT_EQ(display.root.display, &display);
    EXPECT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES);
}

TEST_F(PwWindowTest, DisplayUpdateJoinsOverlappingAreas) {
    const PwRect a{0, 0, 10, 10}, b{5, 5, 10, 10}, c{50, 50, 3, 3};
    pw_display_update(&display, &a, &b);
    ASSERT_EQ(log.updates.size(), 1u);
    EXPECT_EQ(pixels_of(log.updates[0]), pixels_of({0, 0, 15, 15}));
    clear();
    pw_display_update(&display, &a, &c);
    ASSERT_EQ(log.updates.size(), 2u);
    EXPECT_EQ(log.updates[0].x, 0);
    EXPECT_EQ(log.updates[1].x, 50);
    clear();
    pw_display_update(&display, nullptr, &c);
    EXPECT_TRUE(log.updates.empty());
}

TEST_F(PwWindowTest, AreaContextsOwnTheirClipAndGiveItBack) {
    PwWindow *w = make(0, &display.root, 10, 10, 30, 30);
    make(1, &display.root, 20, 20, 5, 5);  // in front: cuts a hole
    pw_window_map(w);
    pw_window_map(&win[1]);
    const u16 before = pw_region_pool_free();
    PwGC gc;
    const PwRect area{0, 0, 22, 22};
    ASSERT_EQ(pw_create_gc(w, &area, &gc), 1);
    EXPECT_NE(gc.clip_list, w->clip_list);
    EXPECT_EQ(gc.origin_x, 10);
    EXPECT_EQ(gc.pen, &pw_default_pen);
    Pixels want = pixels_of({10, 10, 12, 12});
    for (const auto &px : pixels_of({20, 20, 5, 5})) want.erase(px);
    EXPECT_EQ(region_pixels(gc.clip_list), want);
    pw_release_gc(&gc);
    EXPECT_EQ(pw_region_pool_free(), before);
    ASSERT_EQ(pw_create_gc(w, nullptr, &gc), 1);
    EXPECT_EQ(gc.clip_list, w->clip_list);
    pw_release_gc(&gc);
    EXPECT_EQ(pw_region_pool_free(), before);
}

// A paint procedure that maps a window in front of the one it paints changes that window's region
// while its context is in use: the context must not give the old region back a second time.
PwWindow *g_to_map;
void paint_and_map(PwGC *gc) {
    record_paint(gc);
    if (g_to_map != nullptr) {
        PwWindow *w = g_to_map;
        g_to_map = nullptr;
        pw_window_map(w);
    }
}

TEST_F(PwWindowTest, PaintProcedureThatMapsKeepsThePoolWhole) {
    PwWindow *a = make(0, &display.root, 0, 0, 60, 40);
    PwWindow *b = make(1, &display.root, 10, 10, 20, 20);  // in front of a
    a->paint_proc = paint_and_map;
    g_to_map = b;
    pw_window_map(a);
    ASSERT_EQ(b->mapped, 1u);
    const s32 in_use = display.root.clip_count + a->clip_count + b->clip_count;
    EXPECT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES - static_cast<u32>(in_use));
    pw_window_destroy(a);
    pw_window_destroy(b);
    EXPECT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES - 1);  // the root's one node
}

// With the pool nearly spent, a window whose region cannot be cut is left as if covered, and the
// failure is recorded.
TEST_F(PwWindowTest, PoolExhaustionLeavesTheWindowInvisible) {
    PwWindow *back = make(0, &display.root, 0, 0, 100, 50);
    PwWindow *hole = make(1, &display.root, 40, 20, 10, 10);
    pw_window_map(hole);
    std::vector<PwRectNode *> hog;
    while (pw_region_pool_free() > 2) {
        hog.push_back(pw_rect_node_take());
    }
    evlog_test_clear();
    pw_window_map(back);
    EXPECT_EQ(back->clip_count, 0);
    EXPECT_EQ(back->clip_list, nullptr);
    EXPECT_TRUE(evlog_test_seen(PW_EVLOG_REPORT_ERROR));
    for (PwRectNode *n : hog) {
        pw_rect_node_return(n);
    }
}

}  // namespace
