// tests/radio_hw/sigseq_tables_test.cpp: the signalling sequences' buffers, loaders and list of
// loaded sequences, with database 1 played by a table of fields (wrapped readers): fills and
// clears byte for byte, the loaders' closing symbol, the configured count above 12, the kind's
// index field and its zero index, and the latest entry of the list right-aligned.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/sigseq.h"
#include "storage/config_db.h"
#include "tests/support/evlog_seen.h"

namespace {

bool g_open = true;
std::map<std::pair<u32, u16>, std::vector<u32>> g_fields;  // (field, instance) -> elements

const std::vector<u32> *field_of(u32 id, u32 instance) {
    const auto it = g_fields.find({id, static_cast<u16>(instance)});
    return it != g_fields.end() ? &it->second : nullptr;
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32 n) { return n == 1 && g_open; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(DbHandle *, u32 id, u32 instance) {
    return field_of(id, instance) != nullptr;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *, u32 id, u16 instance) {
    const auto *f = field_of(id, instance);
    return f != nullptr ? static_cast<u8>(f->size()) : 0;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32 id, u16 instance, u16 element,
                                                u8, bool, bool) {
    const auto *f = field_of(id, instance);
    return f != nullptr && element < f->size() ? (*f)[element] : 0;
}
}  // extern "C"

namespace {

using Words = std::vector<u32>;

Words until_end(const u32 *out) {
    Words w;
    for (u32 i = 0; i <= SIGSEQ_LOADED_WORDS; ++i) {
        w.push_back(out[i]);
        if (out[i] == SIGSEQ_END) {
            break;
        }
    }
    return w;
}

std::vector<u8> bytes(const SigseqBuffer *b) { return {b->bytes, b->bytes + b->size}; }

class SigseqTables : public ::testing::Test {
  protected:
    void SetUp() override {
        g_open = true;
        g_fields.clear();
        kernel_init(KConfig{});
        mem_heap_init();
        sigseq_alloc();
    }
    void TearDown() override {
        sigseq_free();
        kernel_shutdown();
    }
};

TEST_F(SigseqTables, FillsAndClearsWriteTheirSymbolsAndTheClosingZero) {
    sigseq_fill_first(4);
    std::vector<u8> want(SIGSEQ_FIRST_BYTES, 0);
    std::fill_n(want.begin(), 6, 1);
    EXPECT_EQ(bytes(sigseq_first()), want);
    EXPECT_EQ(sigseq_first()->length, 4u);

    sigseq_fill_second(4);
    std::fill_n(want.begin(), 7, 1);
    EXPECT_EQ(bytes(sigseq_second()), want);

    // The largest fills end on the buffer's last byte; a longer one is cut there and recorded.
    evlog_test_clear();
    sigseq_fill_first(49);
    EXPECT_EQ(sigseq_first()->bytes[50], 1);
    EXPECT_EQ(sigseq_first()->bytes[51], 0);
    EXPECT_FALSE(evlog_test_seen(SIGSEQ_EVLOG_FILL_TOO_LONG));
    sigseq_fill_second(60);
    EXPECT_EQ(sigseq_second()->bytes[51], 0);
    EXPECT_EQ(sigseq_second()->length, 48u);
    EXPECT_TRUE(evlog_test_seen(SIGSEQ_EVLOG_FILL_TOO_LONG));

    SigseqBuffer *third = sigseq_third();
    EXPECT_EQ(third->size, SIGSEQ_THIRD_BYTES);
    third->length = 9;
    sigseq_clear(third);
    EXPECT_EQ(third->length, 0u);
    EXPECT_EQ(std::count(third->bytes, third->bytes + 51, 1), 51);
    EXPECT_EQ(third->bytes[51], 0);

    sigseq_reset();
    EXPECT_EQ(sigseq_first()->length + sigseq_second()->length, 0u);
}

TEST_F(SigseqTables, LoadersCloseWithTheEndSymbol) {
    g_fields = {
        {{0x13102, 3}, {1, 2, 3}},                                       // type 0
        {{0x13103, 3}, {4}},                                             // type 1: a count
        {{0x13106, 3}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},      // type 4: 14 symbols
        {{0x13109, 3}, {40}},                                            // type 7: count above 12
        {{0x14C03, 0}, {5}}, {{0x14C01, 0}, {0}}, {{0x11E02, 5}, {9, 8}},
    };
    u32 out[SIGSEQ_LOADED_WORDS + 1];
    struct Case {
        u32 type;
        Words want;
    } cases[] = {
        {0, {1, 2, 3, 21}},
        {1, {16, 16, 16, 16, 21}},
        {2, {21}},
        {4, Words(12, 7)},
        {7, Words(12, 16)},
    };
    cases[3].want.push_back(21);
    cases[4].want.push_back(21);
    evlog_test_clear();
    for (const Case &c : cases) {
        const u32 n = (c.type & 1) != 0 ? sigseq_count_of(3, out, c.type) : sigseq_load(3, out, c.type);
        EXPECT_EQ(until_end(out), c.want) << "type " << c.type;
        EXPECT_EQ(n, c.want.size() - 1) << "type " << c.type;
    }
    EXPECT_TRUE(evlog_test_seen(SIGSEQ_EVLOG_COUNT_TOO_BIG));

    SigseqSet set{};
    EXPECT_EQ(sigseq_load_set(3, &set), 3u + 4 + 12 + 12);
    EXPECT_EQ(set.present, 1u);
    EXPECT_EQ(until_end(set.seq[4]).size(), 13u);
    EXPECT_EQ(sigseq_load_set(4, &set), 0u);
    EXPECT_EQ(set.present, 0u);

    // Kind 8 reads its index from 0x14C03, kind 10 from 0x14C01 (a zero index: nothing).
    EXPECT_EQ(sigseq_load_by_kind(0, out, 8), 2u);
    EXPECT_EQ(until_end(out), (Words{9, 8, 21}));
    EXPECT_EQ(sigseq_load_by_kind(0, out, 10), 0u);
    EXPECT_EQ(until_end(out), (Words{21}));

    g_open = false;
    EXPECT_EQ(sigseq_load(3, out, 0), 0u);
    EXPECT_EQ(until_end(out), (Words{21}));
}

TEST_F(SigseqTables, TheLatestEntryWithValue1IsRightAligned) {
    g_fields = {
        {{0x13102, 0}, {1, 2, 1}},
        {{0x13102, 1}, {2, 2}},
        {{0x13102, 2}, {1, 1, 1, 1, 2, 2}},
    };
    u32 out[SIGSEQ_LOADED_WORDS + 1];
    EXPECT_EQ(sigseq_list_latest(out, sigseq_loaded_list(), 4), 0u);
    EXPECT_EQ(until_end(out), (Words{0, 0, 0, 0, 21}));

    ASSERT_EQ(sigseq_list_add(0x13102, 0, 1), 1u);
    ASSERT_EQ(sigseq_list_add(0x13102, 1, 2), 1u);  // value 2: passed over
    ASSERT_EQ(sigseq_list_add(0x13102, 9, 1), 1u);  // no symbols: passed over
    EXPECT_EQ(sigseq_list_latest(out, sigseq_loaded_list(), 5), 1u);
    EXPECT_EQ(until_end(out), (Words{0, 0, 1, 2, 1, 21}));

    ASSERT_EQ(sigseq_list_add(0x13102, 2, 1), 1u);
    EXPECT_EQ(sigseq_list_latest(out, sigseq_loaded_list(), 4), 1u);
    EXPECT_EQ(until_end(out), (Words{1, 1, 2, 2, 21})) << "a longer entry keeps its last symbols";
}

}  // namespace
