// tests/ui/screens/dsvc_entry_list_test.cpp: the list providers of the two data-service entry
// stores over a store the test fills: the cursor shows the entries newest first, a refresh after
// entries were removed moves a cursor past the new last one onto it, the entry text and its id
// bits per list, the identity names of the store's lookups, and the empty store.
#include "ui/screens/dsvc_entry_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    u32 number;
    u8 flag1, flag2;
    u16 word;
};
std::vector<Entry> g_store;

u16 count() { return static_cast<u16>(g_store.size()); }
u32 read(u16 index, u32 size, char *name, u32 *number, u16 *key, u8 *flag1, u8 *flag2,
         u16 *word) {
    if (index >= g_store.size()) {
        return 0;
    }
    const Entry &e = g_store[index];
    std::memset(name, 0, size);
    std::strncpy(name, e.name.c_str(), size - 1);
    *number = e.number;
    *key = static_cast<u16>(index + 1);
    *flag1 = e.flag1;
    *flag2 = e.flag2;
    *word = e.word;
    return 1;
}
const DsvcStoreOps kStore = {count, read, nullptr};
// Names by key and number: the unit lookup names number 9 of key 3, the second lookup number 77
// of key 2 (a name longer than the 32 characters the text holds).
void identity_name(u16 key, u32 number, u8 second, char *out, u32 size) {
    const std::string name = second == 0 && key == 3 && number == 9   ? "Unit nine"
                             : second != 0 && key == 2 && number == 77 ? std::string(40, 'g')
                                                                       : "";
    std::snprintf(out, size, "%s", name.c_str());
}
const DsvcStoreOps kNamed = {count, read, identity_name};

struct Item {
    bool ok;
    std::string text;
    u32 id;
    u8 first, last;
};

class DsvcEntryListTest : public testing::Test {
  protected:
    void SetUp() override { dsvc_entry_list_set_stores(&kStore, &kStore); }
    void TearDown() override { dsvc_entry_list_set_stores(nullptr, nullptr); }

    DsvcEntryList open(u32 list_id) {
        DsvcEntryList l{};
        l.list_id = list_id;
        refresh(&l);
        return l;
    }
    bool refresh(DsvcEntryList *l) {
        TaskMessage m{};
        m.length = sizeof m;
        m.id = l->list_id == DSVC_LIST_30 ? DSVC_LIST_30_REFRESH : DSVC_LIST_10_REFRESH;
        void *object = l;
        return DSVC_ENTRY_LIST_OPS.on_message(&m, &object);
    }
    Item item(DsvcEntryList *l, u32 size = 64) {
        std::vector<char> text(size, 'z');
        u8 length = 0, type = 0, first = 0, last = 0;
        u32 id = 0;
        Item it{};
        it.ok = DSVC_ENTRY_LIST_OPS.item_text(l, text.data(), size, &length, &type, &first, &last, &id);
        it.text = std::string(text.data(), length);
        it.id = id;
        it.first = first;
        it.last = last;
        return it;
    }
};

TEST_F(DsvcEntryListTest, NewestFirstAndARefreshAfterRemovalsKeepsTheCursorOnTheList) {
    g_store = {{"A", 1, 0, 0, 0}, {"B", 2, 0, 0, 0}, {"C", 3, 0, 0, 0}, {"D", 4, 0, 0, 0}};
    DsvcEntryList l = open(DSVC_LIST_30);
    EXPECT_FALSE(DSVC_ENTRY_LIST_OPS.is_empty(&l));
    EXPECT_EQ(item(&l).text, "D\n4");
    EXPECT_EQ(item(&l).first, 1);
    EXPECT_FALSE(DSVC_ENTRY_LIST_OPS.prev(&l)) << "at the first item";
    DSVC_ENTRY_LIST_OPS.last(&l);
    EXPECT_EQ(item(&l).text, "A\n1");
    EXPECT_EQ(item(&l).last, 1);
    EXPECT_FALSE(DSVC_ENTRY_LIST_OPS.next(&l)) << "at the last item";
    g_store.resize(2);
    EXPECT_FALSE(refresh(&l)) << "its own refresh changes the list";
    EXPECT_EQ(DSVC_ENTRY_LIST_OPS.get_cursor(&l), 1u);
    EXPECT_EQ(item(&l).text, "A\n1");
    TaskMessage other{};
    other.id = DSVC_LIST_10_REFRESH;
    void *object = &l;
    EXPECT_TRUE(DSVC_ENTRY_LIST_OPS.on_message(&other, &object)) << "the other list's refresh";
}

