// tests/ui/screens/keyset_list_test.cpp: list kind 38 over the key store of a first start
// (keysets 01 and FF active, 02 and FE inactive): rows as two hex digits, opened on the active
// keyset, the active one current; selecting a keyset activates and saves it and sends 0x281A,
// then 0x1CBD with result 6; an empty store gives an empty list that selects nothing.
#include "ui/screens/keyset_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "keys/keystore.h"
#include "storage/nv_store.h"
#include "tests/runtime/task_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<std::vector<u8>> g_pers;

class KeysetListTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        g_pers.clear();
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the save stays in RAM
        keystore_reset_for_tests();
        keystore_init();
    }
    void TearDown() override {
        keystore_reset_for_tests();
        nv_test_unload();
        TaskTest::TearDown();
    }
    static std::string row(void *l) {
        char text[8];
        u8 length = 0, type = 9, is_first = 9, is_last = 9;
        u32 id = 9;
        if (!keyset_list_item_text(l, text, sizeof text, &length, &type, &is_first, &is_last, &id)) {
            return "-";
        }
        return std::string(text, length) + (is_first ? "<" : "") + (is_last ? ">" : "");
    }
};

TEST_F(KeysetListTest, RowsAreHexIdsTheActiveOneIsCurrentAndTheListOpensOnIt) {
    KeysetListObject *l = keyset_list_create();
    const ListProvider &ops = KEYSET_LIST_OPS;
    EXPECT_FALSE(ops.is_empty(l));
    EXPECT_EQ(l->count, 4u);
    EXPECT_EQ(ops.get_cursor(l), 0u) << "keyset 01 is active";
    std::vector<std::string> rows;
    std::vector<bool> current;
    ops.first(l);
    do {
        rows.push_back(row(l));
        current.push_back(ops.is_current(l));
    } while (ops.next(l));
    EXPECT_EQ(rows, (std::vector<std::string>{"01<", "02", "FF", "FE>"}));
    EXPECT_EQ(current, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(ops.next(l)) << "no step past the last";
    ops.first(l);
    EXPECT_FALSE(ops.prev(l));
    ops.destroy(l);
}

TEST_F(KeysetListTest, SelectingAKeysetActivatesAndSavesItThenSendsTheTwoNotices) {
    KeysetListObject *l = keyset_list_create();
    KEYSET_LIST_OPS.next(l);  // keyset 02
    EXPECT_EQ(keyset_list_select(l), 1u);
    run();
    EXPECT_EQ(keystore_get_keyset_state(0x02), KEYSET_STATE_ACTIVE);
    EXPECT_EQ(keystore_get_keyset_state(0x01), KEYSET_STATE_INACTIVE);
    EXPECT_FALSE(keystore_changed()) << "saved";
    ASSERT_EQ(g_pers.size(), 2u);
    u16 id;
    std::memcpy(&id, g_pers[0].data() + 2, 2);
    EXPECT_EQ(id, KEYSET_MSG_CHANGED);
    ASSERT_EQ(g_pers[0].size(), 12u);
    EXPECT_EQ(g_pers[0][8], 4u);
    EXPECT_EQ(g_pers[0][9], 2u);
    std::memcpy(&id, g_pers[1].data() + 2, 2);
    EXPECT_EQ(id, KEYSET_MSG_RESULT);
    ASSERT_EQ(g_pers[1].size(), 52u);
    EXPECT_EQ(g_pers[1][8], 4u);
    EXPECT_EQ(g_pers[1][9], 2u);
    EXPECT_EQ(std::vector<u8>(g_pers[1].begin() + 48, g_pers[1].end()),
              (std::vector<u8>{0, 0, 0, 6}));
    KEYSET_LIST_OPS.destroy(l);
}

TEST_F(KeysetListTest, AStoreWithoutKeysetsGivesAnEmptyListThatSelectsNothing) {
    keystore_reset_for_tests();  // no keyset table at all
    KeysetListObject *l = keyset_list_create();
    EXPECT_TRUE(KEYSET_LIST_OPS.is_empty(l));
    EXPECT_EQ(row(l), "-");
    EXPECT_FALSE(KEYSET_LIST_OPS.is_current(l));
    EXPECT_EQ(keyset_list_select(l), 0u);
    run();
    EXPECT_TRUE(g_pers.empty());
    KEYSET_LIST_OPS.destroy(l);
}

}  // namespace
