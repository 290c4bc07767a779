// tests/board/spi_test.cpp: the serial peripheral bus against the controller and device models:
// selection, bursts through the FIFO, the owner rules and the time limit of a burst.
#include "board/spi.h"

#include <array>
#include <vector>

#include "tests/board/board_layer_fixture.h"
#include "tests/board/thread_runner.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/lcd_model.h"
#include "platform/hw/rtc_model.h"
#include "platform/hw/spi_model.h"

namespace {

class SpiTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        spi_init();
    }

    ThreadRunner threads;
};

KMutex g_lock;

}  // namespace

TEST_F(SpiTest, IdleLevelsAfterInit) {
    // Converter and clock chip idle low; the front-panel link and the accelerometer idle high.
    EXPECT_EQ(spi_model_cs_lines(), 0x0044);
    EXPECT_EQ(spi_model_mode(), 0);
    EXPECT_TRUE(spi_initialised());
}

TEST_F(SpiTest, AnEmptyTransferSendsTheAddressByteAlone) {
    threads.run([] { spi_transfer(nullptr, nullptr, 0, SPI_DEV_PANEL_ARM); });
    EXPECT_EQ(spi_model_bytes(), 1u);  // 0x80 only: the panel took it as its arm frame
    EXPECT_EQ(spi_model_frames(), 1u);
    advance_ms(FRONTPANEL_MODEL_FIRST_REPORT_NS / 1'000'000 + 1);
    EXPECT_TRUE(frontpanel_model_armed());
    EXPECT_EQ(spi_model_cs_lines(), 0x0044);  // deselected again
    EXPECT_EQ(spi_model_mode(), 0);
}

