// tests/BaseLibrary/ptrvector_test.cpp: the pointer vector on the checked heap. Every test ends
// with the heap where it began: the vector frees what it owns and nothing else.
#include "BaseLibrary/ptrvector.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/BaseLibrary/baselib_fixture.h"

namespace {

class PtrVectorTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        start_blocks_ = live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(live_blocks(), start_blocks_) << "the heap in use ends where it began";
        BaseLibTest::TearDown();
    }
    static std::vector<void *> items(const PtrVector *v) {
        std::vector<void *> out;
        for (u32 i = 0; i < vec_count(v); ++i) {
            out.push_back(vec_get(v, i));
        }
        return out;
    }

  private:
    u32 start_blocks_ = 0;
};

int g_item[8];
void *item(int i) { return &g_item[i]; }
int is_odd_item(void *p, void *) { return (static_cast<int *>(p) - g_item) % 2; }
int is_item(void *p, void *ctx) { return p == ctx; }

TEST_F(PtrVectorTest, DefaultCapacityAndGrowth) {
    PtrVector *v = vec_create_default();
    EXPECT_EQ(v->capacity, 10);
    void **array = v->items;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(vec_append(v, item(i % 8)), 1);
    }
    EXPECT_EQ(v->items, array);  // ten items without reallocating
    ASSERT_EQ(vec_append(v, item(10 % 8)), 1);
    EXPECT_EQ(v->capacity, 20);
    EXPECT_EQ(vec_count(v), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(vec_get(v, i), item(i % 8));
    }
    vec_reserve(v, 15);  // below the capacity: nothing changes
    EXPECT_EQ(v->capacity, 20);
    vec_reserve(v, 50);
    EXPECT_EQ(v->capacity, 50);
    EXPECT_EQ(vec_get(v, 10), item(2));
    vec_destroy(v);
}

TEST_F(PtrVectorTest, EmptyAndZeroCapacity) {
    PtrVector *v = vec_create(0);
    EXPECT_EQ(v->items, nullptr);
    EXPECT_EQ(vec_first(v), nullptr);
    EXPECT_EQ(vec_last(v), nullptr);
    EXPECT_EQ(vec_pop_front(v), nullptr);
    EXPECT_EQ(vec_get(v, 0), nullptr);
    EXPECT_EQ(vec_append(v, item(1)), 1);
    EXPECT_EQ(v->capacity, 10);
    EXPECT_EQ(vec_first(v), item(1));
    EXPECT_EQ(vec_last(v), item(1));
    vec_destroy(v);
}

TEST_F(PtrVectorTest, RemoveKeepsOrder) {
    PtrVector *v = vec_create(4);
    for (int i = 0; i < 4; ++i) {
        vec_append(v, item(i));
    }
    EXPECT_EQ(vec_remove_if(v, is_odd_item, nullptr, 0), 2);  // [a, b, c, d] less b and d
    EXPECT_EQ(items(v), (std::vector<void *>{item(0), item(2)}));
    vec_append(v, item(5));
    vec_append(v, item(2));
    EXPECT_EQ(vec_remove(v, item(2)), item(2));  // the first equal slot
    EXPECT_EQ(items(v), (std::vector<void *>{item(0), item(5), item(2)}));
    EXPECT_EQ(vec_remove(v, item(7)), nullptr);
    EXPECT_EQ(vec_pop_front(v), item(0));
    EXPECT_EQ(items(v), (std::vector<void *>{item(5), item(2)}));
    EXPECT_EQ(vec_find(v, is_item, item(2)), item(2));
    EXPECT_EQ(vec_find(v, is_item, item(3)), nullptr);
    vec_destroy(v);
}

// Items from the heap: the vector destroys them with mem_free by default, or with the destructor
// set, only where told to.
int g_destroyed;
void count_and_free(void *p) {
    ++g_destroyed;
    mem_free(p);
}
int always(void *, void *) { return 1; }

