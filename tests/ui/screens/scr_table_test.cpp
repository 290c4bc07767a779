// tests/ui/screens/scr_table_test.cpp: the screen table with database 2 closed: the classes, flag
// bytes and setting choice lists of a sample of screens, the home entry's defaults, the parameter
// block filled from an entry, screen ids and function codes out of range answered as absent with
// their events instead of a trap, and the open hooks that were set.
#include <gtest/gtest.h>

#include <cstring>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "ui/screens/scr_table.h"

namespace {

class ScrTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        db_init(true);
        evlog_test_clear();
        scr_table_build(0);
    }
    void TearDown() override { kernel_shutdown(); }

    static u32 arg_word(const u8 *args, u32 index) {
        u32 w = 0;
        std::memcpy(&w, args + index * 4, 4);
        return w;
    }
};

TEST_F(ScrTableTest, ClassesFlagsAndChoiceListsFollowTheFixedTable) {
    const struct {
        u32 screen;
        u32 kind;
        u8 flag;
    } cases[] = {
        {1, 1, 0},   {267, 1, 0},  {303, 2, 0},  {16, 3, 0},   {425, 3, 0},  {2, 4, 0},
        {401, 4, 0}, {85, 6, 0},   {210, 6, 0},  {74, 7, 1},   {276, 7, 1},  {423, 7, 0},
        {138, 9, 0}, {139, 10, 0}, {140, 11, 0}, {287, 12, 0}, {21, 0, 0},   {426, 0, 0},
        {443, 0, 0}, {4, 0, 0},
    };
    for (const auto &c : cases) {
        const ScreenTableEntry *e = scr_table_entry(c.screen);
        ASSERT_NE(e, nullptr) << c.screen;
        EXPECT_EQ(e->kind, c.kind) << c.screen;
        EXPECT_EQ(e->flag, c.flag) << c.screen;
    }
    EXPECT_EQ(scr_table_flag2_clear(4), 0u);
    EXPECT_EQ(scr_table_flag2_clear(134), 0u);
    EXPECT_EQ(scr_table_flag2_clear(5), 1u);
    EXPECT_EQ(scr_table_flag2_clear(10'000), 1u);

    // Choice lists: setting id, item count, then (value, text id) per item.
    const struct {
        u32 screen;
        u32 setting;
        std::initializer_list<u32> values;
    } lists[] = {
        {16, 39, {1, 2}},
        {27, 11, {21, 20}},
        {35, 6, {1, 4, 6}},
        {318, 51, {106, 107, 108}},
        {407, 58, {81, 83, 79, 80, 82}},
    };
    for (const auto &l : lists) {
        const u8 *a = scr_table_entry(l.screen)->args;
        EXPECT_EQ(arg_word(a, 0), l.setting) << l.screen;
        ASSERT_EQ(arg_word(a, 1), l.values.size()) << l.screen;
        u32 i = 0;
        for (u32 v : l.values) {
            EXPECT_EQ(arg_word(a, 2 + 2 * i), v) << l.screen << " item " << i;
            EXPECT_EQ(arg_word(a, 3 + 2 * i), 0u) << l.screen << " item " << i;
            ++i;
        }
    }
    scr_table_set_choice_310(77);
    EXPECT_EQ(arg_word(scr_table_entry(310)->args, 1), 1u);
    EXPECT_EQ(arg_word(scr_table_entry(310)->args, 2), 77u);
    EXPECT_EQ(evlog_test_count(), 0u);
}

TEST_F(ScrTableTest, TheHomeEntryAndTheSoftkeyTargetKeepTheirDefaultsWithTheDatabaseClosed) {
    const u8 *home = scr_table_entry(1)->args;
    EXPECT_EQ(arg_word(home, 1), 1u);  // softkey target
    EXPECT_EQ(arg_word(home, 2), 1u);  // first target
    EXPECT_EQ(arg_word(home, 3), 0u);  // second target: no default selection
    EXPECT_EQ(arg_word(home, 4), 5u);  // home key setting
    EXPECT_EQ(scr_table_default_selection(), 0u);

    ScreenParams params{};
    std::memset(params.args, 0xAA, sizeof params.args);
    scr_set_home_softkey(&params);
    EXPECT_EQ(arg_word(params.args, 1), 1u);
}

TEST_F(ScrTableTest, TheParameterBlockCopiesTheEntryAndIdsOutOfRangeAreRecordedNotTrapped) {
    ScreenParams params{};
    scr_params_from_table(&params, 74);
    EXPECT_EQ(params.screen_id, 74u);
    EXPECT_EQ(params.screen_kind, 7u);
    EXPECT_EQ(params.table_byte, 1u);

    const struct {
        u32 screen;
        std::initializer_list<s32> lines;
        bool filled;
    } cases[] = {
        {0, {SCR_TABLE_EVLOG_SCREEN_0}, true},
        {430, {SCR_TABLE_EVLOG_SCREEN_HIGH, SCR_TABLE_EVLOG_SCREEN_0}, true},
        {444, {SCR_TABLE_EVLOG_SCREEN_HIGH, SCR_TABLE_EVLOG_SCREEN_0,
               SCR_TABLE_EVLOG_BAD_SCREEN}, false},
    };
    for (const auto &c : cases) {
        evlog_test_clear();
        ScreenParams p{};
        p.screen_id = 9999;
        scr_params_from_table(&p, c.screen);
        ASSERT_EQ(evlog_test_count(), c.lines.size()) << c.screen;
        u32 i = 0;
        for (s32 line : c.lines) {
            // evlog_test_last(0) is the newest record.
            EXPECT_EQ(evlog_test_last(c.lines.size() - 1 - i)->line, line) << c.screen;
            ++i;
        }
        EXPECT_EQ(p.screen_id, c.filled ? c.screen : 9999u) << c.screen;
    }
    evlog_test_clear();
    EXPECT_EQ(scr_table_entry(444), nullptr);
    EXPECT_EQ(evlog_test_last(0)->line, SCR_TABLE_EVLOG_BAD_SCREEN);
    EXPECT_EQ(evlog_test_last(0)->aux1, 444u);
    EXPECT_EQ(scr_table_kind(600), 0u);
}

TEST_F(ScrTableTest, TheFunctionTableNamesNoScreenForCodeZeroOrBeyondItsEnd) {
    const struct {
        u32 code;
        u32 screen;
    } cases[] = {{0, 0}, {1, 1}, {317, 317}, {318, 426}, {335, 443}, {336, 0}, {0xFFFF, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(scr_menu_function_screen(c.code), c.screen) << c.code;
    }
    EXPECT_EQ(scr_is_menu_screen(425), 0u);
    EXPECT_EQ(scr_is_menu_screen(426), 1u);
    EXPECT_EQ(scr_is_menu_screen(443), 1u);
    EXPECT_EQ(scr_is_menu_screen(444), 0u);
}

TEST_F(ScrTableTest, OnlyTheOpenHooksThatWereSetAnswerAndAnIdBeyondTheTableIsDropped) {
    static PwWindow *const kWindow = reinterpret_cast<PwWindow *>(0x1234);
    static u32 seen_argument = 0;
    const ScrOpenHook hook = [](PwWindow *, u32, u32 argument, u32) -> PwWindow * {
        seen_argument = argument;
        return kWindow;
    };
    const ScrHookPair pairs[] = {{40, hook}, {1000, hook}};
    scr_table_set_hooks(pairs, 2);

    PwWindow *result = reinterpret_cast<PwWindow *>(1);
    EXPECT_EQ(scr_table_call_open_hook(nullptr, 40, 7, 0, &result), 1u);
    EXPECT_EQ(result, kWindow);
    EXPECT_EQ(seen_argument, 7u);
    EXPECT_EQ(scr_table_call_open_hook(nullptr, 41, 7, 0, &result), 0u);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(evlog_test_count(), 0u);
}

}  // namespace
