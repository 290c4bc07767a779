// tests/ui/screens/list_target_lists_test.cpp: the talkgroup, unit, pair, option and
// current-network lists served by a PERS task in simulated time, over a small configuration held
// here (the configuration reads are stand-ins), opened by 0x1C50 and read by 0x1C52 as clients
// do, with the requests the lists post recorded:
//   channel entries 1 and 2 on network 0 (system 4), entry 3 on network 1 (system 5), entry 6 on
//   network 2 (unit folder switch 0)
//   units: directory 1 -> node 30 -> chain 40 -> 41 -> 42 (units 0, 1, 2); unit 1 is the radio's
//     own id with zero system and WACN
//   talkgroups: list 7 -> node 20 -> chain 50 -> 51 (talkgroups 0, 1; names 50, 51)
//   pairs: list head 23 = node 60, pairs 60 -> 61 -> 62 (record 40 instances 0..2)
//   options: list head 10 = node 70, rows 70 -> 71 -> 72 (targets 5, 100, 7); system 4 has class-1
//     status 1, system 5 none (status 0)
//   network items: directory 3 -> node 31 -> chain 80 -> 81 -> 82 (items of types 4, 0, 9)
//   network entries: head 90 -> 91 -> 92 (entries 0, 1, 2; entry 1 of another network, 2 of
//     type 3)
//   identity names: node 110 of type '!' ("Dispatch"), node 111 of type '6' with an empty name,
//     node 112 of type 5 ("Hidden")
// The identity history list reads the identity service's ring, filled here with ids_history_add;
// the SUID list reads the key-management SUID table, filled with kmm_suid_select.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"
#include "keys/kmm_suid.h"
#include "services/ids_names.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_curnet.h"
#include "ui/screens/list_history.h"
#include "ui/screens/list_ids.h"
#include "ui/screens/list_kinds.h"
#include "storage/config_get.h"
#include "ui/screens/list_pairs.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/list_view_service.h"
#include "ui/screens/talkgroup_list.h"
#include "ui/screens/zone_lists.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 NODE = 8;
constexpr u32 OWN_ID = 500;
constexpr u16 OWN_SYSTEM = 0x123;
constexpr u32 OWN_WACN = 0xBEE00;

struct World {
    std::map<std::pair<u32, u32>, std::vector<u32>> db;
    std::map<u32, std::string> texts;
    std::map<u16, u16> entry_network{{1, 0}, {2, 0}, {3, 1}, {6, 2}};
    std::map<u16, u16> network_system{{0, 4}, {1, 5}, {2, 4}};
    std::map<u16, u16> network_81{{0, 81}, {1, 81}, {2, 0}};
    u16 current_network = 0;
    std::vector<u16> handed;  // entries handed to call control
};
World w;

void put(u32 field, u32 instance, u32 value) { w.db[{field, instance}] = {value}; }
void node(u16 n, u8 type, u16 next, u16 prev, u16 ref, const std::string &text = "") {
    put(LIST_ITEM_TYPE, n, type);
    put(LIST_ITEM_NEXT, n, next);
    put(LIST_ITEM_PREV, n, prev);
    put(LIST_ITEM_REF, n, ref);
    put(LIST_ITEM_TEXT, n, 0);
    w.texts[n] = text;
}
void chain(const std::vector<std::tuple<u16, u8, u16, std::string>> &rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &[n, type, ref, text] = rows[i];
        const u16 next = std::get<0>(rows[(i + 1) % rows.size()]);
        const u16 prev = std::get<0>(rows[(i + rows.size() - 1) % rows.size()]);
        node(n, type, next, prev, ref, text);
    }
}

