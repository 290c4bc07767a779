// tests/keys/keystore_boot_test.cpp: the key store in the booted radio: keys, keysets and
// authentication keys stored by the PERS task come back after a restart; a zeroize leaves no key
// byte in the NV items (read by the host inspector) nor in the working slots; a power cut at
// every flash step of a key-store save leaves the old store or the new one; the own unit RSI is
// changed through a configuration update.
#include "keys/keystore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "keys/kmm_rsi.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

// Key bytes 0xC0, 0xC1, ... 0xDF: easy to find in a hex dump.
const u8 *key_bytes() {
    static u8 k[32];
    for (u8 i = 0; i < 32; ++i) {
        k[i] = static_cast<u8>(0xC0 + i);
    }
    return k;
}
const u8 SUID[7] = {0xBE, 0xE0, 0x00, 0x01, 0x00, 0x03, 0xE9};  // WACN 0xBEE00, system 1, unit 1001

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

void wait_saved() {
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

// Runs fn in the PERS task (the key store's owner) and waits for the save it starts.
void in_pers_and_save(void (*fn)(void)) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        void (*f)(void);
        std::memcpy(&f, payload, sizeof f);
        f();
    }, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    msg_post(TASK_PERS);
    task_sleep_ms(50);
    wait_saved();
}

void store(u16 sln, u16 key_id, u8 kind) {
    const KeyRecord *r = nullptr;
    keystore_store_key(&r, 0x02, KEY_ALG_AES256, sln, key_id, kind, key_bytes(), 32, nullptr, 0);
}

int store_old() {
    loaded();
    in_pers_and_save([] {
        store(10, 0x11, KEY_KIND_TRAFFIC);
        authkey_set(key_bytes(), SUID);
        keystore_save();
    });
    task_sleep_ms(2000);  // the block manager's write-back and background erase settle
    return 0;
}

// The representative save: one key-encryption key more and the other keyset of the group active.
void store_new_in_pers() {
    store(0x1000 + 70, 0x22, KEY_KIND_KEK);
    keystore_activate_keyset(0x02);
    keystore_save();
}

// 68 traffic keys more: the table's second item (records 68 and up) holds some.
int store_many() {
    loaded();
    in_pers_and_save([] {
        for (u16 sln = 20; sln < 20 + 68; ++sln) {
            store(sln, sln, KEY_KIND_TRAFFIC);
        }
        keystore_save();
    });
    task_sleep_ms(2000);
    return 0;
}

int store_new() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    in_pers_and_save(store_new_in_pers);
    shared()->steps_at_end = flash_steps();
    return 0;
}

// 1: the old store, 2: the new one, 10 more with the 68 further keys; anything else neither (8:
// no traffic key, 9: no authentication key).
int g_read_result;

void read_store_in_pers() {
    const KeyRecord *r = nullptr;
    const bool old_key = keystore_find_key(&r, 10, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ANY) &&
                         r->key_id == 0x11 && std::memcmp(r->key, key_bytes(), 32) == 0;
    const bool new_kek = keystore_find_key(&r, 0x1000 + 70, 0x02, KEY_KIND_KEK, KEYSET_STATE_ANY);
    const bool many = keystore_find_key(&r, 20 + 67, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ANY);
    const bool active2 = keystore_get_keyset_state(0x02) == KEYSET_STATE_ACTIVE;
    const u8 *auth = nullptr;
    u16 auth_length = 0;
    const bool auth_key = authkey_get(0x0003E9, 0xBEE00, 0x001, &auth, &auth_length) &&
                          std::memcmp(auth, key_bytes(), 16) == 0;
    g_read_result = !old_key                ? 8
                    : !auth_key             ? 9
                    : !new_kek && !active2  ? 1 + (many ? 10 : 0)
                    : new_kek && active2    ? 2 + (many ? 10 : 0)
                                            : 3;
}

// Read in the PERS task, once its start has loaded the store.
int read_store() {
    loaded();
    g_read_result = 0;
    msg_post_call(TASK_PERS, [](void *) { read_store_in_pers(); });
    while (g_read_result == 0) {
        task_sleep_ms(10);
    }
    return g_read_result;
}

std::pair<int, std::string> inspect(const std::string &image, const char *item) {
    std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", item};
    testing::internal::CaptureStdout();
    const int status = fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data()));
    return {status, testing::internal::GetCapturedStdout()};
}