TEST_F(DsvcEntryListTest, TextsAndIdBitsOfEachList) {
    const std::string long_name(40, 'n');
    g_store = {{"", 0, 1, 1, 0x1234}, {long_name, 77, 0, 1, 0x0001}, {"Base", 9, 1, 0, 0xBEEF}};
    struct Case {
        u32 list;
        u32 cursor;
        u32 size;
        std::string text;
        u32 id;
    } const cases[] = {
        {DSVC_LIST_10, 0, 64, "Base\n9", 0x01BEEF},
        {DSVC_LIST_10, 1, 64, std::string(32, 'n') + "\n77", 0x100001},  // name cut at 32
        {DSVC_LIST_10, 2, 64, "0", 0x191234},  // no name: the number; 0x08 for number 0
        {DSVC_LIST_30, 0, 64, "Base\n9", 0x01BEEF},
        {DSVC_LIST_30, 1, 64, std::string(32, 'n') + "\n77", 0x040001},  // half of 64
        {DSVC_LIST_30, 1, 20, std::string(10, 'n') + "\n77", 0x040001},  // half of 20
        {DSVC_LIST_30, 2, 64, "0", 0x051234},
    };
    for (const Case &c : cases) {
        DsvcEntryList l = open(c.list);
        DSVC_ENTRY_LIST_OPS.set_cursor(&l, c.cursor);
        const Item it = item(&l, c.size);
        EXPECT_TRUE(it.ok);
        EXPECT_EQ(it.text, c.text) << c.list << " " << c.cursor;
        EXPECT_EQ(it.id, c.id) << std::hex << c.list << " " << c.cursor;
    }
}

TEST_F(DsvcEntryListTest, TheIdentityNameStandsForTheNumberWhenTheLookupHasOne) {
    dsvc_entry_list_set_stores(&kNamed, &kNamed);
    g_store = {{"", 5, 1, 0, 0}, {"Two", 77, 1, 0, 0}, {"Base", 9, 1, 0, 0}};
    struct Case {
        u32 list;
        u32 cursor;
        std::string text;
    } const cases[] = {
        {DSVC_LIST_30, 0, "Base\nUnit nine"},                // key 3: the unit lookup's name
        {DSVC_LIST_10, 0, "Base\n9"},                        // first flag: the second lookup, none
        {DSVC_LIST_10, 1, "Two\n" + std::string(32, 'g')},   // the second lookup's, cut to 32
        {DSVC_LIST_30, 1, "Two\n77"},                        // no unit name: the number
        {DSVC_LIST_30, 2, "5"},                               // no entry name: the second text only
    };
    for (const Case &c : cases) {
        DsvcEntryList l = open(c.list);
        DSVC_ENTRY_LIST_OPS.set_cursor(&l, c.cursor);
        EXPECT_EQ(item(&l).text, c.text) << c.list << " " << c.cursor;
    }
}

TEST_F(DsvcEntryListTest, AnEmptyStoreAndNoStores) {
    g_store.clear();
    DsvcEntryList l = open(DSVC_LIST_10);
    EXPECT_TRUE(DSVC_ENTRY_LIST_OPS.is_empty(&l));
    const Item it = item(&l);
    EXPECT_FALSE(it.ok);
    EXPECT_EQ(it.text, "");
    EXPECT_EQ(it.id, 0u);
    dsvc_entry_list_set_stores(nullptr, nullptr);
    g_store = {{"A", 1, 0, 0, 0}};
    DsvcEntryList none = open(DSVC_LIST_30);
    EXPECT_TRUE(DSVC_ENTRY_LIST_OPS.is_empty(&none));
}

}  // namespace
