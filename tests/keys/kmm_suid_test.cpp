// tests/keys/kmm_suid_test.cpp: the SUID table: packing, selection (zero values, shared
// identities, a full table), the system check, and the stored authentication keys' flags and
// deletion (kept while the table is full).
#include <array>

#include "keys/kmm_suid.h"
#include "tests/keys/kmm_session_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using Suid = std::array<u8, 7>;

class KmmSuidTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        in_pers([] { kmm_suid_reset_for_tests(1); });
    }
    static Suid current(u8 *flag = nullptr, u8 *ok = nullptr) {
        Suid s{};
        u8 f = 0;
        const u8 r = kmm_suid_current(&f, s.data());
        if (flag != nullptr) {
            *flag = f;
        }
        if (ok != nullptr) {
            *ok = r;
        }
        return s;
    }
    static Suid pack(u32 wacn, u16 system, u32 unit) {
        Suid s{};
        suid_pack(wacn, system, unit, s.data());
        return s;
    }
};

}  // namespace

TEST_F(KmmSuidTest, BeforeTheBuildTheTableIsEmptyAndSelectsNothing) {
    u8 ok = 1;
    u16 count = 1;
    Suid s{};
    in_pers([&] {
        kmm_suid_reset_for_tests(0);
        kmm_suid_select(0xABCDE, 0x123, 0x456);
        count = kmm_suid_count();
        s = current(nullptr, &ok);
    });
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(s, Suid{});
}

TEST_F(KmmSuidTest, SelectionPacksFindsSharesAndFallsToNoEntry) {
    struct Step {
        u32 wacn;
        u16 system;
        u32 unit;
        u16 slot;
        u16 count;
    };
    const Step steps[] = {
        {0xABCDE, 0x123, 0x000456, 0, 1},
        {0xABCDE, 0x123, 0x000457, 1, 2},
        {0xABCDE, 0x123, 0x000456, 0, 2},  // the same identity shares its entry
        {0, 0x123, 0x456, KMM_SUID_NONE, 2},
        {0xABCDE, 0, 0x456, KMM_SUID_NONE, 2},
        {0xABCDE, 0x123, 0, KMM_SUID_NONE, 2},
    };
    for (const Step &st : steps) {
        u16 slot = 0, count = 0;
        in_pers([&] {
            kmm_suid_select(st.wacn, st.system, st.unit);
            slot = kmm_session()->suid_slot;
            count = kmm_suid_count();
        });
        EXPECT_EQ(slot, st.slot) << std::hex << st.wacn << " " << st.system << " " << st.unit;
        EXPECT_EQ(count, st.count);
    }
    Suid s{};
    u8 cur = 0, flag = 9;
    in_pers([&] { kmm_suid_entry(0, &cur, &flag, s.data()); });
    EXPECT_EQ(s, (Suid{0xAB, 0xCD, 0xE1, 0x23, 0x00, 0x04, 0x56}));
    EXPECT_EQ(flag, 0u);
    u8 known[4] = {};
    in_pers([&] {
        known[0] = kmm_suid_system_known(pack(0xABCDE, 0x123, 99).data());
        known[1] = kmm_suid_system_known(pack(0xABCDE, 0x124, 0x456).data());
        known[2] = kmm_suid_system_known(pack(0, 0x123, 0x456).data());
        known[3] = kmm_suid_system_known(pack(0xABCDE, 0, 0x456).data());
    });
    EXPECT_EQ((std::array<u8, 4>{known[0], known[1], known[2], known[3]}),
              (std::array<u8, 4>{1, 0, 0, 0}));
}

TEST_F(KmmSuidTest, AFullTableSelectsNoEntryAndKeepsTheKeysOfSuidsItLacks) {
    const u8 key[16] = {};  // the contents do not matter here
    u16 slot = 0, count = 0;
    bool kept = false, flagged = false;
    in_pers([&] {
        for (u32 unit = 1; unit <= 20; ++unit) {
            kmm_suid_select(0x12345, 0x678, unit);
        }
        kmm_suid_select(0x12345, 0x678, 21);
        slot = kmm_session()->suid_slot;
        count = kmm_suid_count();
        authkey_set(key, pack(0x12345, 0x678, 21).data());  // a network without room
        authkey_set(key, pack(0x12345, 0x678, 3).data());
        kmm_suid_mark_stored_keys();
        kept = authkey_find_index(pack(0x12345, 0x678, 21).data()) < AUTHKEY_ENTRIES;
        flagged = kmm_suid_entry_at(2)->key_stored == 1;
    });
    EXPECT_EQ(slot, KMM_SUID_NONE);
    EXPECT_EQ(count, KMM_SUID_ENTRIES);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(flagged);
    EXPECT_TRUE(evlog_test_seen(KMM_SUID_EVLOG_KEPT_KEYS));
}

TEST_F(KmmSuidTest, TheKeyOfASuidWithoutEntryIsDeletedWhileTheTableHasRoom) {
    const u8 key[16] = {};
    bool gone = false, flagged = false;
    in_pers([&] {
        kmm_suid_select(0x12345, 0x678, 1);
        authkey_set(key, pack(0x12345, 0x678, 1).data());
        authkey_set(key, pack(0x54321, 0x678, 1).data());
        kmm_suid_mark_stored_keys();
        gone = authkey_find_index(pack(0x54321, 0x678, 1).data()) >= AUTHKEY_ENTRIES;
        flagged = kmm_suid_entry_at(0)->key_stored == 1;
    });
    EXPECT_TRUE(gone);
    EXPECT_TRUE(flagged);
}

// A configuration left closed (a programmed image the radio could not open) never stops the
// radio: the build is recorded and waits for a later opening without deleting a stored key, and a
// channel change keeps the current SUID.
TEST_F(KmmSuidTest, AClosedConfigurationIsRecordedAndNeitherBuildsNorDeletes) {
    const u8 key[16] = {};
    bool kept = false, built_later = true;
    u16 slot_after_change = 0;
    in_pers([&] {
        kmm_suid_reset_for_tests(0);
        authkey_set(key, pack(0x12345, 0x678, 9).data());
        kmm_suid_table_init();
        kept = authkey_find_index(pack(0x12345, 0x678, 9).data()) < AUTHKEY_ENTRIES;
        kmm_suid_select(0x12345, 0x678, 9);  // not built: selects nothing
        built_later = kmm_suid_count() != 0;
    });
    EXPECT_TRUE(kept);
    EXPECT_FALSE(built_later);
    EXPECT_TRUE(evlog_test_seen(KMM_SUID_EVLOG_NO_DATABASE));
    evlog_test_clear();
    in_pers([&] {
        kmm_suid_reset_for_tests(1);
        kmm_suid_select(0x12345, 0x678, 9);
        kmm_suid_network_changed(3);
        slot_after_change = kmm_session()->suid_slot;
    });
    EXPECT_EQ(slot_after_change, 0u);
    EXPECT_TRUE(evlog_test_seen(KMM_SUID_EVLOG_NO_DATABASE));
}
