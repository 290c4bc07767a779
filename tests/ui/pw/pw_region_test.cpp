// tests/ui/pw/pw_region_test.cpp: rectangle arithmetic and regions checked against a pixel-set
// oracle, and the node pool's bounds.
#include "ui/pw/pw_region.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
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

// Adds a rectangle's pixels; false when one was already there (the rectangles overlap).
bool add_disjoint(Pixels &into, const PwRect &r) {
    for (const auto &px : pixels_of(r)) {
        if (!into.insert(px).second) {
            return false;
        }
    }
    return true;
}

Pixels minus(const Pixels &a, const Pixels &b) {
    Pixels out;
    for (const auto &px : a) {
        if (!b.count(px)) {
            out.insert(px);
        }
    }
    return out;
}

bool operator==(const PwRect &a, const PwRect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::vector<PwRect> rects_of(const PwRegion &r) {
    std::vector<PwRect> out;
    for (const PwRectNode *n = r.list; n != nullptr; n = n->next) {
        out.push_back(n->rect);
    }
    return out;
}

class PwRegionTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        pw_region_pool_init();
    }
};

TEST_F(PwRegionTest, SubtractCases) {
    const PwRect r{10, 10, 20, 20};
    struct Case {
        const char *what;
        PwRect e;
        s32 result;
        std::vector<PwRect> pieces;  // r first, then out1..out3
    } cases[] = {
        {"covers", {0, 0, 40, 40}, -1, {{0, 0, 0, 0}}},
        {"exactly r", r, -1, {{0, 0, 0, 0}}},
        {"strictly inside", {15, 14, 5, 6}, 3,
         {{10, 10, 20, 4}, {10, 14, 5, 6}, {20, 14, 10, 6}, {10, 20, 20, 10}}},
        {"touches the right edge", {30, 10, 5, 20}, 0, {r}},
        {"touches the bottom edge", {10, 30, 20, 5}, 0, {r}},
        {"left part, full height", {5, 5, 10, 40}, 0, {{15, 10, 15, 20}}},
        {"top part, full width", {0, 0, 40, 15}, 0, {{10, 15, 20, 15}}},
        {"top-left corner", {5, 5, 10, 10}, 1, {{15, 10, 15, 5}, {10, 15, 20, 15}}},
        {"middle band across", {0, 15, 40, 5}, 1, {{10, 10, 20, 5}, {10, 20, 20, 10}}},
    };
    for (const Case &c : cases) {
        PwRect got = r;
        PwRect out[3] = {};
        EXPECT_EQ(pw_rect_subtract(&c.e, &got, &out[0], &out[1], &out[2]), c.result) << c.what;
        EXPECT_TRUE(got == c.pieces[0]) << c.what;
        for (size_t i = 1; i < c.pieces.size(); ++i) {
            EXPECT_TRUE(out[i - 1] == c.pieces[i]) << c.what << " piece " << i;
        }
    }
}

// Whatever the two rectangles, the pieces are disjoint, miss e, and with e cover r exactly.
TEST_F(PwRegionTest, SubtractPiecesPartitionTheRest) {
    std::mt19937 rng(7);
    auto rnd = [&](int lo, int hi) { return static_cast<s16>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1))); };
    for (int i = 0; i < 2000; ++i) {
        const PwRect r{rnd(0, 12), rnd(0, 12), rnd(1, 10), rnd(1, 10)};
        const PwRect e{rnd(-2, 14), rnd(-2, 14), rnd(1, 10), rnd(1, 10)};
        PwRect got = r;
        PwRect out[3] = {};
        const s32 n = pw_rect_subtract(&e, &got, &out[0], &out[1], &out[2]);
        Pixels left;
        if (n >= 0) {
            ASSERT_TRUE(add_disjoint(left, got));
            for (s32 k = 0; k < n; ++k) {
                ASSERT_TRUE(add_disjoint(left, out[k]));
            }
        }
        ASSERT_EQ(left, minus(pixels_of(r), pixels_of(e))) << i;
    }
}

TEST_F(PwRegionTest, IntersectAndUnion) {
    PwRect a{0, 0, 10, 10};
    const PwRect far{20, 0, 5, 5};
    EXPECT_EQ(pw_rect_intersect(&a, &far), 0);
    EXPECT_LE(a.width, 0);  // written even when empty
    a = {0, 0, 10, 10};
    const PwRect part{5, -5, 10, 10};
    EXPECT_EQ(pw_rect_intersect(&a, &part), 1);
    EXPECT_TRUE(a == (PwRect{5, 0, 5, 5}));

    PwRect u{1, 2, 3, 4};
    const PwRect empty{50, 50, 0, 7};
    pw_rect_union(&u, &empty);
    EXPECT_TRUE(u == (PwRect{1, 2, 3, 4}));
    PwRect e2{9, 9, -1, 3};
    pw_rect_union(&e2, &u);
    EXPECT_TRUE(e2 == u);
    const PwRect other{10, 0, 2, 2};
    pw_rect_union(&u, &other);
    EXPECT_TRUE(u == (PwRect{1, 0, 11, 6}));
}

TEST_F(PwRegionTest, Outcodes) {
    const PwRect r{10, 20, 5, 5};
    EXPECT_EQ(pw_rect_outcode(&r, 10, 20), 0u);  // top-left edge inside
    EXPECT_EQ(pw_rect_outcode(&r, 15, 22), PW_OUT_RIGHT);
    EXPECT_EQ(pw_rect_outcode(&r, 9, 25), PW_OUT_LEFT | PW_OUT_BELOW);
    EXPECT_EQ(pw_rect_outcode(&r, 14, 19), PW_OUT_ABOVE);
}

