// tests/ui/screens/list_cfg_lookup_test.cpp: the lists' configuration readers over a small
// database 1 (tests/ui/screens/fake_config.h):
//   network 2: first-table key 7, second-table key 9; network 3: keys 0
//   first code table (key, code, name): (5, 1, 0) (7, 3, item 50 "Fire") (7, 42, 0) (8, 3, 0)
//   second code table: (9, 3, item 51 "Ops") (9, 4, 0)
//   systems 0 (code entries) and 1 (none); member lists 4 (system 1) and 5 (system 9: none)
//   code entries: code 3 text item 52 "Three"; template classes 13 "Code %0", 14 "Hi %0"
#include "ui/screens/list_cfg_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/config_get.h"
#include "tests/support/boot_ladder.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/fake_config.h"

namespace fc = fake_config;

namespace {
u16 g_entry_kind = 1;
CfgSchemeEntry g_scheme{13, 0, 0};
}  // namespace

extern "C" {
u16 __wrap__Z21cfg_entry_system_kindt(u16) { return g_entry_kind; }
u16 __wrap__Z22cfg_entry_system_indext(u16 entry) { return static_cast<u16>(entry % 2); }
void __wrap__Z23cfg_lookup_scheme_entryttP14CfgSchemeEntry(u16, u16, CfgSchemeEntry *out) {
    *out = g_scheme;
}
}

namespace {

class ListCfgLookupTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { boot_ladder_up(BootRung::TASKS, true); }
    static void TearDownTestSuite() { boot_ladder_down(); }
    void SetUp() override {
        fc::reset();
        g_entry_kind = 1;
        g_scheme = {13, 0, 0};
        fc::set(CFG_NET_CODE_KEY_FIRST, 2, 7);
        fc::set(CFG_NET_CODE_KEY_SECOND, 2, 9);
        fc::set(CFG_NET_CODE_KEY_FIRST, 3, 0);
        fc::set(CFG_NET_CODE_KEY_SECOND, 3, 0);
        const u32 first[][3] = {{5, 1, 0}, {7, 3, 50}, {7, 42, 0}, {8, 3, 0}};
        for (u32 i = 0; i < 4; ++i) {
            fc::set(CFG_CODE1_KEY, i, first[i][0]);
            fc::set(CFG_CODE1_CODE, i, first[i][1]);
            fc::set(CFG_CODE1_NAME, i, first[i][2]);
        }
        const u32 second[][3] = {{9, 3, 51}, {9, 4, 0}};
        for (u32 i = 0; i < 2; ++i) {
            fc::set(CFG_CODE2_KEY, i, second[i][0]);
            fc::set(CFG_CODE2_CODE, i, second[i][1]);
            fc::set(CFG_CODE2_NAME, i, second[i][2]);
        }
        fc::text(0x14900, 50, "Fire");
        fc::text(0x14900, 51, "Ops");
        fc::text(0x14900, 52, "Three");
        fc::text(0x14900, 60, "Code %0");
        fc::text(0x14900, 61, "Hi %0");
        fc::set(CFG_SYSTEM_HAS_CODES, 0, std::vector<u32>{0, 1});
        fc::set(CFG_SYSTEM_HAS_CODES, 1, std::vector<u32>{0, 0});
        fc::set(CFG_MEMBER_LIST_SYSTEM, 4, std::vector<u32>{0, 1});
        fc::set(CFG_MEMBER_LIST_SYSTEM, 5, std::vector<u32>{0, 9});
        fc::set(CFG_CODE_ENTRY_CODE, 0, 3);
        fc::set(CFG_CODE_ENTRY_TEXT, 0, 52);
        fc::set(CFG_TEMPLATE_ITEM, 13, std::vector<u32>{0, 60});
        fc::set(CFG_TEMPLATE_ITEM, 14, std::vector<u32>{0, 61});
        evlog_test_clear();
    }
};

TEST_F(ListCfgLookupTest, CodeNamesComeFromTheNetworksTables) {
    struct Case {
        u16 code;
        u16 network;
        std::string first;
        bool second_found;
        std::string second;
        u16 second_item;
    };
    const Case cases[] = {
        {3, 2, "Fire", true, "Ops", 51},  // named in both tables
        {42, 2, "", false, "", 0},        // first table without a name item; second lacks it
        {4, 2, "", true, "", 0},          // second table holds it without a name
        {3, 3, "", false, "", 0},         // a network with key 0: no second table
        {3, 0xFFFF, "", false, "", 0},    // no network
    };
    for (const Case &c : cases) {
        char text[16] = "junk";
        u8 length = 99;
        list_code_name_first(c.code, c.network, text, sizeof text, &length);
        EXPECT_EQ(std::string(text), c.first) << c.code << "/" << c.network;
        EXPECT_EQ(length, c.first.size());
        u16 item = 77;
        std::memcpy(text, "junk", 5);
        EXPECT_EQ(list_code_name_second(c.code, c.network, text, sizeof text, &length, &item),
                  c.second_found);
        EXPECT_EQ(std::string(text), c.second);
        EXPECT_EQ(item, c.second_item);
    }
    // A short buffer keeps size - 1 characters.
    char small[3] = {};
    u8 length = 0;
    list_code_name_first(3, 2, small, sizeof small, &length);
    EXPECT_EQ(std::string(small), "Fi");
    EXPECT_EQ(length, 2);
    EXPECT_FALSE(list_code_name_none(3, &length, nullptr));
    EXPECT_EQ(length, 0);
}