void programme() {
    w = World{};
    // units
    put(NETWORK_UNIT_DIRECTORY, 0, 1);
    put(NETWORK_UNIT_DIRECTORY, 1, 1);
    put(UNIT_DIRECTORY_NODE, 1, 30);
    node(30, 0, 30, 30, 40);
    chain({{40, UNIT_ITEM_TYPE, 0, "Unit A"}, {41, UNIT_ITEM_TYPE, 1, "Me"},
           {42, UNIT_ITEM_TYPE, 2, "Unit C"}});
    for (const auto &[unit, id, system, wacn] :
         std::vector<std::tuple<u16, u32, u32, u32>>{{0, 100, 0, 0}, {1, OWN_ID, 0, 0},
                                                     {2, 200, 0x55, 0x777}}) {
        put(UNIT_ID, unit, id);
        put(UNIT_SYSTEM_ID, unit, system);
        put(UNIT_WACN, unit, wacn);
    }
    put(UNIT_LIST_ALL_OPTION, 0, 1);
    // talkgroups
    put(TALKGROUP_LIST_NODE, 7, 20);
    node(20, 0, 20, 20, 50);
    chain({{50, TALKGROUP_ITEM_TYPE, 0, "Fire"}, {51, TALKGROUP_ITEM_TYPE, 1, "Police"}});
    put(TALKGROUP_NAME_NODE, 0, 50);
    put(TALKGROUP_NAME_NODE, 1, 51);
    // pairs
    put(LIST_HEAD_FIELD, PAIR_LIST_HEAD, 60);
    chain({{60, 0, 0, "head"}, {61, 0, 1, "Pair 1"}, {62, 0, 2, "Pair 2"}});
    for (u16 i = 0; i < 3; ++i) {
        put(PAIR_VALUE_A, i, 10u * i + 1);
        put(PAIR_VALUE_B, i, 10u * i + 2);
        put(PAIR_VALUE_C, i, 10u * i + 3);
        put(PAIR_VALUE_D, i, 10u * i + 4);
    }
    // options
    put(LIST_HEAD_FIELD, OPTION_LIST_HEAD, 70);
    chain({{70, 0, 5, ""}, {71, 0, 100, ""}, {72, 0, 7, ""}});
    w.db[{SYSTEM_TX_TEMPLATE, 4}] = {2, 3};  // system 4's class-1 status is 1
    // every code class's text template: the code alone
    node(250, 0, 250, 250, 0, "%0");
    for (u32 k = 0; k <= 15; ++k) {
        w.db[{CFG_TEMPLATE_ITEM, k}] = {0, 250};
    }
    // network items
    put(NETWORK_ITEM_FOLDER, 0, 1);
    put(NETWORK_ITEM_DIRECTORY, 0, 3);
    put(NETWORK_ITEM_FOLDER, 1, 0);
    put(NETWORK_ITEM_DIRECTORY, 1, 3);
    put(ITEM_DIRECTORY_NODE, 3, 31);
    node(31, 0, 31, 31, 80);
    chain({{80, NETWORK_ITEM_SELECTABLE_TYPE, 0, "Item 4"}, {81, 1, 1, "Item 0"},
           {82, 1, 2, "Item 9"}});
    put(NETWORK_ITEM_TYPE, 0, 4);
    put(NETWORK_ITEM_TYPE, 1, 0);
    put(NETWORK_ITEM_TYPE, 2, 9);
    // network entries
    node(110, '!', 110, 110, 0, "Dispatch");
    node(111, '6', 111, 111, 0, "");
    node(112, 5, 112, 112, 0, "Hidden");
    put(NETWORK_ENTRY_HEAD, 0, 90);
    put(NETWORK_ENTRY_KEY, 0, 1);
    chain({{90, 2, 0, "North"}, {91, 2, 1, "Foreign"}, {92, 2, 2, "Type 3"}, {93, 2, 3, "South"}});
    for (const auto &[entry, key, type, n] : std::vector<std::tuple<u16, u32, u32, u32>>{
             {0, 1, 2, 90}, {1, 2, 2, 91}, {2, 1, 3, 92}, {3, 1, 2, 93}}) {
        put(ENTRY_NETWORK_KEY, entry, key);
        put(ENTRY_TYPE, entry, type);
        put(ENTRY_NODE, entry, n);
    }
}

