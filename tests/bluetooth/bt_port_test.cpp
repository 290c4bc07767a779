// tests/bluetooth/bt_port_test.cpp: the port layer under the Bluetooth kit: thread priorities by
// name, the 10 ms clock of the OS services, the pool hooks and the settings store in NV item 17.
#include "bluetooth/bt_port.h"

#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/bt_pool.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "storage/nv_store.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class BtPortTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        bt_cfg_reset_for_tests();
        bt_port_install_os();
        bt_pool_install();
        bt_pool_reset();
    }
    void TearDown() override {
        nv_test_unload();  // the open session is dropped with the store
        BoardLayerTest::TearDown();
    }
    // The store loaded and one outer session open, so no save reaches the DATABASE task.
    void load_store() {
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        session_ = true;
    }
    static std::vector<u8> item17() {
        std::vector<u8> v(BT_SETTINGS_ITEM_BYTES);
        nv_read(BT_NV_SETTINGS, v.data(), BT_SETTINGS_ITEM_BYTES);
        return v;
    }
    bool session_ = false;
};

TEST_F(BtPortTest, OnlyTheExactUartReceiveNameRunsAtPriority4) {
    EXPECT_EQ(bt_port_thread_priority("UartReceiveThread"), 4u);
    EXPECT_EQ(bt_port_thread_priority("UartReceiveThreadX"), 28u);
    EXPECT_EQ(bt_port_thread_priority("UartReceive"), 28u);
    EXPECT_EQ(bt_port_thread_priority("KitStartThread"), 28u);
}

TEST_F(BtPortTest, SleepsTruncateToTicksAndTheClockStepsBy10) {
    u32 t0 = 0, t1 = 0, t2 = 0;
    run_in_thread([&] {
        t0 = bsp_time_ms();
        bsp_sleep_ms(9);  // 0 ticks: only a yield
        t1 = bsp_time_ms();
        bsp_sleep_ms(25);  // 2 ticks
        t2 = bsp_time_ms();
    });
    run();
    advance_ms(100);
    EXPECT_EQ(t1, t0);
    EXPECT_EQ(t2 - t0, 20u);
    EXPECT_EQ(t0 % 10, 0u);
}

TEST_F(BtPortTest, TimedSemaphoreWaitAnswersMinusOneAtItsDeadline) {
    int r1 = 5, r2 = 5;
    run_in_thread([&] {
        void *s = bsp_sem_create(1);
        r1 = bsp_sem_acquire_timed(s, 50);
        r2 = bsp_sem_acquire_timed(s, 50);
        bsp_sem_destroy(s);
    });
    run();
    advance_ms(100);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, -1);
}

TEST_F(BtPortTest, PoolRoundsTo8AndOwnsOnlyItsOwnBlocks) {
    u8 *a = static_cast<u8 *>(bt_pool_alloc(1));
    u8 *b = static_cast<u8 *>(bt_pool_alloc(9));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(bt_pool_used(), 24u);
    EXPECT_EQ(bt_pool_check(b), b);
    int outside = 0;
    EXPECT_EQ(bt_pool_free_if_owned(&outside), 0);
    // A kit block lies in the pool: the release goes to the kit's heap.
    void *k = btkit_alloc(40);
    EXPECT_EQ(bt_pool_free_if_owned(k), 1);
    EXPECT_EQ(btkit_alloc(40), k);  // the kit's heap gives the freed block back
}

TEST_F(BtPortTest, SettingsUpTo1500BytesAreStoredAndLongerOnesRefused) {
    load_store();
    bt_cfg_init();
    EXPECT_FALSE(bt_cfg_has_load_hook());  // nothing stored: no load adapter at this start
    const std::string full(1500, 'k');
    EXPECT_EQ(bt_cfg_save(full.data(), 1500), 1);
    EXPECT_TRUE(bt_cfg_has_load_hook());
    std::vector<u8> v = item17();
    EXPECT_EQ(be32_get(v.data()), 1500u);
    EXPECT_EQ(std::string(v.begin() + 4, v.end()), full);

    const std::string over(1501, 'x');
    EXPECT_EQ(bt_cfg_save(over.data(), 1501), 0);
    EXPECT_TRUE(evlog_test_seen(BT_EVLOG_CFG_SAVE_TOO_LONG));
    EXPECT_EQ(item17(), v);  // unchanged

    char back[BT_SETTINGS_MAX];
    EXPECT_EQ(bt_cfg_load(back), 1500u);
    EXPECT_EQ(std::string(back, 1500), full);
}

TEST_F(BtPortTest, AChangeWithinAMinuteIsHeldUntilTheFlush) {
    load_store();
    bt_cfg_init();
    EXPECT_EQ(bt_cfg_save("a = 1", 5), 1);
    EXPECT_EQ(be32_get(item17().data()), 5u);
    EXPECT_EQ(bt_cfg_save("a = 22", 6), 1);  // within the minute: held in RAM
    EXPECT_EQ(be32_get(item17().data()), 5u);
    char back[BT_SETTINGS_MAX];
    EXPECT_EQ(bt_cfg_load(back), 6u);  // the kit reads its latest text
    bt_cfg_flush();                    // power-down
    EXPECT_EQ(be32_get(item17().data()), 6u);
}

TEST_F(BtPortTest, AStoredLengthAbove1500IsRecordedAndTheItemCleared) {
    load_store();
    std::vector<u8> bad(BT_SETTINGS_ITEM_BYTES, 'z');
    be32_put(bad.data(), 1501);
    nv_write(BT_NV_SETTINGS, bad.data(), BT_SETTINGS_ITEM_BYTES);
    bt_cfg_init();
    EXPECT_TRUE(evlog_test_seen(BT_EVLOG_CFG_STORED_TOO_LONG));
    EXPECT_EQ(item17(), std::vector<u8>(BT_SETTINGS_ITEM_BYTES, 0));
    EXPECT_FALSE(bt_cfg_has_load_hook());
}

TEST_F(BtPortTest, WithoutALoadedStoreASaveKeepsNothing) {
    bt_cfg_init();
    EXPECT_EQ(bt_cfg_save("a = 1", 5), 0);
}

}  // namespace
