// tests/ui/screens/zone_lists_test.cpp: the zone lists, the zone picker, the source-driven list
// and the list browse context over a small configuration held here (the configuration reads are
// stand-ins), with the radio features' requests recorded:
//   zone folders 1 -> 2 -> 3 -> 4 -> 1 (list head 1 = node 1); their default items:
//     zone 1: node 10 (type 2, entry 100)    zone 2: node 20 (type 9, scan list 5)
//     zone 3: node 30 (type 7: badly programmed)  zone 4: node 40 (type 2, entry 400)
//   zone 1's folder: 10 -> 11 -> 12 -> 10 (11: scan list 5, 12: entry 101)
//   entries: 100 and 101 in zone 1 (nodes 10, 12; numbers 7, 8), 400 in zone 4
//   scan lists: 5 (zone 2, node 11, type 1, number 3), 6 (zone 4)
#include "ui/screens/zone_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_browse.h"

namespace {

struct World {
    std::map<std::pair<u32, u32>, u32> db;
    bool open = true;
    bool option_34_21 = false;
    u16 home_entry = 0xFFFF;
    u32 remembered = 0;  // what the key selection of a zone answers
    std::map<u32, std::pair<u16, u8>> recent;
    std::vector<std::string> posts;
};
World w;

void node(u16 n, u8 type, u16 next, u16 prev, u16 ref) {
    w.db[{LIST_ITEM_TYPE, n}] = type;
    w.db[{LIST_ITEM_NEXT, n}] = next;
    w.db[{LIST_ITEM_PREV, n}] = prev;
    w.db[{LIST_ITEM_REF, n}] = ref;
}

void programme() {
    w = World{};
    w.db[{ZONE_LIST_HEAD, 1}] = 1;
    node(1, 8, 2, 4, 10);
    node(2, 8, 3, 1, 20);
    node(3, 8, 4, 2, 30);
    node(4, 8, 1, 3, 40);
    node(10, 2, 11, 12, 100);
    node(11, 9, 12, 10, 5);
    node(12, 2, 10, 11, 101);
    node(20, 9, 20, 20, 5);
    node(30, 7, 30, 30, 77);
    node(40, 2, 40, 40, 400);
    for (const auto &[entry, zone, n, number] :
         std::vector<std::tuple<u16, u16, u16, u16>>{{100, 1, 10, 7}, {101, 1, 12, 8}, {400, 4, 40, 9}}) {
        w.db[{0x10700, entry}] = zone;
        w.db[{ZONE_ENTRY_NODE, entry}] = n;
        w.db[{ZONE_ENTRY_NUMBER, entry}] = number;
    }
    w.db[{ZONE_SCAN_ZONE, 5}] = 2;
    w.db[{ZONE_SCAN_NODE, 5}] = 11;
    w.db[{ZONE_SCAN_NUMBER, 5}] = 3;
    w.db[{0x11002, 5}] = 1;
    w.db[{ZONE_SCAN_ZONE, 6}] = 4;
}

const u32 *find(u32 id, u32 instance) {
    const auto it = w.db.find({id, instance});
    return it == w.db.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return w.open; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    return find(id, instance) != nullptr;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    return find(id, instance) != nullptr ? 1 : 0;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool, bool) {
    const u32 *v = find(id, instance);
    return v != nullptr ? *v : 0;
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(void *, u32 id, u16 instance, u16, u8, void *out,
                                                 bool) {
    const u32 *v = find(id, instance);
    if (v == nullptr) {
        return 0;
    }
    *static_cast<u16 *>(out) = static_cast<u16>(*v);
    return 1;
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(void *, u32, u16, u16 size, u32, char *out, bool) {
    if (size > 0) {
        out[0] = '\0';
    }
    return 0;
}
bool __wrap__Z22cfg_radio_option_34_21v() { return w.option_34_21; }
bool __wrap__Z27cfg_list_first_channel_itemtPt(u16 item, u16 *channel) {
    *channel = static_cast<u16>(item * 100);
    return true;
}
}  // extern "C"

namespace {
int read_home_entry(u16 *entry) {
    *entry = w.home_entry;
    return 1;
}
u32 key_select_remembered(u8, u8, u16) { return w.remembered; }
u32 recent_get(u32 slot, u16 *entry, u8 *member) {
    const auto it = w.recent.find(slot);
    if (it == w.recent.end()) {
        return 0;
    }
    *entry = it->second.first;
    *member = it->second.second;
    return 1;
}
void post_user_request(u32 entry, u8 node, u8 sub, u8 d, u16 e, u32 flag) {
    w.posts.push_back("request " + std::to_string(entry) + " " + std::to_string(node) + " " +
                      std::to_string(sub) + " " + std::to_string(d) + " " + std::to_string(e) +
                      " " + std::to_string(flag));
}
void post_entry_notice(u16 entry, u8 node, u8 sub) {
    w.posts.push_back("notice " + std::to_string(entry) + " " + std::to_string(node) + " " +
                      std::to_string(sub));
}
const ZoneSelectionOps kOps = {post_user_request, post_entry_notice, key_select_remembered,
                                recent_get};
}  // namespace

extern "C" {
void __wrap__Z13msg_send_copyjPK11TaskMessage(u32, const TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    std::string s = "sent";
    for (u32 i = 0; i < m->length; ++i) {
        s += " " + std::to_string(b[i]);
    }
    w.posts.push_back(s);
}
}

namespace {

using Posts = std::vector<std::string>;

class ZoneListsTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        programme();
        list_browse_reset();
        list_browse_set_home_entry_query(read_home_entry);
        zone_lists_reset();
        zone_lists_set_ops(&kOps);
        list_register_sources(nullptr, nullptr);
        evlog_test_clear();
    }
    // A PERS notification or UI message with big-endian words from byte 8.
    static std::vector<u8> message(MessageId id, std::vector<u8> body, u16 length) {
        std::vector<u8> raw(length, 0);
        const TaskMessage head{length, id, 0};
        std::memcpy(raw.data(), &head, sizeof head);
        std::copy(body.begin(), body.end(), raw.begin() + 8);
        return raw;
    }
    static const TaskMessage *as_msg(const std::vector<u8> &raw) {
        return reinterpret_cast<const TaskMessage *>(raw.data());
    }
};

TEST_F(ZoneListsTest, TheSelectedGroupComesFromTheOverrideTheHomeEntryOrZoneOne) {
    EXPECT_EQ(list_get_selected_group(), 1);  // nothing kept
    w.home_entry = 400;
    EXPECT_EQ(list_get_selected_group(), 4);
    list_set_selected_group(2);
    EXPECT_EQ(list_get_selected_group(), 2);
}

TEST_F(ZoneListsTest, SteppingTheZonePassesOverAZoneOfAnUnknownItemType) {
    struct Case {
        const char *name;
        u16 from;
        u8 up;
        bool wrap;
        u8 result;
        u16 zone;
        Posts posts;
        bool skipped;
    };
    const Case cases[] = {
        {"up to a scan list", 1, 1, false, 0, 2, {"notice 5 7 1"}, false},
        {"up over zone 3", 2, 1, false, 0, 4, {"request 400 7 1 0 65535 1"}, true},
        {"down over zone 3", 4, 0, false, 0, 2, {"notice 5 7 1"}, true},
        {"up from the last, no wrap", 4, 1, false, 1, 4, {}, false},
        {"down from the first, no wrap", 1, 0, false, 1, 1, {}, false},
        {"up from the last, wrap", 4, 1, true, 0, 1, {"request 100 7 1 0 65535 1"}, false},
        {"down from the first, wrap", 1, 0, true, 0, 4, {"request 400 7 1 0 65535 1"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.posts.clear();
        evlog_test_clear();
        w.db[{ZONE_WRAP_OPTION, 0}] = c.wrap ? 1 : 0;
        list_set_selected_group(c.from);
        EXPECT_EQ(zone_step(7, 1, c.up), c.result);
        EXPECT_EQ(list_get_selected_group(), c.zone);
        EXPECT_EQ(w.posts, c.posts);
        EXPECT_EQ(evlog_test_seen(ZONE_EVLOG_ITEM_TYPE), c.skipped);
    }
}

TEST_F(ZoneListsTest, AZoneListOfOneZoneNeverSteps) {
    w.db[{LIST_ITEM_NEXT, 1}] = 1;
    w.db[{LIST_ITEM_PREV, 1}] = 1;
    w.option_34_21 = true;  // wrap by the radio option
    EXPECT_EQ(zone_step(7, 1, 1), 1);
    EXPECT_EQ(zone_step(7, 1, 0), 1);
    EXPECT_TRUE(w.posts.empty());
}

TEST_F(ZoneListsTest, ARememberedSelectionTakesThePlaceOfTheZonesItem) {
    w.remembered = 1;
    EXPECT_EQ(zone_step(7, 1, 1), 0);
    EXPECT_EQ(list_get_selected_group(), 2);
    w.remembered = 2;
    EXPECT_EQ(zone_step(7, 1, 0), 3);
    EXPECT_TRUE(w.posts.empty());

    // The remembered entry of a zone: a plain entry is requested, a list member noticed.
    w.remembered = 0;
    w.recent[0] = {101, 0};
    w.recent[3] = {400, 1};
    EXPECT_TRUE(zone_select_item(1, 10, 7, 1));
    EXPECT_TRUE(zone_select_item(4, 40, 7, 1));
    EXPECT_EQ(w.posts, (Posts{"request 101 7 1 0 65535 1", "notice 400 7 1"}));
    // A scan list in browse mode 2: the zone's first channel item.
    w.posts.clear();
    w.db[{0x11006, 5}] = 2;
    w.db[{0x11002, 5}] = 0;
    const auto start = message(0x2C16, {7, 1, 0, 0, 0, 5, 0, 0, 0, 101}, 20);
    list_browse_start(as_msg(start));
    EXPECT_EQ(list_browse_mode2(), 1);
    EXPECT_TRUE(zone_select_item(2, 20, 7, 1));
    EXPECT_EQ(w.posts, (Posts{"request 200 7 1 0 65535 1"}));
    EXPECT_FALSE(zone_select_item(3, 30, 7, 1));
}

TEST_F(ZoneListsTest, TheZoneListShowsUsableZonesAndSelectsOne) {
    w.home_entry = 101;
    ListCursor *c = zone_list_create();
    EXPECT_EQ(list_cursor_value(c), 1);
    EXPECT_TRUE(ZONE_LIST_OPS.is_current(c));
    EXPECT_TRUE(ZONE_LIST_FILTER.accept(c));
    ZONE_LIST_OPS.next(c);
    ZONE_LIST_OPS.next(c);
    EXPECT_EQ(list_cursor_value(c), 3);
    EXPECT_FALSE(ZONE_LIST_FILTER.accept(c));
    EXPECT_FALSE(ZONE_LIST_OPS.is_current(c));
    ZONE_LIST_OPS.next(c);
    EXPECT_EQ(zone_list_select(c, 9, 2), 8);  // the folder node's item type
    EXPECT_EQ(list_get_selected_group(), 4);
    EXPECT_EQ(w.posts, (Posts{"request 400 9 2 0 65535 1"}));
    ZONE_LIST_OPS.destroy(c);
}

TEST_F(ZoneListsTest, TheBrowseContextFollowsItsMessages) {
    // Selection modes: 0 to 2 stored, 4 and 5 stored as 2, 3 ignored.
    const std::pair<u8, u8> modes[] = {{1, 1}, {3, 1}, {4, 0}, {0, 1}, {5, 0}, {2, 0}};
    for (const auto &[mode, not2] : modes) {
        list_browse_set_mode(as_msg(message(0x1C89, {7, 1, 0, 0, 0, 0, 0, mode}, 16)));
        EXPECT_EQ(list_selection_mode_not_2(), not2) << int(mode);
    }
    list_browse_note_selected_list(5);
    {
        // The radio services' 0x2C00 is in host order.
        alignas(8) u8 m[16] = {};
        const TaskMessage head{sizeof m, 0x2C00, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        const u32 entry = 400;
        std::memcpy(m + 12, &entry, sizeof entry);
        list_browse_set_item(reinterpret_cast<const TaskMessage *>(m));
    }
    EXPECT_EQ(list_get_browsed_item(), 400);
    EXPECT_EQ(list_get_selected_group(), 4);
    EXPECT_EQ(list_browse_get_selected_list(), 0xFFFF);
    EXPECT_EQ(list_browse_list_flag(), 0);
    // A browse of list 5 (type 1): not a browse mode, the list's own zone.
    list_browse_start(as_msg(message(0x2C16, {7, 1, 0, 0, 0, 5, 0, 0, 0, 100}, 20)));
    EXPECT_EQ(list_browse_is_active(), 1);
    EXPECT_EQ(list_browse_mode1() + list_browse_mode2() + list_browse_mode3(), 0);
    EXPECT_EQ(list_get_selected_group(), 2);
    EXPECT_EQ(list_browse_list_or_none(), 5);
    list_browse_end();
    EXPECT_EQ(list_browse_list_or_none(), 0xFFFF);
    list_browse_set_group_mark(as_msg(message(0x2C0F, {3, 0, 0, 101}, 12)));
    EXPECT_EQ(list_browse_get_mark_item(), 3);
    EXPECT_EQ(list_browse_get_mark_entry(), 101);
    EXPECT_EQ(scan_list_is_type_1(5), 1);
    EXPECT_EQ(scan_list_is_type_1(6), 0);
    EXPECT_EQ(scan_list_is_type_1(0xFFFF), 0);
    // A browse start while the database is closed (a control head can send one during key
    // loading) reads nothing and is recorded; the radio goes on.
    w.open = false;
    evlog_test_clear();
    list_browse_start(as_msg(message(0x2C16, {7, 1, 0, 0, 0, 5, 0, 0, 0, 100}, 20)));
    EXPECT_TRUE(evlog_test_seen(LIST_BROWSE_EVLOG_DB_CLOSED));
    EXPECT_EQ(list_browse_list_or_none(), 5);
    EXPECT_EQ(list_browse_mode1() + list_browse_mode2() + list_browse_mode3(), 0);
}

TEST_F(ZoneListsTest, ZoneItemsStartOnTheSelectionAndRebuildOnAZoneChange) {
    list_browse_note_selected_entry(101);
    ListCursor *c = zone_items_create();
    EXPECT_EQ(list_cursor_value(c), 12);
    // Kind 2 numbers its rows.
    char text[8];
    u8 length = 0, type = 0, first = 0, last = 0;
    u32 id = 0;
    EXPECT_TRUE(ZONE_ITEMS_NUMBERED_OPS.item_text(c, text, sizeof text, &length, &type, &first,
                                                  &last, &id));
    EXPECT_STREQ(text, "8");
    EXPECT_EQ(length, 1);

    // Selecting the scan list row: the scan-list selection, remembered as the selected list.
    ZONE_ITEMS_OPS.prev(c);
    EXPECT_EQ(zone_items_select(c, 7, 1), 9);
    EXPECT_EQ(list_browse_get_selected_list(), 5);
    EXPECT_EQ(w.posts, (Posts{"notice 5 7 1"}));
    // A channel row: the entry request.
    ZONE_ITEMS_OPS.prev(c);
    EXPECT_EQ(zone_items_select(c, 7, 1), 2);
    EXPECT_EQ(list_browse_get_selected_entry(), 100);
    EXPECT_EQ(w.posts.back(), "request 100 7 1 0 65535 1");

    void *object = c;
    const auto other = message(0x2800, {}, 12);
    EXPECT_TRUE(zone_items_on_message(as_msg(other), &object));
    EXPECT_EQ(object, static_cast<void *>(c));
    list_set_selected_group(4);
    const auto changed = message(0x284B, {}, 12);
    EXPECT_FALSE(zone_items_on_message(as_msg(changed), &object));
    EXPECT_EQ(list_cursor_value(static_cast<ListCursor *>(object)), 40);
    ZONE_ITEMS_OPS.destroy(object);
}

TEST_F(ZoneListsTest, AScanListInBrowseModeOneSelectsItsFirstMember) {
    w.db[{ZONE_BROWSE_MEMBER_OPTION, 0}] = 1;
    w.db[{0x11006, 5}] = 1;
    w.db[{0x11002, 5}] = 0;
    w.db[{0x11002, 6}] = 1;
    w.db[{0x11006, 6}] = 1;
    list_browse_start(as_msg(message(0x2C16, {7, 1, 0, 0, 0, 5, 0, 0, 0, 101}, 20)));
    ASSERT_EQ(list_browse_mode1(), 1);
    // List 6 is of type 1 without a readable first member: recorded, nothing posted, answer 2.
    EXPECT_EQ(list_select_zone_item(6, ZONE_ITEM_SCAN_LIST, 7, 1), 2);
    EXPECT_TRUE(evlog_test_seen(ZONE_EVLOG_MEMBER));
    EXPECT_TRUE(w.posts.empty());
    w.db[{ZONE_SCAN_FIRST, 6}] = 3;
    w.db[{ZONE_MEMBER_ENTRY, 3}] = 400;
    EXPECT_EQ(list_select_zone_item(6, ZONE_ITEM_SCAN_LIST, 7, 1), 2);
    EXPECT_EQ(w.posts, (Posts{"request 400 7 1 1 6 1"}));
    EXPECT_EQ(list_browse_get_selected_entry(), 400);
}

TEST_F(ZoneListsTest, TheZonePickerKeepsThePickedZoneForTheEdit) {
    ListCursor *p = zone_picker_create(5);
    EXPECT_EQ(list_cursor_value(p), 2);
    EXPECT_TRUE(ZONE_PICKER_OPS.is_current(p));
    ZONE_PICKER_OPS.next(p);
    zone_picker_select(p);
    EXPECT_EQ(list_zone_of_scan_list(5), 3);
    ZONE_PICKER_OPS.destroy(p);
    // Opened again for another list while the cache is valid: the picked zone carries over.
    p = zone_picker_create(6);
    EXPECT_EQ(list_cursor_value(p), 3);
    ZONE_PICKER_OPS.destroy(p);
    // Asking for another list forgets it.
    EXPECT_EQ(list_zone_of_scan_list(5), 2);
    p = zone_picker_create(6);
    EXPECT_EQ(list_cursor_value(p), 4);
    ZONE_PICKER_OPS.destroy(p);
    // A list the configuration does not hold (a UI request names it): no zone, recorded.
    EXPECT_EQ(list_zone_of_scan_list(99), 0xFFFF);
    EXPECT_TRUE(evlog_test_seen(ZONE_EVLOG_SCAN_ZONE));
}

TEST_F(ZoneListsTest, TheSourceDrivenListFollowsItsRegisteredSources) {
    ListCursor *c = source_list_create(9);  // no sources yet: empty, value 0
    EXPECT_TRUE(SOURCE_LIST_OPS.is_empty(c));
    EXPECT_EQ(source_list_value(9), 0);
    SOURCE_LIST_OPS.destroy(c);

    list_register_sources([](u16 key) -> u16 { return key == 9 ? 2 : 0xFFFF; },
                          [](u16 key) -> u16 { return key == 9 ? 1 : 0xFFFF; });
    w.db[{SOURCE_FIRST_ITEM, 2}] = 10;
    w.db[{SOURCE_START_ITEM, 1}] = 50;
    w.db[{LIST_ITEM_REF, 50}] = 12;
    w.db[{SOURCE_VALUE, 1}] = 0x1234;
    c = source_list_create(9);
    EXPECT_EQ(list_cursor_value(c), 12);
    EXPECT_EQ(source_list_value(9), 0x1234);
    EXPECT_EQ(source_list_value(8), 0);
    // An entry of item type 2 sends nothing; one of type 37 sends 0x2806.
    source_list_select(c, 9, 7, 1);
    EXPECT_TRUE(w.posts.empty());
    w.db[{LIST_ITEM_TYPE, 12}] = SOURCE_LIST_SELECTABLE_TYPE;
    source_list_select(c, 9, 7, 1);
    ASSERT_EQ(w.posts.size(), 1u);
    EXPECT_NE(w.posts[0].find("sent 16 0 6 40 0 0 0 0 7 1 "), std::string::npos) << w.posts[0];
    EXPECT_NE(w.posts[0].find(" 0 101 0 9"), std::string::npos) << w.posts[0];
    SOURCE_LIST_OPS.destroy(c);
}

}  // namespace
