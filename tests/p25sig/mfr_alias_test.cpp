// The talker alias: the seven-bit packing against fixed bytes, and nothing offered or taken
// before an alias was packed (no database here).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "p25sig/services/mfr_alias.h"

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