TEST_F(SpiTest, FullDuplexInPlaceAcrossBursts) {
    // 17 bytes are two bursts of the 16-byte FIFO; tx and rx are one buffer.
    rtc_model_set_time(4'102'444'800 - 1);  // 2099-12-31 23:59:59
    static std::array<u8, 17> frame{};
    kmutex_init(&g_lock);
    spi_set_owner_lock(SPI_DEV_RTC, &g_lock);
    threads.run([] {
        frame.fill(0);
        frame[0] = 0x90;  // read from register 0
        KMutexGuard owner(g_lock);
        spi_transfer(frame.data(), frame.data(), frame.size(), SPI_DEV_RTC);
    });
    EXPECT_EQ(spi_model_bytes(), 17u);
    EXPECT_EQ(frame[1 + 2], 0x59);  // seconds
    EXPECT_EQ(frame[1 + 4], 0x23);  // hours
    EXPECT_EQ(frame[1 + 8], 0x99);  // year
}

TEST_F(SpiTest, ATransferOnAnotherBusWhileADeviceIsSelectedLeavesItsModeAndFrameIntact) {
    // The display is selected and waits; meanwhile the converter (another bus) has its transfer,
    // whose end clears the controller's one mode register. The display's bytes then still go to
    // the display (in a new frame that starts with its address byte).
    const u32 before = lcd_model_data_bytes();
    threads.start_only([] {
        spi_select(SPI_DEV_DISPLAY_DATA);
        kthread_delay(2);
        const u8 columns[4] = {1, 2, 3, 4};
        spi_send(columns, nullptr, sizeof columns, SPI_DEV_DISPLAY_DATA);
        spi_deselect(SPI_DEV_DISPLAY_DATA);
    });
    ASSERT_TRUE(threads.run([] {
        u8 frame[4] = {0x08, 0, 0, 0};  // input 1
        spi_transfer(frame, frame, sizeof frame, SPI_DEV_ADC);
    }));
    advance_ms(50);
    EXPECT_EQ(lcd_model_data_bytes(), before + 4);
    EXPECT_EQ(spi_model_mode(), 0);
}

TEST_F(SpiTest, AnotherUserWithoutTheOwnerLockIsFatal) {
    kmutex_init(&g_lock);
    spi_set_owner_lock(SPI_DEV_RTC, &g_lock);
    EXPECT_EXIT(threads.run([] {
                    const u8 cmd[2] = {0x92, 0};
                    spi_transfer(cmd, nullptr, 2, SPI_DEV_RTC);
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(SPI_DEV_RTC, SPI_FATAL_OWNER));
}

TEST_F(SpiTest, ASecondThreadOnAnUnlockedDeviceIsFatal) {
    const u8 read_id[2] = {0x80, 0};
    threads.run([&] { spi_transfer(read_id, nullptr, 2, SPI_DEV_ACCEL); });  // first user
    EXPECT_EXIT(threads.run([] {
                    const u8 again[2] = {0x80, 0};
                    spi_transfer(again, nullptr, 2, SPI_DEV_ACCEL);
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(SPI_DEV_ACCEL, SPI_FATAL_OWNER));
}

TEST_F(SpiTest, DevicesIdleForgetsTheOwners) {
    const u8 read_id[2] = {0x80, 0};
    threads.run([&] { spi_transfer(read_id, nullptr, 2, SPI_DEV_ACCEL); });
    spi_devices_idle();
    threads.run([] {
        const u8 again[2] = {0x80, 0};
        spi_transfer(again, nullptr, 2, SPI_DEV_ACCEL);
    });
    EXPECT_EQ(spi_model_frames(), 2u);
}

TEST_F(SpiTest, BadCallsAreFatal) {
    EXPECT_EXIT(spi_set_owner_lock(10, &g_lock), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(10, 10));
    EXPECT_EXIT(spi_init(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    EXPECT_EXIT(threads.run([] { spi_transfer(nullptr, nullptr, 0, 10); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(10, 10));
    EXPECT_EXIT(threads.run([] { spi_send(nullptr, nullptr, 1, SPI_DEV_ACCEL); }),
                testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(SPI_DEV_ACCEL, SPI_FATAL_NOT_SELECTED));
}

TEST_F(SpiTest, ABusSelectedTwiceWithoutLockingIsFatal) {
    static KMutex adc_lock;
    kmutex_init(&adc_lock);
    spi_set_owner_lock(SPI_DEV_ADC, &adc_lock);
    EXPECT_EXIT(threads.run([] {
                    KMutexGuard owner(adc_lock);
                    spi_select(SPI_DEV_ADC);
                    spi_select(SPI_DEV_ADC);
                }),
                testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(SPI_DEV_ADC, SPI_FATAL_DOUBLE_SELECT));
}

TEST_F(SpiTest, BeforeInitEveryCallIsFatal) {
    spi_shutdown();
    EXPECT_FALSE(spi_initialised());
    EXPECT_EXIT(spi_set_owner_lock(SPI_DEV_RTC, &g_lock), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(SPI_DEV_RTC, 10));
    EXPECT_EXIT(spi_shutdown(), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    EXPECT_EXIT(threads.run([] { spi_transfer(nullptr, nullptr, 0, SPI_DEV_ACCEL); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
    spi_init();  // the power-down loop's restart of the bus
    EXPECT_TRUE(spi_initialised());
}

TEST_F(SpiTest, ShutdownWithADeviceStillSelectedRecordsIt) {
    threads.run([] { spi_select(SPI_DEV_ACCEL); });
    evlog_test_clear();
    spi_shutdown();
    EXPECT_TRUE(recorded(SPI_EVLOG_SELECTED_AT_SHUTDOWN));
    EXPECT_EQ(spi_model_cs_lines(), 0x0044);
}

TEST_F(SpiTest, ABurstThatNeverCompletesIsFatalAfter300Ms) {
    spi_model_stall(true);
    EXPECT_EXIT(threads.run([] {
                    const u8 read_id[2] = {0x80, 0};
                    spi_transfer(read_id, nullptr, 2, SPI_DEV_ACCEL);
                }),
                testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(SPI_DEV_ACCEL, SPI_FATAL_BURST_TIME));
}

TEST_F(SpiTest, AStallShorterThanTheLimitOnlyDelays) {
    spi_model_stall(true);
    static bool done = false;
    threads.start_only([] {
        const u8 read_id[2] = {0x80, 0};
        spi_transfer(read_id, nullptr, 2, SPI_DEV_ACCEL);
        done = true;
    });
    EXPECT_FALSE(done);
    advance_ms(250);
    EXPECT_FALSE(done);
    spi_model_stall(false);
    advance_ms(1);
    EXPECT_TRUE(done);
}

TEST_F(SpiTest, AReceiveErrorIsFatal) {
    spi_model_inject_receive_error();
    EXPECT_EXIT(threads.run([] {
                    const u8 read_id[2] = {0x80, 0};
                    spi_transfer(read_id, nullptr, 2, SPI_DEV_ACCEL);
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(SPI_DEV_ACCEL, SPI_FATAL_RX_ERROR));
}
