// tests/ui/screens/list_folders_test.cpp: the folder lists of a channel entry, the composite of
// kind 6 and the dial list, opened through the kind table over a small database 1
// (tests/ui/screens/fake_config.h). Entry e uses channel e:
//   entry 0: channel folder 10 "Alpha" (type 3) -> 11 "Bravo" (type 4); system kind 1 with an
//            empty system folder; network 1: folder 20 "Member" (type 14, target 300) and dial
//            directory 5 -> node 40 -> 41 "Home" (string "12*#P") -> 42 "Blank" (empty string)
//   entry 1: system kind 2, system folder 30 "Sys" (type 5); network 2 (kind 5, raw 3): system
//            3's network folder 31 "Net" (target 77); network 2 has the same dial key as network 1
//   entry 2: nothing programmed; entry 3: a channel whose folder field is missing
#include "ui/screens/list_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/config_get.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/fake_config.h"
#include "ui/screens/list_cfg_lookup.h"
#include "ui/screens/list_kinds.h"

namespace fc = fake_config;

namespace {
struct Detail {
    u16 key;
    u8 slot;
    u32 klass;
    u16 value;
    u8 byte;
    u32 request;
    u8 ok;
};
std::vector<Detail> g_details;
std::vector<std::string> g_dialled;
bool g_member = false;
void dial(u16, const char *text, u32 length) { g_dialled.emplace_back(text, length); }
}  // namespace

extern "C" {
u16 __wrap__Z21cfg_entry_system_kindt(u16 entry) { return entry == 0 ? 1 : (entry == 1 ? 2 : 0); }
u16 __wrap__Z22cfg_entry_system_indext(u16 entry) { return entry; }
u16 __wrap__Z23cfg_network_system_kindt(u16 network) { return network == 2 ? 5 : 1; }
u16 __wrap__Z27cfg_network_system_kind_rawt(u16 network) { return network == 2 ? 3 : 1; }
bool __wrap__Z22cfg_member_in_any_listtt(u16 entry, u16 member) {
    return g_member && entry == 0 && member == 300;
}
void __wrap__Z18uimsg_send_1c29_tohhthjhhthhjh(u8, u8, u16 key, u8 slot, u32 klass, u8 a5, u8 a6,
                                                u16 value, u8 a8, u8 byte, u32 request, u8 ok) {
    EXPECT_EQ(a5, 1);
    EXPECT_EQ(a6, 1);
    EXPECT_EQ(a8, 0);
    g_details.push_back({key, slot, klass, value, byte, request, ok});
}
}

namespace {

constexpr u8 NODE = 3;
constexpr u8 SUB = 0;

class ListFoldersTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { boot_ladder_up(BootRung::TASKS, true); }
    static void TearDownTestSuite() { boot_ladder_down(); }
    void SetUp() override {
        fc::reset();
        g_details.clear();
        g_dialled.clear();
        g_member = false;
        dial_list_reset();
        dial_list_set_sender(dial);
        list_view_reset_all();
        for (u16 e = 0; e < 4; ++e) {
            fc::set(FOLDER_ENTRY_CHANNEL, e, e);
            fc::set(0x10518, e, e == 0 ? 1 : (e == 1 ? 2 : 0));  // the channel's network
        }
        fc::set(FOLDER_CHANNEL_NODE, 0, 10);
        fc::set(FOLDER_CHANNEL_NODE, 1, 0);
        fc::set(FOLDER_CHANNEL_NODE, 2, 0);
        fc::item(10, "Alpha", 3, 11, 11, 6);
        fc::item(11, "Bravo", 4, 10, 10, 2);
        fc::set(FOLDER_SYSTEM1_NODE, 0, 0);
        fc::set(FOLDER_SYSTEM2_NODE, 1, 30);
        fc::item(30, "Sys", 5, 30, 30, 0);
        for (u16 n = 0; n < 3; ++n) {
            fc::set(FOLDER_NETWORK_NODE, n, n == 1 ? 20 : 0);
            fc::set(FOLDER_DIAL_DIRECTORY, n, n == 1 ? 5 : 0);
            fc::set(FOLDER_DIAL_KEY, n, n == 0 ? 4 : 9);
            fc::set(FOLDER_NET_SYSTEM, n, 3);
        }
        fc::item(20, "Member", 14, 20, 20, 300);
        fc::set(FOLDER_NETSYS_NODE, 3, 31);
        fc::item(31, "Net", 6, 31, 31, 77);
        fc::set(FOLDER_DIRECTORY_NODE, 5, 40);
        fc::set(FOLDER_DIRECTORY_NODE, 0, 0);
        fc::item(40, "Directory", 0, 40, 40, 41);
        fc::item(41, "Home", 0, 42, 42, 7);
        fc::item(42, "Blank", 0, 41, 41, 8);
        fc::text(FOLDER_DIAL_STRING, 7, "12*#P");
        fc::text(FOLDER_DIAL_STRING, 8, "");
        // the code of Alpha's target (record 0x4C instance 6 -> record 0x1E instance 9: "42")
        fc::set(CFG_CODE_REF, 6, 9);
        fc::set(CFG_CODE_DIGITS_1E, 9, std::vector<u32>{4, 2});
        fc::set(CFG_CODE_DIGITS_31, 2, std::vector<u32>{0, 7});
        evlog_test_clear();
    }
    void TearDown() override {
        for (u8 s = 0; s < LIST_VIEW_SLOTS; ++s) {
            if (list_view_slot(s)->in_use) {
                list_view_close(s, NODE, SUB);
            }
        }
    }
    static u8 open(u32 kind, u16 key, u32 param = 0) {
        u8 slot = LIST_SLOT_NONE;
        EXPECT_TRUE(list_view_open(key, kind, NODE, SUB, &slot));
        const ListOpenArgs a{slot, NODE, SUB, 1, 0, param, key};
        EXPECT_TRUE(list_kind_construct(kind, a));
        return slot;
    }
    static const ListView &view(u8 slot) { return *list_view_slot(slot); }
    static std::string text(u8 slot) {
        const ListView &v = view(slot);
        char t[40] = {};
        u8 length = 0, type = 0, first = 0, last = 0;
        u32 id = 0;
        if (!v.ops->item_text(v.provider, t, sizeof t, &length, &type, &first, &last, &id)) {
            return "-";
        }
        return std::string(t) + "/" + std::to_string(type);
    }
    // Every entry from the first, by next.
    static std::vector<std::string> walk(u8 slot) {
        const ListView &v = view(slot);
        std::vector<std::string> out;
        if (v.ops->is_empty(v.provider)) {
            return out;
        }
        v.ops->first(v.provider);
        do {
            out.push_back(text(slot));
        } while (v.ops->next(v.provider) && out.size() < 10);
        return out;
    }
};