TEST_F(PtrVectorTest, DestroyOnlyWhereTold) {
    PtrVector *v = vec_create_default();
    for (int i = 0; i < 12; ++i) {
        vec_append(v, mem_alloc(16));
    }
    vec_clear(v, 1);  // mem_free each
    EXPECT_EQ(vec_count(v), 0);
    g_destroyed = 0;
    vec_set_destructor(v, count_and_free);
    for (int i = 0; i < 5; ++i) {
        vec_append(v, mem_alloc(8));
    }
    EXPECT_EQ(vec_remove_if(v, always, nullptr, 1), 5);
    EXPECT_EQ(g_destroyed, 5);
    void *kept = mem_alloc(4);
    vec_append(v, kept);
    vec_clear(v, 0);
    vec_destroy(v);  // the items stay theirs
    mem_free(kept);
    EXPECT_EQ(g_destroyed, 5);
}

int by_value(const void *a, const void *b) {
    const int x = **static_cast<int *const *>(a), y = **static_cast<int *const *>(b);
    return (x > y) - (x < y);
}
void sum(void *p, void *ctx) { *static_cast<int *>(ctx) += *static_cast<int *>(p); }

TEST_F(PtrVectorTest, SortAndForeach) {
    const int values[] = {5, 3, 9, 1, 7, 3};
    for (int i = 0; i < 6; ++i) {
        g_item[i] = values[i];
    }
    PtrVector *v = vec_create(2);
    for (int i = 0; i < 6; ++i) {
        vec_append(v, item(i));
    }
    vec_sort(v, by_value);
    std::vector<int> sorted;
    for (void *p : items(v)) {
        sorted.push_back(*static_cast<int *>(p));
    }
    EXPECT_EQ(sorted, (std::vector<int>{1, 3, 3, 5, 7, 9}));
    int total = 0;
    vec_foreach(v, sum, &total);
    EXPECT_EQ(total, 28);
    vec_destroy(v);
}

TEST_F(PtrVectorTest, NullVectorIsRecorded) {
    struct Case {
        void (*act)();
        s32 line;
    };
    const Case cases[] = {
        {[] { EXPECT_EQ(vec_append(nullptr, item(0)), 0); }, VEC_EVLOG_APPEND},
        {[] { EXPECT_EQ(vec_count(nullptr), 0); }, VEC_EVLOG_COUNT},
        {[] { EXPECT_EQ(vec_remove(nullptr, item(0)), nullptr); }, VEC_EVLOG_REMOVE},
        {[] { EXPECT_EQ(vec_find(nullptr, is_item, nullptr), nullptr); }, VEC_EVLOG_FIND},
        {[] { EXPECT_EQ(vec_remove_if(nullptr, always, nullptr, 1), 0); }, VEC_EVLOG_REMOVE_IF},
        {[] { vec_foreach(nullptr, sum, nullptr); }, VEC_EVLOG_FOREACH},
        {[] { vec_clear(nullptr, 1); }, VEC_EVLOG_CLEAR},
        {[] { vec_set_destructor(nullptr, mem_free); }, VEC_EVLOG_SET_DESTRUCTOR},
        {[] { vec_destroy(nullptr); }, VEC_EVLOG_DESTROY},
        {[] { EXPECT_EQ(vec_get(nullptr, 0), nullptr); }, 0},
        {[] { EXPECT_EQ(vec_pop_front(nullptr), nullptr); }, 0},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        c.act();
        ASSERT_EQ(evlog_test_count(), 1u);
        if (c.line != 0) {
            EXPECT_EQ(last_event_line(), c.line);
        }
    }
}

TEST_F(PtrVectorTest, FullVectorRefusesAnAppend) {
    PtrVector *v = vec_create(UINT16_MAX);
    for (u32 i = 0; i < UINT16_MAX; ++i) {
        ASSERT_EQ(vec_append(v, item(0)), 1);
    }
    EXPECT_EQ(vec_append(v, item(1)), 0);
    EXPECT_EQ(vec_count(v), UINT16_MAX);
    EXPECT_EQ(vec_last(v), item(0));
    vec_destroy(v);
}

}  // namespace