TEST_F(PwRegionTest, PoolHoldsExactly128Nodes) {
    std::vector<PwRectNode *> taken;
    for (u32 i = 0; i < PW_REGION_POOL_NODES; ++i) {
        PwRectNode *n = pw_rect_node_take();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->next, nullptr);
        taken.push_back(n);
    }
    EXPECT_EQ(pw_rect_node_take(), nullptr);
    EXPECT_EQ(pw_region_pool_high_water(), PW_REGION_POOL_NODES);
    pw_rect_node_return(taken.back());
    EXPECT_NE(pw_rect_node_take(), nullptr);
}

TEST_F(PwRegionTest, CopyComesOutReversed) {
    const PwRect rs[3] = {{0, 0, 1, 1}, {2, 0, 1, 1}, {4, 0, 1, 1}};
    s32 n = 3;
    PwRegion src{pw_region_prepend_rects(rs, &n, nullptr), 3};
    ASSERT_EQ(n, 3);
    EXPECT_EQ(rects_of(src)[0].x, 0);  // prepended in array order
    s32 k = 3;
    PwRegion copy{pw_region_copy(&src, &k, nullptr), 3};
    ASSERT_EQ(k, 3);
    const auto c = rects_of(copy);
    EXPECT_EQ(c[0].x, 4);
    EXPECT_EQ(c[1].x, 2);
    EXPECT_EQ(c[2].x, 0);
    pw_region_return(copy.list);
    pw_region_return(src.list);
    EXPECT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES);
}

TEST_F(PwRegionTest, ExcludeMatchesSetDifference) {
    std::mt19937 rng(11);
    auto rnd = [&](int lo, int hi) { return static_cast<s16>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1))); };
    for (int round = 0; round < 300; ++round) {
        PwRect start{0, 0, 30, 20};
        s32 one = 1;
        PwRegion region{pw_region_prepend_rects(&start, &one, nullptr), 1};
        Pixels want = pixels_of(start);
        for (int cut = 0; cut < 5; ++cut) {
            const PwRect e{rnd(-3, 28), rnd(-3, 18), rnd(1, 12), rnd(1, 12)};
            ASSERT_EQ(IPw_RectExcludeFromRegionList(&e, &region), 1);
            want = minus(want, pixels_of(e));
        }
        Pixels got;
        for (const PwRect &r : rects_of(region)) {
            ASSERT_TRUE(add_disjoint(got, r));
        }
        ASSERT_EQ(got, want);
        ASSERT_EQ(static_cast<size_t>(region.count), rects_of(region).size());
        if (region.list != nullptr) {
            pw_region_return(region.list);
        }
        ASSERT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES);
    }
}

TEST_F(PwRegionTest, ExcludeEverythingEmptiesTheRegion) {
    const PwRect rs[3] = {{0, 0, 4, 4}, {4, 0, 4, 4}, {0, 4, 8, 4}};
    s32 n = 3;
    PwRegion region{pw_region_prepend_rects(rs, &n, nullptr), 3};
    const PwRect all{-1, -1, 10, 10};
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&all, &region), 1);
    EXPECT_EQ(region.list, nullptr);
    EXPECT_EQ(region.count, 0);
    EXPECT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES);
}

TEST_F(PwRegionTest, ExcludeStopsWhenThePoolRunsOut) {
    std::vector<PwRectNode *> hog;
    while (pw_region_pool_free() > 2) {
        hog.push_back(pw_rect_node_take());
    }
    PwRect start{0, 0, 30, 30};
    s32 one = 1;
    PwRegion region{pw_region_prepend_rects(&start, &one, nullptr), 1};
    const PwRect hole{10, 10, 5, 5};  // four pieces: three extra, two nodes left
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&hole, &region), 0);
    EXPECT_EQ(region.count, 2);
    EXPECT_EQ(pw_region_pool_free(), 0);
}

TEST_F(PwRegionTest, NullArgumentsAreRecorded) {
    PwRect r{0, 0, 1, 1};
    s32 n = 1;
    struct Case {
        s32 line;
        std::function<void()> call;
    } cases[] = {
        {PW_REGION_EVLOG_OUTCODE_NULL, [] { pw_rect_outcode(nullptr, 0, 0); }},
        {PW_REGION_EVLOG_INTERSECT_NULL, [&] { pw_rect_intersect(&r, nullptr); }},
        {PW_REGION_EVLOG_UNION_NULL, [&] { pw_rect_union(nullptr, &r); }},
        {PW_REGION_EVLOG_SUBTRACT_NULL, [&] { pw_rect_subtract(&r, &r, nullptr, &r, &r); }},
        {PW_REGION_EVLOG_EXCLUDE_NULL, [&] { IPw_RectExcludeFromRegionList(&r, nullptr); }},
        {PW_REGION_EVLOG_PREPEND_NULL, [&] { pw_region_prepend_rects(nullptr, &n, nullptr); }},
        {PW_REGION_EVLOG_PREPEND_NEGATIVE, [&] { n = -1; pw_region_prepend_rects(&r, &n, nullptr); }},
        {PW_REGION_EVLOG_COPY_COUNT, [&] { PwRegion s{nullptr, 0}; n = 1; pw_region_copy(&s, &n, nullptr); }},
        {PW_REGION_EVLOG_RETURN_NULL, [] { pw_rect_node_return(nullptr); }},
        {PW_REGION_EVLOG_REGION_RETURN_NULL, [] { pw_region_return(nullptr); }},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        c.call();
        EXPECT_TRUE(evlog_test_seen(c.line)) << c.line;
    }
    EXPECT_EQ(pw_region_pool_free(), PW_REGION_POOL_NODES);
}

}  // namespace