TEST_F(ListCfgLookupTest, TheSystemOfAnEntryOrAList) {
    SystemRef r{};
    list_system_of(2, 0xFFFF, &r);  // kind 1, system 0 with code entries
    EXPECT_EQ(r.system, 0);
    EXPECT_EQ(r.has_codes, 1);
    g_entry_kind = 2;
    list_system_of(2, 0xFFFF, &r);
    EXPECT_EQ(r.system, 0xFFFF);
    EXPECT_EQ(r.has_codes, 0);
    list_system_of(0xFFFF, 5, &r);  // a list naming a system beyond the table
    EXPECT_EQ(r.system, 0xFFFF);
    EXPECT_FALSE(evlog_test_seen(LIST_CFG_EVLOG_ENTRY_AND_LIST));
    g_entry_kind = 1;
    list_system_of(2, 4, &r);  // both: the list holds
    EXPECT_EQ(r.system, 1);
    EXPECT_EQ(r.has_codes, 0);
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_ENTRY_AND_LIST));
}

TEST_F(ListCfgLookupTest, CodeEntriesAndTheirTexts) {
    const SystemRef with_codes{1, 0};
    const SystemRef without{0, 1};
    struct Case {
        const SystemRef *system;
        u8 code;
        u32 scheme_class;
        u16 text;
        u32 klass;
        std::string shown;
    };
    const Case cases[] = {
        {&with_codes, 3, 13, 52, 13, "Three"},    // its own text
        {&with_codes, 7, 13, 0xFFFF, 13, "Code 7"},
        {&with_codes, 42, 13, 0xFFFF, 13, "Code 42"},
        {&without, 3, 13, 0xFFFF, 13, "Code 3"},  // the system keeps no code entries
        {&with_codes, 100, 12, 0xFFFF, 14, "Hi 100"},  // codes above 99 are class 14
        {&without, 5, 12, 0xFFFF, 12, ""},        // a class without a template: recorded
    };
    for (const Case &c : cases) {
        g_scheme = {c.scheme_class, 1, 0};
        CodeEntry e{};
        list_code_entry(c.system, c.code, 0, &e);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text) << int{c.code};
        EXPECT_EQ(e.klass, c.klass) << int{c.code};
        EXPECT_EQ(e.flag_a, 1);
        char text[16] = "junk";
        list_code_text(&e, sizeof text, text);
        EXPECT_EQ(std::string(text), c.shown) << int{c.code};
    }
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_NO_TEMPLATE));
    evlog_test_clear();
    CodeEntry e{};
    list_code_entry(&with_codes, 101, 0, &e);
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_BAD_CODE));
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_CODE_ABOVE_100));
    list_code_entry(nullptr, 3, 0, &e);
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_NO_SYSTEM));
    list_code_entry(&with_codes, 3, 0, nullptr);
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_NO_OUTPUT));
    char text[4];
    list_code_text(&e, 0, text);
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_TEXT_NO_SIZE));
    list_code_text(&e, 4, nullptr);
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_TEXT_NO_BUFFER));
}

// The count of a code entry is the system tables' template check of the system the entry is
// looked up on: variant 0 the transmit template's, 1 the receive template's; none set gives 0.
TEST_F(ListCfgLookupTest, CodeEntryCountsComeFromTheTemplateChecks) {
    static u16 asked_tx = 0;
    static u16 asked_rx = 0;
    list_cfg_set_template_checks(
        [](u16 system) -> u8 { asked_tx = system; return static_cast<u8>(system + 2); },
        [](u16 system) -> u8 { asked_rx = system; return static_cast<u8>(system + 5); });
    const SystemRef system1{0, 1};
    CodeEntry e{};
    list_code_entry(&system1, 3, 0, &e);
    EXPECT_EQ(e.count, 3);
    EXPECT_EQ(asked_tx, 1);
    list_code_entry(&system1, 3, 1, &e);
    EXPECT_EQ(e.count, 6);
    EXPECT_EQ(asked_rx, 1);
    const SystemRef none{0, 0xFFFF};
    list_code_entry(&none, 3, 0, &e);
    EXPECT_EQ(asked_tx, 0xFFFF) << "the check records a missing system itself";
    list_cfg_set_template_checks(nullptr, nullptr);
    list_code_entry(&system1, 3, 1, &e);
    EXPECT_EQ(e.count, 0);
}