const std::vector<u32> *find(u32 id, u32 instance) {
    const auto it = w.db.find({id, instance});
    return it == w.db.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return true; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    return find(id, instance) != nullptr;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    const auto *v = find(id, instance);
    return v != nullptr ? static_cast<u8>(v->size()) : 0;
}
u16 __wrap__Z15db_record_countP10LbmVersionj(void *, u32 id) {
    u16 n = 0;
    for (const auto &[key, value] : w.db) {
        n = static_cast<u16>(n + (key.first == id ? 1 : 0));
    }
    return n;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool, bool) {
    const auto *v = find(id, instance);
    return v != nullptr && !v->empty() ? v->front() : 0;
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(void *, u32 id, u16 instance, u16 max, u8 format,
                                                 void *out, bool) {
    const auto *v = find(id, instance);
    if (v == nullptr) {
        return 0;
    }
    u16 n = 0;
    for (; n < max && n < v->size(); ++n) {
        if (format == DB_OUT_32) {
            static_cast<u32 *>(out)[n] = (*v)[n];
        } else {
            static_cast<u16 *>(out)[n] = static_cast<u16>((*v)[n]);
        }
    }
    return n;
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(void *, u32, u16 instance, u16 size, u32, char *out,
                                                  bool) {
    const std::string &t = w.texts[instance];
    std::snprintf(out, size + 1u, "%s", t.c_str());
    return static_cast<u16>(t.size());
}
bool __wrap__Z25cfg_channel_network_indextPt(u16 channel, u16 *network) {
    const auto it = w.entry_network.find(channel);
    if (it == w.entry_network.end()) {
        return false;
    }
    *network = it->second;
    return true;
}
bool __wrap__Z23cfg_channel_index_validtPt(u16 channel, u16 *out) {
    if (out != nullptr) {
        *out = channel;
    }
    return w.entry_network.count(channel) != 0;
}
u16 __wrap__Z24cfg_channel_system_indext(u16 channel) {
    const auto it = w.entry_network.find(channel);
    return it == w.entry_network.end() ? 0xFFFF : w.network_system[it->second];
}
// The lists' lookups find an entry's system the same way: every entry here has system kind 1.
u16 __wrap__Z21cfg_entry_system_kindt(u16 entry) { return w.entry_network.count(entry) != 0 ? 1 : 0; }
u16 __wrap__Z22cfg_entry_system_indext(u16 entry) { return __wrap__Z24cfg_channel_system_indext(entry); }
// No system here keeps a code scheme: every code has the default class.
void __wrap__Z23cfg_lookup_scheme_entryttP14CfgSchemeEntry(u16, u16, CfgSchemeEntry *out) {
    *out = CfgSchemeEntry{LIST_CLASS_DEFAULT, 0, 0};
}
u16 __wrap__Z30cfg_channel_network_setting_81t(u16 channel) {
    const auto it = w.entry_network.find(channel);
    return it == w.entry_network.end() ? 0 : w.network_81[it->second];
}
}  // extern "C"

namespace {

ListUnitAddress own_address() { return {OWN_ID, OWN_SYSTEM, OWN_WACN}; }
u16 current_network() { return w.current_network; }
void hand_over(u16 entry) { w.handed.push_back(entry); }
const CurrentNetworkOps kNetworkOps = {current_network, hand_over};
bool history_slot(u16 slot, IdHistoryRow *row) {
    const IdHistoryEntry *e = ids_history_slot(slot);
    if (e == nullptr) {
        return false;
    }
    *row = IdHistoryRow{e->kind, e->unit_id, e->system_id, e->wacn, e->name_index};
    return true;
}
const IdHistorySource kHistory{ids_history_newest, ids_history_count, history_slot};
u16 selected_record() { return 1; }
u16 selected_list() { return 7; }

class TargetListsTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        programme();
        replies().clear();
        bind(TASK_BUSY_BEE, task_reject_message);
        bind(TASK_PERS, [](TaskMessage *m) {
            switch (m->id) {
            case uimsg_1c50::ID: list_view_serve_open(m); break;
            case uimsg_1c52::ID: list_view_serve_read(m); break;
            case uimsg_1c56::ID: list_view_serve_select(m); break;
            case uimsg_1c57::ID: list_view_serve_detail(m); break;
            case 0x2C34: pair_context_store(m); break;
            case 0x1CED: pair_request_for_browsed(m); break;
            case SUID_LIST_MSG_CHANGED: list_view_notify_change(m); break;
            default: {
                const u8 *b = reinterpret_cast<const u8 *>(m);
                replies().emplace_back(b, b + m->length);
            }
            }
        });
        in_pers([] {
            list_view_reset_all();
            list_browse_reset();
            list_ids_reset();
            list_pairs_reset();
            list_curnet_reset();
            unit_list_set_own_address_query(own_address);
            network_lists_set_ops(&kNetworkOps);
            talkgroup_sources_register(selected_record, selected_list);
            id_history_set_source(&kHistory);
            ids_history_reset();
            kmm_suid_reset_for_tests(1);
            kmm_suid_set_change_notice(
                [] { msg_send_byte(TASK_PERS, KMM_SUID_MSG_CHANGED, 0); });
        });
        evlog_test_clear();
    }
    void TearDown() override {
        talkgroup_sources_register(nullptr, nullptr);
        id_history_set_source(nullptr);
        in_pers([] {
            ids_history_reset();
            kmm_suid_reset_for_tests(0);
            kmm_suid_set_change_notice(nullptr);
        });
        TaskTest::TearDown();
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
    static std::vector<Bytes> take(MessageId id) {
        std::vector<Bytes> out;
        std::vector<Bytes> rest;
        for (const Bytes &m : replies()) {
            (id_of(m) == id ? out : rest).push_back(m);
        }
        replies() = rest;
        return out;
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void request(MessageId id, u32 length, std::function<void(u8 *)> fill) {
        std::vector<u8> m(length, 0);
        uimsg_set_head(m.data(), id, length, UIMSG_KIND_STACK, NODE, LIST_SUB_ENGINE, NODE,
                       LIST_SUB_ENGINE);
        fill(m.data());
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m.data()));
        run();
    }
    // Opens kind for key; the slot (0xFF when the open failed).
    static u8 open(u32 kind, u16 key = LIST_KEY_NONE, u32 param = 0, u8 option = 0) {
        request(uimsg_1c50::ID, uimsg_1c50::BYTES, [&](u8 *b) {
            be32_put(b + uimsg_1c50::KIND, kind);
            b[uimsg_1c50::OPTION] = option;
            be32_put(b + uimsg_1c50::PARAM, param);
            be16_put(b + uimsg_1c50::KEY, key);
        });
        const auto r = take(uimsg_1c51::ID);
        EXPECT_EQ(r.size(), 1u);
        return r.empty() || r[0][uimsg_1c51::OK] != 1 ? LIST_SLOT_NONE : r[0][uimsg_1c51::SLOT];
    }
    struct Row {
        std::string text;
        u32 id;
        bool operator==(const Row &) const = default;
    };
    // Every row from origin, read in replies of at most five; the first reply's first row is the
    // one at the origin.
    static std::vector<Row> rows(u8 slot, u32 origin = LIST_ORIGIN_FIRST) {
        std::vector<Row> out;
        s16 steps = 0;
        for (int round = 0; round < 10; ++round) {
            request(uimsg_1c52::ID, uimsg_1c52::BYTES, [&](u8 *b) {
                b[uimsg_1c52::SLOT] = slot;
                be32_put(b + uimsg_1c52::ORIGIN, origin);
                be16_put(b + uimsg_1c52::STEPS, static_cast<u16>(steps));
                be16_put(b + uimsg_1c52::COUNT, 5);
            });
            const auto r = take(uimsg_1c53::ID);
            if (r.size() != 1) {
                ADD_FAILURE() << "no read reply";
                return out;
            }
            const u16 count = be16_get(r[0].data() + uimsg_1c53::COUNT);
            EXPECT_LE(count, 5);
            for (u32 i = 0; i < count; ++i) {
                const u8 *e = r[0].data() + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES;
                out.push_back({reinterpret_cast<const char *>(e + list_item_rec::TEXT),
                               be32_get(e + list_item_rec::ENTRY_ID)});
                if ((e[list_item_rec::FLAGS] & LIST_ITEM_LAST_BOUND) != 0) {
                    return out;
                }
            }
            if (count < 5) {
                return out;
            }
            steps = static_cast<s16>(steps + count);
        }
        return out;
    }
    // The row at the view's cursor.
    static Row current(u8 slot) {
        request(uimsg_1c52::ID, uimsg_1c52::BYTES, [&](u8 *b) {
            b[uimsg_1c52::SLOT] = slot;
            be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_CURRENT);
            be16_put(b + uimsg_1c52::COUNT, 1);
        });
        const auto r = take(uimsg_1c53::ID);
        if (r.size() != 1 || be16_get(r[0].data() + uimsg_1c53::COUNT) == 0) {
            return {"<none>", 0};
        }
        const u8 *e = r[0].data() + uimsg_1c53::ITEMS;
        return {reinterpret_cast<const char *>(e + list_item_rec::TEXT),
                be32_get(e + list_item_rec::ENTRY_ID)};
    }
    static void select(u8 slot, s16 steps) {
        request(uimsg_1c56::ID, uimsg_1c56::BYTES, [&](u8 *b) {
            b[uimsg_1c56::SLOT] = slot;
            be16_put(b + uimsg_1c56::STEPS, static_cast<u16>(steps));
        });
    }
    static void detail(u8 slot, s16 steps, u32 param = 0) {
        request(uimsg_1c57::ID, uimsg_1c57::BYTES, [&](u8 *b) {
            b[uimsg_1c57::SLOT] = slot;
            be16_put(b + uimsg_1c57::STEPS, static_cast<u16>(steps));
            be32_put(b + uimsg_1c57::PARAM, param);
        });
    }
};