using Texts = std::vector<std::string>;

TEST_F(ListFoldersTest, EachKindListsItsFolder) {
    struct Case {
        u32 kind;
        u16 entry;
        Texts texts;
    };
    const Case cases[] = {
        {3, 0, {"Alpha/3", "Bravo/4"}},
        {3, 1, {}},
        {3, 9, {}},  // an entry the configuration does not hold
        {4, 0, {}},  // kind 1 system without a folder
        {4, 1, {"Sys/5"}},
        {4, 2, {}},  // another system kind
        {59, 1, {"Net/6"}},
        {59, 0, {}},  // a network of another kind
        {39, 0, {"Home/0", "Blank/0"}},
        {39, 1, {}},
        {6, 0, {"Alpha/3", "Bravo/4", "Member/14"}},  // channel and network parts
        {6, 1, {"Sys/5"}},
        {6, 2, {}},
    };
    for (const Case &c : cases) {
        const u8 slot = open(c.kind, c.entry);
        EXPECT_EQ(walk(slot), c.texts) << "kind " << c.kind << " entry " << c.entry;
        list_view_close(slot, NODE, SUB);
    }
    // Kind 59's extra value is the target of the item under the cursor.
    const u8 slot = open(59, 1);
    u32 extra = 0;
    view(slot).ops->extra_value(view(slot).provider, &extra);
    EXPECT_EQ(extra, 77u);
}

TEST_F(ListFoldersTest, TheCompositeStepsAcrossItsPartsAndBack) {
    const u8 slot = open(6, 0);
    const ListView &v = view(slot);
    void *p = v.provider;
    v.ops->first(p);
    EXPECT_EQ(static_cast<CompositeList *>(p)->index, 0);
    EXPECT_EQ(v.ops->get_cursor(p), 10u);
    EXPECT_TRUE(v.ops->next(p));
    EXPECT_TRUE(v.ops->next(p));  // the channel folder's last: on to the network folder
    EXPECT_EQ(text(slot), "Member/14");
    EXPECT_EQ(v.ops->get_cursor(p), (1u << 24) | 20u);
    EXPECT_FALSE(v.ops->next(p));
    EXPECT_TRUE(v.ops->prev(p));  // back to the channel folder's last entry
    EXPECT_EQ(text(slot), "Bravo/4");
    v.ops->last(p);
    EXPECT_EQ(text(slot), "Member/14");
    v.ops->set_cursor(p, 11);
    EXPECT_EQ(text(slot), "Bravo/4");
    v.ops->set_cursor(p, (1u << 24) | 20u);  // handed on without its top byte
    EXPECT_EQ(text(slot), "Member/14");
    EXPECT_FALSE(v.ops->is_current(p));
    EXPECT_TRUE(v.ops->on_message(nullptr, &list_view_slot(slot)->provider));  // never rebuilt

    const u8 empty = open(6, 2);
    void *e = view(empty).provider;
    EXPECT_TRUE(view(empty).ops->is_empty(e));
    EXPECT_EQ(view(empty).ops->get_cursor(e), 0u);
    EXPECT_EQ(text(empty), "-");
    EXPECT_FALSE(view(empty).ops->next(e));
    EXPECT_TRUE(composite_filter_accept(e));
}

