// board/frontpanel.cpp: the front-panel status word and its field callbacks, the accessory
// outputs and request, and the hardware revision byte.
#include "board/frontpanel.h"

#include <array>
#include <cstring>

#include "board/expander.h"
#include "board/gpio.h"
#include "board/platform.h"
#include "board/spi.h"
#include "platform/hw/regbus.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 PANEL_HALF_ABSENT = 0xFFFF;
constexpr u8 REVISION_PRESET = 0xCC;
constexpr u32 REVISION_HIGH_NIBBLE = 0xC;
constexpr u32 ACCESSORY_CHANNELS = 2;
constexpr u32 EXPANDER_ACCESSORY_PORT = 3;

struct PanelField {
    u32 last;
    PanelFieldCallback callback;
};
std::array<PanelField, PANEL_FIELDS> g_fields;
volatile bool g_first_status_pending = true;  // until the first status interrupt

bool g_accessory_started;
PanelAccessoryCallback g_accessory_callback;

bool g_revision_read;
u32 g_revision_code;
u32 g_model_bit0;
u32 g_model_bit1;
u32 g_hw_byte_1 = 1;

// Runs in IO_HI: the accessory request reported by field 3.
void accessory_request(void *payload) {
    if (!g_accessory_started) {
        fatal(0, 0, SYS_HERE());
    }
    u32 value = 0;
    std::memcpy(&value, payload, sizeof value);
    if (g_accessory_callback != nullptr && value != 0) {
        g_accessory_callback();
    }
}

void accessory_field(u32 *value) {
    void *payload = msg_alloc_call(TASK_IO_HI, accessory_request, sizeof *value);
    std::memcpy(payload, value, sizeof *value);
    msg_post(TASK_IO_HI);
}

void check_channel(u32 channel) {
    if (channel >= ACCESSORY_CHANNELS) {
        fatal(channel, ACCESSORY_CHANNELS, SYS_HERE());
    }
}

void accessory_drive(u32 channel, u32 on) {
    const u8 bit = board_description()->expander_acc_drive[channel];
    expander_set_bits(EXPANDER_ACCESSORY_PORT, bit, on);
}

void accessory_enable(u32 channel, u32 on) {
    const u8 bit = board_description()->expander_acc_enable[channel];
    expander_set_bits(EXPANDER_ACCESSORY_PORT, bit, on);
}

}  // namespace

void panel_status_start(void) {
    if (board_hw_revision() != BOARD_HW_REVISION_PANEL) {
        return;
    }
    {
        KIntrGuard masked;
        reg_write32(PANEL_STATUS_HIGH_REG, 0);
        for (PanelField &f : g_fields) {
            f.last = 0;
        }
    }
    irq2_mask_set(IRQ2_BIT_PANEL);
    spi_transfer(nullptr, nullptr, 0, SPI_DEV_PANEL_ARM);
    const u64 start = sys_time_ms();
    while (g_first_status_pending && sys_time_ms() - start < PANEL_FIRST_STATUS_WAIT_MS) {
        sys_wait_raw(sys_time_raw() + sys_ms_to_raw(1));
    }
}

void panel_status_isr(void) {
    u32 high = 0;
    u32 low = 0;
    {
        KIntrGuard masked;
        high = reg_read32(PANEL_STATUS_HIGH_REG) & 0xFFFF;
        low = reg_read32(PANEL_STATUS_LOW_REG) & 0xFFFF;
        if (high == PANEL_HALF_ABSENT || low == PANEL_HALF_ABSENT) {
            return;
        }
        reg_write32(PANEL_STATUS_HIGH_REG, 0);
    }
    g_first_status_pending = false;
    const u32 status = (high << 16) | low;
    const BoardDescription *bd = board_description();
    for (u32 i = 0; i < PANEL_FIELDS; ++i) {
        u32 value = (status & bd->panel_mask[i]) >> bd->panel_shift[i];
        PanelField &f = g_fields[i];
        if (value != f.last && f.callback != nullptr) {
            KSchedGuard lock;
            task_set_context(BOARD_CTX_PANEL);
            (void)msg_seq_draw();
            f.callback(&value);
            task_clear_context();
        }
        f.last = value;
    }
    // A set accessory request is reported again on every status interrupt.
    g_fields[PANEL_FIELD_ACCESSORY].last = 0;
}

u32 panel_field_register(u32 field, PanelFieldCallback callback) {
    if (field >= PANEL_FIELDS) {
        evlog_record(PANEL_EVLOG_BAD_FIELD, __builtin_return_address(0), field, 0);
        return 0;
    }
    if (callback == nullptr) {
        evlog_record(PANEL_EVLOG_NULL_CALLBACK, __builtin_return_address(0), field, 0);
        return g_fields[field].last;
    }
    KIntrGuard masked;
    g_fields[field].callback = callback;
    return g_fields[field].last;
}

void panel_accessory_start(void) {
    if (g_accessory_started) {
        fatal(0, 0, SYS_HERE());
    }
    g_accessory_started = true;
    (void)panel_field_register(PANEL_FIELD_ACCESSORY, accessory_field);
    const BoardDescription *bd = board_description();
    const u32 drives = bd->expander_acc_drive[0] | bd->expander_acc_drive[1];
    expander_set_bits(EXPANDER_ACCESSORY_PORT, drives, 0);
}

void panel_accessory_on(u32 channel, PanelAccessoryCallback callback) {
    check_channel(channel);
    if (channel == 0) {
        g_accessory_callback = callback;
    }
    accessory_drive(channel, 1);
}

void panel_accessory_off(u32 channel) {
    check_channel(channel);
    accessory_drive(channel, 0);
    if (channel == 0) {
        g_accessory_callback = nullptr;
    }
}

void panel_accessory_enable(u32 channel) {
    check_channel(channel);
    accessory_enable(channel, 1);
}

void panel_accessory_disable(u32 channel) {
    check_channel(channel);
    accessory_enable(channel, 0);
}

void panel_accessory_sequence(void) {
    panel_accessory_off(0);
    panel_accessory_off(1);
    panel_accessory_disable(1);
    task_sleep_ms(20);
    accessory_drive(0, 1);
    task_sleep_ms(20);
    panel_accessory_enable(1);
    task_sleep_ms(50);
    accessory_drive(1, 1);
    task_sleep_ms(100);
    accessory_drive(0, 0);
}

u32 board_hw_revision(void) {
    if (g_revision_read) {
        return g_revision_code;
    }
    const u8 tx = 0;
    u8 rx = REVISION_PRESET;
    spi_transfer(&tx, &rx, 1, SPI_DEV_REVISION);
    g_revision_read = true;
    if ((rx >> 4) == REVISION_HIGH_NIBBLE) {
        g_revision_code = BOARD_HW_REVISION_PANEL;
        g_model_bit0 = rx & 1u;
        g_model_bit1 = (rx >> 1) & 1u;
        g_hw_byte_1 = ((rx >> 3) & 1u) ^ 1u;
    }
    return g_revision_code;
}

u32 board_model_bit0(void) { return g_model_bit0; }
u32 board_model_bit1(void) { return g_model_bit1; }
u32 board_hw_byte_1(void) { return g_hw_byte_1; }

u32 board_revision_word(void) { return reg_read32(BOARD_REVISION_REG) & 0xFFFF; }