TEST_F(TargetListsTest, TheUnitListHidesTheOwnAddressAndSelectsUnitsByAddress) {
    // Value 6 and the flag on a radio that allows "all": entry 2 in front of entry 1.
    const u8 slot = open(31, 1, 6, 1);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"", 2}, {"", 1}, {"Unit A", 0}, {"Unit C", 0}}));

    // Both leading entries select as the all-zero address; a unit as its address, zero system
    // and WACN read as the own network's.
    select(slot, 0);
    select(slot, 1);
    select(slot, 3);
    const auto posts = take(UNIT_MSG_SELECT);
    ASSERT_EQ(posts.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(be32_get(posts[i].data() + 16), 0u);
        EXPECT_EQ(be16_get(posts[i].data() + 20), 0u);
        EXPECT_EQ(be32_get(posts[i].data() + 24), 0u);
        EXPECT_EQ(be16_get(posts[i].data() + 28), 1u);
    }
    EXPECT_EQ(posts[2].size(), 36u);
    EXPECT_EQ(be32_get(posts[2].data() + 16), 200u);
    EXPECT_EQ(be16_get(posts[2].data() + 20), 0x55u);
    EXPECT_EQ(be32_get(posts[2].data() + 24), 0x777u);
    EXPECT_EQ(be16_get(posts[2].data() + 28), 1u);
    EXPECT_EQ(be32_get(posts[2].data() + 32), 0u);
    EXPECT_EQ(unit_address_read(0).system_id, OWN_SYSTEM);
    EXPECT_EQ(unit_address_read(0).wacn, OWN_WACN);

    // The detail answers the unit id (0 on a leading entry).
    detail(slot, 2);
    detail(slot, 0);
    const auto details = take(UNIT_MSG_DETAIL);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(be16_get(details[0].data() + 12), 1u);
    EXPECT_EQ(be32_get(details[0].data() + 16), 100u);
    EXPECT_EQ(be32_get(details[1].data() + 16), 0u);

    // Reopened on an entry of another network with the same unit-folder key: opens on the unit
    // chosen last.
    const u8 again = open(31, 3);
    ASSERT_NE(again, LIST_SLOT_NONE);
    EXPECT_EQ(current(again).text, "Unit C");
}