TEST_F(ListFoldersTest, ARepeatedCodeReplacesItsFirstPartAndAForeignIndexTakesTheLastPart) {
    const u8 codes[] = {3, 5, 3};
    CompositeList *l = composite_list_create(0, 3, codes);
    ASSERT_EQ(l->count, 2);
    composite_first(l);
    EXPECT_EQ(composite_get_cursor(l), 10u);  // the channel folder keeps the first place
    composite_set_cursor(l, (7u << 24) | 20u);
    EXPECT_EQ(l->index, 1);
    EXPECT_EQ(composite_get_cursor(l), (1u << 24) | 20u);
    EXPECT_EQ(composite_current_extra(l), 0u);
    composite_destroy(l);
}

TEST_F(ListFoldersTest, AMemberItemPassesOnlyWhileItsTargetIsInTheEntrysLists) {
    const u8 slot = open(6, 0);
    void *p = view(slot).provider;
    view(slot).ops->first(p);
    EXPECT_TRUE(composite_filter_accept(p));  // not a member item
    view(slot).ops->last(p);
    EXPECT_FALSE(composite_filter_accept(p));
    g_member = true;
    EXPECT_TRUE(composite_filter_accept(p));
}

TEST_F(ListFoldersTest, DetailsAnswerByTheItemType) {
    struct Case {
        u16 entry;
        u32 position;
        u32 request;
        Detail want;
    };
    const Case cases[] = {
        {0, 10, 0x5, {0, 0, 0, 0, 42, 0x80000005u, 1}},           // type 3: its code, bit 31 set
        {0, 11, 0x80000005u, {0, 0, 1, 1, 7, 0x5, 1}},            // type 4: record 0x31's code
        {1, 30, 0x80000001u, {1, 0, 0, 0, 100, 0x1, 1}},          // type 5
        {0, (1u << 24) | 20u, 0x80000000u, {0, 0, 2, 300, 100, 0, 1}},  // type 14: its target
        {2, 0, 0x80000007u, {2, 0, 4, 0, 100, 0x80000007u, 0}},   // empty: unchanged, not ok
    };
    for (const Case &c : cases) {
        g_details.clear();
        const u8 slot = open(6, c.entry);
        view(slot).ops->set_cursor(view(slot).provider, c.position);
        composite_detail(view(slot).provider, slot, c.request, NODE, SUB);
        ASSERT_EQ(g_details.size(), 1u);
        const Detail &d = g_details[0];
        EXPECT_EQ(d.key, c.entry);
        EXPECT_EQ(d.slot, slot);
        EXPECT_EQ(d.klass, c.want.klass) << c.position;
        EXPECT_EQ(d.value, c.want.value) << c.position;
        EXPECT_EQ(d.byte, c.want.byte) << c.position;
        EXPECT_EQ(d.request, c.want.request) << c.position;
        EXPECT_EQ(d.ok, c.want.ok) << c.position;
        list_view_close(slot, NODE, SUB);
    }
}

TEST_F(ListFoldersTest, TheDialListDialsAndReopensWhereTheLastDialWasMade) {
    u8 slot = open(39, 0, 1);  // a leading entry first
    const ListView *v = &view(slot);
    v->ops->first(v->provider);
    EXPECT_TRUE(list_cursor_on_pseudo(static_cast<ListCursor *>(v->provider)));
    dial_list_select(slot, NODE, SUB);  // the leading entry dials nothing
    v->ops->next(v->provider);
    v->ops->next(v->provider);  // "Blank": an empty string dials nothing, remembers nothing
    dial_list_select(slot, NODE, SUB);
    EXPECT_TRUE(g_dialled.empty());
    list_view_close(slot, NODE, SUB);
    slot = open(39, 0);
    EXPECT_EQ(text(slot), "Home/0");
    v = &view(slot);
    v->ops->last(v->provider);
    fc::text(FOLDER_DIAL_STRING, 8, "555");
    dial_list_select(slot, NODE, SUB);
    EXPECT_EQ(g_dialled, (std::vector<std::string>{"555"}));
    list_view_close(slot, NODE, SUB);
    slot = open(39, 0);  // the same network: where the dial was made
    EXPECT_EQ(text(slot), "Blank/0");
    list_view_close(slot, NODE, SUB);
    fc::set(FOLDER_DIAL_KEY, 1, 6);  // another key: the first item
    slot = open(39, 0);
    EXPECT_EQ(text(slot), "Home/0");
}

TEST_F(ListFoldersTest, AFolderFieldTheConfigurationLacksIsAnEmptyListWithAnEvent) {
    const u8 slot = open(3, 3);
    EXPECT_TRUE(view(slot).ops->is_empty(view(slot).provider));
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_ABSENT));
}

}  // namespace
