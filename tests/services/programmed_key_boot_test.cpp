// tests/services/programmed_key_boot_test.cpp: the key programmed in the configuration in the
// booted radio. With a storage location in 0x1DF08 the key store holds the key at start, as the
// programmed key record (found with lookup kind 4) of keyset 1; a DES key of wrong parity, or an
// algorithm code the radio does not know, is not stored and leaves an event.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "keys/keystore.h"
#include "platform/kernel/kernel.h"
#include "services/svc_glue.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u16 kSln = 77;
constexpr u16 kKeyId = 0x1234;

// Made before the boots (the booted child inherits it): a fresh key every run.
u8 g_key[32];
u32 g_key_length;

void make_key(u32 length, bool des_parity_right) {
    std::random_device rd;
    for (u32 i = 0; i < length; ++i) {
        u8 b = static_cast<u8>(rd());
        if (des_parity_right) {
            b = static_cast<u8>((b & 0xFE) | (key_byte_parity(b & 0xFE) ^ 1));
        }
        g_key[i] = b;
    }
    if (!des_parity_right) {
        g_key[3] = static_cast<u8>(g_key[3] ^ 1);  // one byte of even parity at least
        g_key[3] = static_cast<u8>((g_key[3] & 0xFE) | key_byte_parity(g_key[3] & 0xFE));
    }
    g_key_length = length;
}

// The default configuration with record 223 holding the programmed key (elements: the first
// `elements` bytes of g_key).
std::string configuration(u32 algorithm_code, u32 elements) {
    std::string text = codeplug::default_text();
    const std::string at = "  instance 0\n    6 = 1001\n";
    const size_t pos = text.find(at);
    if (pos == std::string::npos) {
        return {};
    }
    std::string values = "  instance 0\n    6 = 1001\n    8 = " + std::to_string(kSln) +
                         "\n    9 = " + std::to_string(kKeyId) + "\n    10 = ";
    for (u32 i = 0; i < elements; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", i == 0 ? "" : ", ", g_key[i]);
        values += hex;
    }
    values += "\n    11 = " + std::to_string(algorithm_code) + "\n";
    text.replace(pos, at.size(), values);
    return text;
}

// 0: the programmed key is there, as configured; 1..: what differs.
int key_is_stored() {
    const KeyRecord *p = keystore_programmed_record();
    for (u32 i = 0; i < 3000 && p->sln == KEYSTORE_SLN_EMPTY; ++i) {
        kthread_delay(1);
    }
    const KeyRecord *r = nullptr;
    if (!keystore_find_key(&r, kSln, 1, KEY_LOOKUP_PROGRAMMED, KEYSET_STATE_ANY)) {
        return 1;
    }
    if (r != p || r->keyset != 1 || r->key_id != kKeyId || r->algid != KEY_ALG_DES_OFB) {
        return 2;
    }
    if (r->key_length != g_key_length || std::memcmp(r->key, g_key, g_key_length) != 0) {
        return 3;
    }
    // A programmed key is not a table key: lookups outside kind 4 and 7 do not see it.
    return keystore_find_key(&r, kSln, 0, KEY_LOOKUP_ANY, KEYSET_STATE_ANY) ? 4 : 0;
}

// 0: the event is recorded and the store holds no programmed key.
int key_is_refused() {
    for (u32 i = 0; i < 3000 && !evlog_test_seen(SVC_EVLOG_PROGRAMMED_KEY); ++i) {
        kthread_delay(1);
    }
    if (!evlog_test_seen(SVC_EVLOG_PROGRAMMED_KEY)) {
        return 1;
    }
    const KeyRecord *r = nullptr;
    return keystore_programmed_record()->sln != KEYSTORE_SLN_EMPTY ||
                   keystore_find_key(&r, kSln, 0, KEY_LOOKUP_ANY_ALL, KEYSET_STATE_ANY)
               ? 2
               : 0;
}

TEST(ProgrammedKeyBoot, AProgrammedDesKeyIsInTheStoreAtStartAsKeyset1Kind4) {
    make_key(8, true);
    const std::string text = configuration(1, 8);
    ASSERT_FALSE(text.empty());
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot boot = board.boot(key_is_stored);
    EXPECT_EQ(boot.ended, sim::Ended::RETURNED);
    EXPECT_EQ(boot.code, 0u);
    // Every start loads it again.
    EXPECT_EQ(board.boot(key_is_stored).code, 0u);
}

TEST(ProgrammedKeyBoot, AKeyOfWrongParityOrUnknownAlgorithmIsNotStoredAndLeavesAnEvent) {
    struct Case {
        const char *what;
        u32 code;
        u32 length;
        bool parity_right;
        u32 elements;
    };
    const Case cases[] = {
        {"DES key of wrong parity", 1, 8, false, 8},
        {"algorithm code 3", 3, 8, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_key(c.length, c.parity_right);
        const std::string text = configuration(c.code, c.elements);
        ASSERT_FALSE(text.empty());
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
        const sim::Boot boot = board.boot(key_is_refused);
        EXPECT_EQ(boot.ended, sim::Ended::RETURNED);
        EXPECT_EQ(boot.code, 0u);
    }
}

}  // namespace