TEST_F(TargetListsTest, AUnitListWithoutFolderOrOption) {
    struct Case {
        const char *name;
        u16 key;
        u32 value;
        u8 flag;
        u32 all_option;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"no unit folder: the leading entries only", 6, 6, 1, 1, {{"", 2}, {"", 1}}},
        {"the option forbids the entry of all", 1, 6, 1, 0,
         {{"", 1}, {"Unit A", 0}, {"Unit C", 0}}},
        {"neither asked for", 1, 0, 0, 1, {{"Unit A", 0}, {"Unit C", 0}}},
    };
    for (const Case &c : cases) {
        put(UNIT_LIST_ALL_OPTION, 0, c.all_option);
        const u8 slot = open(31, c.key, c.value, c.flag);
        ASSERT_NE(slot, LIST_SLOT_NONE) << c.name;
        EXPECT_EQ(rows(slot), c.rows) << c.name;
    }
}

TEST_F(TargetListsTest, AUnitRecordThatDoesNotReadIsShownAsZeroWithAnEvent) {
    w.db.erase({UNIT_WACN, 2});
    const u8 slot = open(31, 1);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot).size(), 2u);
    EXPECT_TRUE(evlog_test_seen(LIST_IDS_EVLOG_UNIT_FIELD));
}

TEST_F(TargetListsTest, TheTalkgroupListOpensOnTheSelectedGroupAndSelectsIt) {
    const u8 slot = open(30, 12);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(current(slot).text, "Police");
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"Fire", 0}, {"Police", 0}}));
    select(slot, -1);
    const auto posts = take(TALKGROUP_MSG_SELECT);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(be16_get(posts[0].data() + 12), 0u);   // talkgroup record of "Fire"
    EXPECT_EQ(be16_get(posts[0].data() + 14), 12u);  // the list key

    // Without getters the list is empty.
    in_pers([] { talkgroup_sources_register(nullptr, nullptr); });
    const u8 empty = open(30, 12);
    ASSERT_NE(empty, LIST_SLOT_NONE);
    EXPECT_TRUE(rows(empty).empty());
}

// A pair answer 0x2C34 (host order) for the client, with the four values base + 1 .. base + 4.
void answer_pair(u8 as_programmed, u16 entry, u16 base) {
    std::vector<u8> m(24, 0);
    const TaskMessage head{24, 0x2C34, 0};
    std::memcpy(m.data(), &head, sizeof head);
    m[8] = NODE;
    m[10] = as_programmed;
    std::memcpy(m.data() + 12, &entry, 2);
    for (u16 i = 0; i < 4; ++i) {
        const u16 v = static_cast<u16>(base + i + 1);
        std::memcpy(m.data() + 14 + 2 * i, &v, 2);
    }
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m.data()));
    kernel_run_until_blocked();
}

