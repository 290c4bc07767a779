// board/display.cpp: the display controller's start, refresh, contrast and frame writes on bus
// devices 1, 2 and 3.
#include "board/display.h"

#include <cstring>

#include "board/gpio.h"
#include "board/spi.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr s8 DISPLAY_CONTRAST_START = 38;
constexpr u8 CONTRAST_BITS = 0x3F;
constexpr u32 PAGE_COMMANDS = 4;

KMutex g_mutex;
bool g_initialised;
const DisplayDriver *g_driver;
s8 g_contrast = DISPLAY_CONTRAST_START;
Timer *g_refresh;

struct DisplayLock {
    DisplayLock() {
        if (!g_initialised) {
            fatal(0, 0, __builtin_return_address(0));
        }
        kmutex_lock(&g_mutex);
    }
    ~DisplayLock() { kmutex_unlock(&g_mutex); }
    DisplayLock(const DisplayLock &) = delete;
    DisplayLock &operator=(const DisplayLock &) = delete;
};

void commands(const u8 *bytes, u32 count) {
    spi_transfer(bytes, nullptr, count, SPI_DEV_DISPLAY_CMD);
}

// The driver's operations; their callers hold the display mutex.
void drv_init(void) {
    spi_set_owner_lock(SPI_DEV_DISPLAY_CMD, &g_mutex);
    spi_set_owner_lock(SPI_DEV_DISPLAY_DATA, &g_mutex);
    spi_set_owner_lock(SPI_DEV_DISPLAY_RESET, &g_mutex);
    // The controller's reset line is held while device 3 is selected.
    spi_select(SPI_DEV_DISPLAY_RESET);
    spi_send(nullptr, nullptr, 0, SPI_DEV_DISPLAY_RESET);
    sys_delay_us(DISPLAY_RESET_US);
    spi_deselect(SPI_DEV_DISPLAY_RESET);
}

void drv_restart(void) {
    u8 bytes[BOARD_DISPLAY_START_BYTES + 4];
    std::memcpy(bytes, board_description()->display_start, BOARD_DISPLAY_START_BYTES);
    u8 *tail = bytes + BOARD_DISPLAY_START_BYTES;
    tail[0] = DISPLAY_CMD_CONTRAST;
    tail[1] = static_cast<u8>(g_contrast) & CONTRAST_BITS;
    tail[2] = DISPLAY_CMD_ON;
    tail[3] = DISPLAY_CMD_NOP;
    commands(bytes, sizeof bytes);
}

void drv_off(void) {
    const u8 off = DISPLAY_CMD_OFF;
    commands(&off, 1);
}

void drv_write_frame(const u8 *frame) {
    for (u32 page = 0; page < DISPLAY_PAGES; ++page) {
        const u8 head[PAGE_COMMANDS] = {DISPLAY_CMD_COLUMN_HIGH, DISPLAY_CMD_COLUMN_LOW,
                                        static_cast<u8>(DISPLAY_CMD_PAGE + page),
                                        DISPLAY_CMD_START_LINE};
        commands(head, PAGE_COMMANDS);
        spi_transfer(frame + page * DISPLAY_COLUMNS, nullptr, DISPLAY_COLUMNS,
                     SPI_DEV_DISPLAY_DATA);
    }
}

void drv_set_contrast(s8 value) {
    g_contrast = value;
    const u8 bytes[2] = {DISPLAY_CMD_CONTRAST,
                         static_cast<u8>(static_cast<u8>(value) & CONTRAST_BITS)};
    commands(bytes, sizeof bytes);
}

void drv_raw_command(u8 command) { commands(&command, 1); }

// Task 8: the periodic restart.
void refresh_call(void *) {
    DisplayLock lock;
    g_driver->restart();
}

void refresh_expiry(void) { msg_post_call(TASK_UIMMI_ENGINE, refresh_call); }

}  // namespace

const DisplayDriver kDisplayDriver = {
    .geometry = {128, 60, 252, 252, 1},
    .contrast_max = DISPLAY_CONTRAST_MAX,
    .contrast_min = DISPLAY_CONTRAST_MIN,
    .init = drv_init,
    .restart = drv_restart,
    .off = drv_off,
    .write_frame = drv_write_frame,
    .set_contrast = drv_set_contrast,
    .raw_command = drv_raw_command,
};

void display_init(void) {
    if (g_initialised) {
        fatal(0, 0, SYS_HERE());
    }
    kmutex_init(&g_mutex);
    g_initialised = true;
    g_driver = &kDisplayDriver;
    DisplayLock lock;
    g_driver->init();
}

void display_on(void) {
    DisplayLock lock;
    if (g_refresh == nullptr) {
        g_refresh = tmr_create_callback(refresh_expiry);
        tmr_start_periodic(g_refresh, DISPLAY_REFRESH_MS);
    }
    g_driver->restart();
}

void display_off(void) {
    DisplayLock lock;
    if (g_refresh != nullptr) {
        tmr_delete(&g_refresh);
    }
    g_driver->off();
}

void display_set_contrast(s8 value) {
    DisplayLock lock;
    g_driver->set_contrast(value);
}

bool display_started(void) { return g_initialised; }

s8 display_contrast(void) { return g_contrast; }
s8 display_contrast_max(void) { return kDisplayDriver.contrast_max; }
s8 display_contrast_min(void) { return kDisplayDriver.contrast_min; }

void display_geometry(u8 *buffer) {
    std::memcpy(buffer, kDisplayDriver.geometry, DISPLAY_GEOMETRY_BYTES);
}

void board_display_call(const u8 *frame) {
    DisplayLock lock;
    g_driver->write_frame(frame);
}

void display_raw_command(u8 command) {
    DisplayLock lock;
    g_driver->raw_command(command);
}