TEST_F(ListCfgLookupTest, WhetherACodeIsShown) {
    struct Case {
        u8 code;
        u32 klass;
        u16 text;
        u8 flag_b;
        CodeShownOptions o;
        bool shown;
    };
    const Case cases[] = {
        {3, 13, 0xFFFF, 0, {{0, 0, 0, 0, 0, 1}}, true},   // class 13, o5
        {3, 13, 5, 0, {{0, 0, 0, 0, 0, 0}}, true},        // class 13, own text
        {3, 13, 0xFFFF, 0, {{0, 0, 0, 0, 0, 0}}, false},
        {16, 13, 5, 0, {{0, 0, 0, 0, 0, 0}}, false},      // above 15 needs o1
        {16, 13, 5, 0, {{0, 1, 0, 0, 0, 0}}, true},
        {3, 13, 5, 0, {{1, 0, 0, 0, 0, 1}}, false},       // o0 hides class 13
        {3, 14, 0xFFFF, 0, {{1, 0, 0, 0, 0, 0}}, true},   // class 14: o0
        {3, 14, 0xFFFF, 0, {{0, 0, 0, 0, 1, 0}}, true},   // ... or o4
        {3, 14, 0xFFFF, 0, {{0, 1, 1, 1, 0, 1}}, false},
        {3, 2, 0xFFFF, 1, {{0, 0, 1, 0, 0, 0}}, true},    // other: o2 with flag B
        {3, 2, 0xFFFF, 1, {{0, 0, 0, 1, 0, 0}}, false},   // o3 needs flag B clear
        {3, 2, 0xFFFF, 0, {{0, 0, 0, 1, 0, 0}}, true},
        {3, 2, 0xFFFF, 1, {{1, 0, 1, 0, 0, 0}}, false},   // o0 hides
        {20, 2, 0xFFFF, 1, {{0, 0, 1, 0, 0, 0}}, false},  // above 15 without o1
    };
    for (const Case &c : cases) {
        const CodeEntry e{c.code, c.text, c.klass, 0, c.flag_b, 0};
        EXPECT_EQ(list_code_shown(&e, c.o), c.shown)
            << int{c.code} << " class " << c.klass << " o " << int{c.o.o[0]} << int{c.o.o[1]}
            << int{c.o.o[2]} << int{c.o.o[3]} << int{c.o.o[4]} << int{c.o.o[5]};
    }
}

TEST_F(ListCfgLookupTest, TwoDigitCodesAndOptions) {
    fc::set(CFG_CODE_REF, 1, 0);  // names no record
    fc::set(CFG_CODE_REF, 2, 6);
    fc::set(CFG_CODE_DIGITS_1E, 6, std::vector<u32>{4, 2});
    fc::set(CFG_CODE_REF, 3, 7);
    fc::set(CFG_CODE_DIGITS_1E, 7, std::vector<u32>{18, 0});
    fc::set(CFG_CODE_REF, 4, 8);  // a record the configuration does not hold
    fc::set(CFG_CODE_DIGITS_31, 2, std::vector<u32>{0, 9});
    fc::set(CFG_CODE_DIGITS_31, 3, std::vector<u32>{19, 0});
    const std::pair<u16, u8> by_item[] = {{1, 100}, {2, 42}, {3, 101}, {4, 100}, {9, 100}};
    for (const auto &[instance, code] : by_item) {
        u8 out = 0;
        list_code_of_item(instance, &out);
        EXPECT_EQ(out, code) << instance;
    }
    EXPECT_TRUE(evlog_test_seen(LIST_CFG_EVLOG_ABSENT));
    const std::pair<u16, u8> by_31[] = {{0, 100}, {2, 9}, {3, 102}, {5, 100}};
    for (const auto &[instance, code] : by_31) {
        u8 out = 0;
        list_code_of_record31(instance, &out);
        EXPECT_EQ(out, code) << instance;
    }
    EXPECT_FALSE(list_zone_wrap_option());
    EXPECT_FALSE(list_option_1260d());
    fc::set(CFG_ZONE_WRAP, 0, std::vector<u32>{3, 0});
    fc::set(CFG_LIST_OPTION, 0, 1);
    EXPECT_TRUE(list_zone_wrap_option());
    EXPECT_TRUE(list_option_1260d());
    fc::set(CFG_LIST_OPTION, 0, 2);
    EXPECT_FALSE(list_option_1260d());
    fc::db.open = false;
    EXPECT_FALSE(list_zone_wrap_option());
}

}  // namespace