TEST_F(TargetListsTest, TheSourceDrivenListsRowsCarryEntryIdSeven) {
    put(SOURCE_FIRST_ITEM, 9, 50);
    in_pers([] { list_register_sources([](u16) -> u16 { return 9; }, nullptr); });
    const u8 slot = open(32, 4);
    in_pers([] { list_register_sources(nullptr, nullptr); });
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"Fire", 7}, {"Police", 7}}));
}

TEST_F(TargetListsTest, ThePairListPlacesOriginalAndUnknownPair) {
    struct Case {
        const char *name;
        u8 as_programmed;
        u16 base;
        std::string opens_on;
        std::string first_row;  // the head row is unreachable when it is not the first
    };
    const std::vector<Case> cases = {
        {"programmed, a pair matches", 1, 10, "Original", "Original"},
        {"not programmed, a pair matches", 0, 20, "Pair 2", "Pair 1"},
        {"not programmed, no pair matches", 0, 90, "Unknown Pair", "Unknown Pair"},
    };
    for (const Case &c : cases) {
        answer_pair(c.as_programmed, 5, c.base);
        const u8 slot = open(17);
        ASSERT_NE(slot, LIST_SLOT_NONE) << c.name;
        EXPECT_EQ(current(slot).text, c.opens_on) << c.name;
        EXPECT_EQ(rows(slot).front().text, c.first_row) << c.name;
    }
}

TEST_F(TargetListsTest, AChosenPairReportsTheEntryOfItsQuery) {
    // A query for the browsed entry: the answer is told with code 1, the choice reports the entry.
    request(0x1CED, 20, [](u8 *b) { be32_put(b + 12, 1); });
    ASSERT_EQ(take(PAIR_MSG_REQUEST).size(), 1u);
    answer_pair(0, 33, 90);
    auto told = take(PAIR_MSG_CLIENT);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(be32_get(told[0].data() + 12), PAIR_CODE_BROWSED);
    EXPECT_EQ(be16_get(told[0].data() + 18), 33u);

    const u8 slot = open(17);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    detail(slot, 1, 0x00070009);
    told = take(PAIR_MSG_CLIENT);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(be32_get(told[0].data() + 12), PAIR_CODE_CHOSEN);
    EXPECT_EQ(be16_get(told[0].data() + 16), 1u);   // the chosen pair's target
    EXPECT_EQ(be16_get(told[0].data() + 18), 33u);  // the browsed entry

    // A query from a list row: told with code 3, the choice reports the detail request's value.
    in_pers([slot] {
        alignas(8) u8 m[uimsg_1c57::BYTES] = {};
        uimsg_set_head(m, uimsg_1c57::ID, sizeof m, UIMSG_KIND_STACK, NODE, LIST_SUB_ENGINE, NODE,
                       LIST_SUB_ENGINE);
        pair_request_for_row(reinterpret_cast<const TaskMessage *>(m), slot);
    });
    const auto queries = take(PAIR_MSG_REQUEST);
    ASSERT_EQ(queries.size(), 1u);
    u16 queried = 0;
    std::memcpy(&queried, queries[0].data() + 10, 2);
    EXPECT_EQ(queried, 0u);  // the target of the row under the cursor
    answer_pair(0, 34, 90);
    told = take(PAIR_MSG_CLIENT);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(be32_get(told[0].data() + 12), PAIR_CODE_ROW);
    detail(slot, 0, 0x00070009);
    told = take(PAIR_MSG_CLIENT);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(be16_get(told[0].data() + 18), 9u);
}

TEST_F(TargetListsTest, AnOptionListOpensOnTheMarkAndAMarkNoRowCarriesEndsAfterOnePass) {
    struct Case {
        const char *name;
        u16 entry;
        u16 mark_item;
        std::string opens_on;
        bool event;
    };
    // Entries 1 and 2 share system 4; entry 3 is on system 5. The group mark is on entry 2.
    const std::vector<Case> cases = {
        {"same system: the mark's row", 1, 7, "7", false},
        {"another system: the row of 100", 3, 7, "100", false},
        {"a mark no row carries: the first row", 1, 55, "5", true},
    };
    for (const Case &c : cases) {
        evlog_test_clear();
        in_pers([&] {
            TaskMessage m{16, 0x2C0F, 0};
            alignas(8) u8 b[16] = {};
            std::memcpy(b, &m, sizeof m);
            b[8] = static_cast<u8>(c.mark_item);
            be16_put(b + 10, 2);
            list_browse_set_group_mark(reinterpret_cast<TaskMessage *>(b));
        });
        const u8 slot = open(12, c.entry);
        ASSERT_NE(slot, LIST_SLOT_NONE) << c.name;
        EXPECT_EQ(current(slot).text, c.opens_on) << c.name;
        EXPECT_EQ(evlog_test_seen(LIST_PAIRS_EVLOG_NO_MARK), c.event) << c.name;
    }
}

