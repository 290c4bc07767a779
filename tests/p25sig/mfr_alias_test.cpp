// The talker alias: the seven-bit packing against fixed bytes, nothing offered or taken before an
// alias was packed, and the whole periodic item a load packs (the alias's configuration and the
// channel's mode are the test's own: their readers are wrapped).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "callctl/p25_air.h"
#include "p25sig/services/mfr_alias.h"
#include "platform/kernel/kernel.h"
#include "storage/config_db.h"

namespace {

struct Config {
    bool wrapped = false;
    const char *alias = "";
};
Config g_config;

}  // namespace

extern "C" {
bool __real__Z10db_is_openj(u32 n);
bool __real__Z15db_has_instanceP10LbmVersionjj(DbHandle *h, u32 id, u32 instance);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u16 __real__Z14db_read_stringP10LbmVersionjttjPcb(DbHandle *, u32, u16, u16, u32, char *, bool);
int __real__Z20chan_is_net_mode_onev(void);

bool __wrap__Z10db_is_openj(u32 n) { return g_config.wrapped ? true : __real__Z10db_is_openj(n); }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(DbHandle *h, u32 id, u32 instance) {
    return g_config.wrapped ? true : __real__Z15db_has_instanceP10LbmVersionjj(h, id, instance);
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                 u8 bits, bool is_signed, bool strict) {
    // The only number the alias reads is its enable flag.
    return g_config.wrapped ? 1u
                            : __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element,
                                                                          bits, is_signed, strict);
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(DbHandle *h, u32 id, u16 instance, u16 size,
                                                   u32 reserved, char *out, bool strict) {
    if (!g_config.wrapped) {
        return __real__Z14db_read_stringP10LbmVersionjttjPcb(h, id, instance, size, reserved, out,
                                                             strict);
    }
    std::snprintf(out, size, "%s", g_config.alias);
    return static_cast<u16>(std::strlen(out));
}
int __wrap__Z20chan_is_net_mode_onev(void) {
    return g_config.wrapped ? 1 : __real__Z20chan_is_net_mode_onev();
}
}  // extern "C"

namespace {

std::vector<u8> pack(const char *text) {
    u8 out[9] = {0xEE, 0, 0, 0, 0, 0, 0, 0, 0xEE};  // guards either side
    mfr_alias_pack(text, static_cast<u32>(std::strlen(text)), out + 1);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[8], 0xEE);
    return std::vector<u8>(out + 1, out + 8);
}

TEST(MfrAlias, EightCharactersPackSevenBitsEachFirstBitFirst) {
    EXPECT_EQ(pack("ABCDEFGH"), (std::vector<u8>{0x83, 0x0A, 0x1C, 0x48, 0xB1, 0xA3, 0xC8}));
    // A shorter text is padded with zero characters; only eight count; the eighth bit is dropped.
    EXPECT_EQ(pack("A"), (std::vector<u8>{0x82, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pack("ABCDEFGHIJKL"), pack("ABCDEFGH"));
    EXPECT_EQ(pack("\xC1"), pack("A"));
    EXPECT_EQ(pack("\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F"), std::vector<u8>(7, 0xFF));
}

TEST(MfrAlias, NothingIsOfferedOrTakenBeforeAnAliasWasPacked) {
    mfr_alias_reset_for_tests();
    mfr_alias_setup();  // no database: no alias
    EXPECT_EQ(mfr_alias_state(), MFR_ALIAS_NEVER_LOADED);
    EXPECT_EQ(mfr_alias_block(), nullptr);
    SignallingMessage m{};
    std::memcpy(&m.payload, "INTRUDER", 8);
    mfr_alias_on_message(&m);
    char text[16];
    EXPECT_EQ(mfr_alias_received(text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

// The transmit scheduler copies a whole periodic item: the 12-byte block (header, the seven
// packed bytes), then zeros to the item's end. A load packs only the alias bytes, so a shorter
// alias after a longer one leaves nothing of it, and bytes 12 to 23 stay zero.
TEST(MfrAlias, ALoadPacksTheAliasIntoTheBlockAndLeavesTheRestOfTheItemZero) {
    kernel_init(KConfig{});  // the first packing registers with the signalling registry
    mfr_alias_reset_for_tests();
    g_config = {true, "ABCDEFGH"};
    auto item = [](std::vector<u8> packed) {
        std::vector<u8> want = {0x01, 0x00, 0x00, MAKER_MFID, 0x07};
        want.insert(want.end(), packed.begin(), packed.end());
        want.resize(MFR_ALIAS_ITEM_BYTES, 0);
        return want;
    };
    for (const char *alias : {"ABCDEFGH", "\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", "A"}) {
        SCOPED_TRACE(alias);
        g_config.alias = alias;
        mfr_alias_setup();
        ASSERT_EQ(mfr_alias_state(), MFR_ALIAS_READY);
        const u8 *block = mfr_alias_block();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::vector<u8>(block, block + MFR_ALIAS_ITEM_BYTES), item(pack(alias)));
    }
    g_config = {};
    mfr_alias_reset_for_tests();
    kernel_shutdown();
}

TEST(MfrAlias, WithoutAHeldAliasTheCallerIsNamedByItsProgrammedName) {
    mfr_alias_reset_for_tests();
    char text[16] = "old";
    u32 length = 99;
    u16 icon = 7;
    // No lookup wired: no name.
    EXPECT_EQ(mfr_format_caller_name(P25Address{2002, 0, 0}, text, sizeof text, 1, &length, &icon),
              0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);
    mfr_alias_set_ops({.system_class = nullptr,
                       .format_id_name =
                           [](const P25Address &a, u32 size, char *out, u32 *n) {
                               *n = static_cast<u32>(std::snprintf(out, size, "UNIT %u", a.unit_id));
                               return u32{1};
                           },
                       .add_hook = nullptr});
    EXPECT_EQ(mfr_format_caller_name(P25Address{2002, 0, 0}, text, sizeof text, 1, &length, &icon),
              1u);
    EXPECT_STREQ(text, "UNIT 2002");
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(icon, 7) << "the alias's icon only with an alias";
    mfr_alias_reset_for_tests();
}

}  // namespace