TEST(KeystoreBoot, KeysKeysetsAndAuthenticationKeysSurviveARestart) {
    sim::Board board;
    ASSERT_EQ(board.boot(store_old).ended, sim::Ended::RETURNED);
    EXPECT_EQ(board.boot(read_store).code, 1u);
    ASSERT_EQ(board.boot(store_new).ended, sim::Ended::RETURNED);
    EXPECT_EQ(board.boot(read_store).code, 2u);
    ASSERT_EQ(board.boot(store_many).ended, sim::Ended::RETURNED);
    EXPECT_EQ(board.boot(read_store).code, 12u);
}

int zeroize_with_working_copies() {
    loaded();
    in_pers_and_save([] {
        store(KEYSTORE_SLN_TEMP_KEY, 1, KEY_KIND_TRAFFIC);
        const KeyRecord *kek = nullptr;
        keystore_find_key(&kek, 10, 0, KEY_KIND_TRAFFIC, KEYSET_STATE_ANY);
        const KeyRecord *copy = nullptr;
        keystore_copy_to_slot(&copy, kek, KEYSTORE_SLN_KEK_COPY);
        keystore_zeroize(KEYSTORE_ZEROIZE_ALL);
        keystore_save();
    });
    for (u32 i = 0; i < KEYSTORE_WORKING_SLOTS; ++i) {
        const KeyRecord *s = keystore_working_slot(i);
        if (s->sln != 0 || s->key_length != 0 || s->key[0] != 0) {
            return 10 + static_cast<int>(i);
        }
    }
    const KeyRecord *r = nullptr;
    if (keystore_find_key(&r, KEYSTORE_SLN_ANY, 0, KEY_LOOKUP_ANY_ALL, KEYSET_STATE_ANY)) {
        return 2;
    }
    task_sleep_ms(2000);
    return 0;
}

TEST(KeystoreBoot, ZeroizeLeavesNoKeyByteInTheLiveItemsNorInTheWorkingSlots) {
    sim::Board board;
    ASSERT_EQ(board.boot(store_old).ended, sim::Ended::RETURNED);
    const std::string image = board.state_dir() + "/flash.img";
    // "C0 C1 C2 C3": the first bytes of the stored key, as the inspector prints them.
    const auto before = inspect(image, "5");
    ASSERT_EQ(before.first, 0);
    ASSERT_NE(before.second.find(" C0 C1 C2 C3"), std::string::npos) << before.second.substr(0, 200);

    ASSERT_EQ(board.boot(zeroize_with_working_copies).code, 0u);
    for (const char *item : {"5", "6"}) {
        const auto after = inspect(image, item);
        ASSERT_EQ(after.first, 0);
        EXPECT_EQ(after.second.find(" C0 C1 C2 C3"), std::string::npos) << "item " << item;
    }
    EXPECT_EQ(board.boot(read_store).code, 8u) << "nothing came back after the restart";
}

int set_unit_rsi() {
    loaded();
    if (kmm_read_rsi(RSI_CLASS_UNIT) != 1001) {
        return 1;  // the default configuration's
    }
    kmm_write_rsi(RSI_CLASS_UNIT, 2'345'678);
    return kmm_read_rsi(RSI_CLASS_UNIT) == 2'345'678 ? 0 : 2;
}

int read_unit_rsi() {
    loaded();
    return kmm_read_rsi(RSI_CLASS_UNIT) == 2'345'678 ? 0 : 3;
}

TEST(KeystoreBoot, TheOwnUnitRsiIsAConfigurationValueThatAnUpdateChanges) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(set_unit_rsi).code, 0u);
    EXPECT_EQ(board.boot(read_unit_rsi).code, 0u);
}

constexpr u32 PARTS = 2;

class KeystorePowerCut : public testing::TestWithParam<u32> {};

TEST_P(KeystorePowerCut, OldOrNewStoreAfterACutAtEveryStepOfASave) {
    sim::Board board;
    ASSERT_EQ(board.boot(store_old).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(read_store).code, 1u);
    const auto restore = powercut::keep_image(board);

    restore();
    const sim::Boot calibration = board.boot(store_new);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_store).code, 2u);

    powercut::cut_at_every_step(
        board, {"key store", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4}, restore,
        store_new, read_store, [](const sim::Boot &b, std::string *what) {
            *what = "the key store reads " + std::to_string(b.code);
            return b.code == 2   ? powercut::Found::NEW
                   : b.code == 1 ? powercut::Found::OLD
                                 : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Keys, KeystorePowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