TEST_F(TargetListsTest, TheOptionConditionFlagsFollowTheSystemsStatus) {
    struct Case {
        const char *name;
        std::vector<u32> tx_template;
        u32 value;
        std::vector<u8> flags;
    };
    const std::vector<Case> cases = {
        {"status 0", {0, 1, 3}, 0, {1, 0, 1, 1, 1, 1}},
        {"status 1", {2, 3}, 0, {0, 0, 1, 1, 1, 1}},
        {"status 2 (three type-2 entries)", {2, 2, 1, 2}, 0x80000000u, {0, 1, 1, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        w.db[{SYSTEM_TX_TEMPLATE, 4}] = c.tx_template;
        std::vector<u8> flags;
        in_pers([&] {
            OptionList *o = option_list_create(c.value, 1);
            flags.assign(o->flags, o->flags + 6);
            list_cursor_free(o);
        });
        EXPECT_EQ(flags, c.flags) << c.name;
    }
    // Without a system: 0, 1, 1, 1, 1, 1; kind 13 clears flags 2 to 4.
    w.db[{SYSTEM_TX_TEMPLATE, 4}] = {2, 3};
    std::vector<u8> none;
    std::vector<u8> plain;
    in_pers([&] {
        OptionList *o = option_list_create(0x12345678u, 1);
        none.assign(o->flags, o->flags + 6);
        list_cursor_free(o);
        o = option_list_create_plain(1);
        plain.assign(o->flags, o->flags + 6);
        list_cursor_free(o);
    });
    EXPECT_EQ(none, (std::vector<u8>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(plain, (std::vector<u8>{0, 0, 0, 0, 0, 1}));
}

TEST_F(TargetListsTest, ThePeekOfAnOptionListAnswersTheRowsCode) {
    // Entry 3's system has class-1 status 0: only the row of code 100 shows.
    const u8 slot = open(13, 3);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"100", 0}}));
    detail(slot, 0);
    const auto r = take(uimsg_1c1f::ID);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][uimsg_1c1f::VALUE], 100);
}

TEST_F(TargetListsTest, TheNetworkItemsShowTypedItemsWithTheirIds) {
    const u8 slot = open(33);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"Item 4", 6}, {"Item 9", 7}}));
    select(slot, 0);  // type 35
    select(slot, 1);  // type 1: nothing
    const auto posts = take(NETWORK_ITEM_MSG_SELECT);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(be16_get(posts[0].data() + 12), 0u);
    EXPECT_EQ(be16_get(posts[0].data() + 14), 0xFFFFu);
    for (const auto &[type, id] : std::vector<std::pair<u32, u32>>{
             {0, 0}, {1, 7}, {2, 1}, {3, 3}, {4, 6}, {5, 2}, {6, 7}, {200, 7}}) {
        EXPECT_EQ(network_item_entry_id(type), id) << type;
    }
    // A network without an item folder: empty.
    w.current_network = 1;
    const u8 empty = open(33);
    ASSERT_NE(empty, LIST_SLOT_NONE);
    EXPECT_TRUE(rows(empty).empty());
}

TEST_F(TargetListsTest, TheNetworkEntriesOpenOnTheReportedEntry) {
    const u8 slot = open(44);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"North", 0}, {"South", 0}}));
    EXPECT_EQ(current(slot).text, "North");
    select(slot, 1);
    EXPECT_EQ(w.handed, (std::vector<u16>{3}));
    // Call control reports the entry it uses (a deferred call into the PERS task).
    network_entries_report(3);
    run();
    const u8 again = open(44);
    ASSERT_NE(again, LIST_SLOT_NONE);
    EXPECT_EQ(current(again).text, "South");
}

// The slots a kind-34 provider built now visits from its first row to its last.
std::vector<u16> history_slots() {
    std::vector<u16> out;
    IdHistoryList *h = id_history_create();
    if (!ID_HISTORY_OPS.is_empty(h)) {
        ID_HISTORY_OPS.first(h);
        do {
            out.push_back(static_cast<u16>(ID_HISTORY_OPS.get_cursor(h)));
        } while (ID_HISTORY_OPS.next(h) && out.size() <= 2 * ID_HISTORY_SLOTS);
        // And back again toward the newest.
        u32 back = 0;
        while (ID_HISTORY_OPS.prev(h)) {
            ++back;
        }
        EXPECT_EQ(back + 1, out.size());
        EXPECT_EQ(ID_HISTORY_OPS.get_cursor(h), out.front());
    }
    ID_HISTORY_OPS.destroy(h);
    return out;
}

void add_identity(u32 unit, u16 name_node = 0) {
    ids_history_add(IDS_HISTORY_KIND_UNIT, {unit, 0x1A5, 0xBEE00}, name_node);
}

TEST_F(TargetListsTest, TheIdentityHistoryShowsTheLastIdentitiesNewestFirst) {
    // Empty: nothing to show.
    const u8 none = open(34);
    ASSERT_NE(none, LIST_SLOT_NONE);
    EXPECT_TRUE(rows(none).empty());

    // Three identities: slots 3, 2, 1. A name node of type '!' shows its name, one of another
    // type the unit id; an empty name shows as empty and is recorded.
    in_pers([] {
        add_identity(1001, 110);
        add_identity(1002, 112);
        add_identity(1003, 111);
        EXPECT_EQ(history_slots(), (std::vector<u16>{3, 2, 1}));
    });
    const u8 slot = open(34, 9);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"", 0}, {"ID: 1002", 0}, {"Dispatch", 0}}));
    EXPECT_TRUE(evlog_test_seen(LIST_HISTORY_EVLOG_EMPTY_NAME));
    EXPECT_EQ(current(slot).text, "");  // the list opens on the newest

    // Picking the second row posts its address with the list's key.
    select(slot, 1);
    const auto posts = take(ID_HISTORY_MSG_SELECT);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].size(), 36u);
    EXPECT_EQ(posts[0][8], NODE);
    EXPECT_EQ(posts[0][9], LIST_SUB_ENGINE);
    EXPECT_EQ(be32_get(posts[0].data() + 16), 1002u);
    EXPECT_EQ(be16_get(posts[0].data() + 20), 0x1A5u);
    EXPECT_EQ(be32_get(posts[0].data() + 24), 0xBEE00u);
    EXPECT_EQ(be16_get(posts[0].data() + 28), 9u);

    // The open list does not follow a later addition; a new open does.
    in_pers([] { add_identity(1004); });
    EXPECT_EQ(rows(slot).size(), 3u);
    const u8 again = open(34);
    ASSERT_NE(again, LIST_SLOT_NONE);
    EXPECT_EQ(rows(again).front().text, "ID: 1004");
}

TEST_F(TargetListsTest, TheIdentityHistoryIsARingOfTwenty) {
    in_pers([] {
        for (u32 unit = 1; unit <= 25; ++unit) {
            add_identity(unit);
        }
        add_identity(25);  // the newest again: not added
        std::vector<u16> want = {5, 4, 3, 2, 1, 0};
        for (u16 s = 19; s >= 6; --s) {
            want.push_back(s);
        }
        EXPECT_EQ(history_slots(), want);
    });
    const u8 slot = open(34);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    const auto r = rows(slot);
    ASSERT_EQ(r.size(), ID_HISTORY_SLOTS);
    EXPECT_EQ(r.front().text, "ID: 25");
    EXPECT_EQ(r.back().text, "ID: 6");
}

TEST_F(TargetListsTest, TheSuidListShowsTheTableAndRebuildsOnItsChangeNotice) {
    const u8 none = open(48);
    ASSERT_NE(none, LIST_SLOT_NONE);
    EXPECT_TRUE(rows(none).empty());
    in_pers([none] { list_view_close(none, NODE, LIST_SUB_ENGINE); });

    // SUID (WACN 0xBEE00, system 0x1A5, unit): the row shows WACN << 12 | system.
    in_pers([] {
        kmm_suid_select(0xBEE00, 0x1A5, 1001);
        kmm_suid_select(0xFFFFF, 0xFFF, 1002);
    });
    const u8 slot = open(48, LIST_KEY_NONE, 0, 0);
    ASSERT_NE(slot, LIST_SLOT_NONE);
    EXPECT_EQ(list_view_slot(slot)->wrap, 0);
    EXPECT_EQ(rows(slot), (std::vector<Row>{{"SUID: 3202351525", 0}, {"SUID: 4294967295", 0}}));

    // A third SUID: the table's change notice rebuilds the list, the cursor on the first row.
    select(slot, 1);
    in_pers([] { kmm_suid_select(0x00001, 0x001, 1003); });
    EXPECT_EQ(rows(slot).size(), 3u);
    EXPECT_EQ(rows(slot).back().text, "SUID: 4097");
    EXPECT_EQ(current(slot).text, "SUID: 3202351525");

    // Another notice leaves the list as it is.
    auto *provider = list_view_slot(slot)->provider;
    TaskMessage other{};
    other.id = 0x2C4B;
    void *object = provider;
    EXPECT_TRUE(SUID_LIST_OPS.on_message(&other, &object));
    EXPECT_EQ(object, provider);
}

}  // namespace
