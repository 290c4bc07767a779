// board/expander.cpp: the output expander's shadows, its writes on bus device 5 and the fixed
// operations of its users.
#include "board/expander.h"

#include <array>

#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/spi.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"

namespace {

constexpr u32 EXPANDER_VALUE_LIMIT = 16;
constexpr u32 EXPANDER_ALL = 0x0F;
constexpr u32 PORT1_MODE_MASK = 0x0B;  // bits 0, 1 and 3

KMutex g_mutex;
bool g_initialised;
std::array<u8, EXPANDER_PORTS> g_shadow;

struct ExpanderLock {
    ExpanderLock() { kmutex_lock(&g_mutex); }
    ~ExpanderLock() { kmutex_unlock(&g_mutex); }
    ExpanderLock(const ExpanderLock &) = delete;
    ExpanderLock &operator=(const ExpanderLock &) = delete;
};

ExpanderGpsInput g_gps_input_1;
ExpanderGpsInput g_gps_input_2;

void gps_field(ExpanderGpsInput input, const u32 *value) {
    if (input != nullptr) {
        input(*value != 0 ? 1 : 0);
    }
}
void gps_field_1(u32 *value) { gps_field(g_gps_input_1, value); }
void gps_field_2(u32 *value) { gps_field(g_gps_input_2, value); }

}  // namespace

void expander_init(void) {
    if (g_initialised) {
        return;
    }
    kmutex_init(&g_mutex);
    g_initialised = true;
    spi_wait_initialised();
    spi_set_owner_lock(SPI_DEV_EXPANDER, &g_mutex);
}

void expander_write(u32 port, u32 value, u32 mask) {
    if (port >= EXPANDER_PORTS) {
        fatal(port, EXPANDER_PORTS, SYS_HERE());
    }
    if (value >= EXPANDER_VALUE_LIMIT || mask >= EXPANDER_VALUE_LIMIT) {
        fatal(value >= EXPANDER_VALUE_LIMIT ? value : mask, EXPANDER_VALUE_LIMIT, SYS_HERE());
    }
    if (!g_initialised) {
        // Before expander_init every port is still at its power-on 0; the power-down path
        // switches port 1 off whether or not the IO_HI start ever ran.
        if ((value & mask) != 0) {
            evlog_record(EXPANDER_EVLOG_NOT_STARTED, __builtin_return_address(0), port, value);
        }
        return;
    }
    ExpanderLock lock;
    const u8 next = static_cast<u8>((value & mask) | (g_shadow[port] & ~mask & EXPANDER_ALL));
    if (next == g_shadow[port]) {
        return;
    }
    g_shadow[port] = next;
    const u8 byte = static_cast<u8>(board_description()->expander_select[port] | next);
    spi_transfer(&byte, nullptr, 1, SPI_DEV_EXPANDER);
}

void expander_set_bits(u32 port, u32 bits, u32 on) {
    expander_write(port, on != 0 ? bits : ~bits & EXPANDER_ALL, bits);
}

u32 expander_bits_all_set(u32 port, u32 bits) {
    if (port >= EXPANDER_PORTS) {
        fatal(port, EXPANDER_PORTS, SYS_HERE());
    }
    return (g_shadow[port] & bits) == bits ? 1 : 0;
}

u32 expander_port2_bit2(void) {
    ExpanderLock lock;
    return (g_shadow[2] >> 2) & 1u;
}

void expander_set_gps_inputs(ExpanderGpsInput input_1, ExpanderGpsInput input_2) {
    g_gps_input_1 = input_1;
    g_gps_input_2 = input_2;
}

void expander_gps_start(u32 *input_1, u32 *input_2) {
    expander_init();
    *input_2 = panel_field_register(PANEL_FIELD_GPS_2, gps_field_2) != 0 ? 1 : 0;
    *input_1 = panel_field_register(PANEL_FIELD_GPS_1, gps_field_1) != 0 ? 1 : 0;
    expander_set_bits(2, 0x3, 1);
}

void expander_gps_supply_on(void) { expander_set_bits(2, 0x4, 1); }
void expander_gps_supply_off(void) { expander_set_bits(2, 0x4, 0); }
void expander_port1_off(void) { expander_write(1, 0, EXPANDER_ALL); }

void expander_port1_mode(u32 flag) {
    expander_write(1, flag != 0 ? 0x3 : 0x9, PORT1_MODE_MASK);
}

void expander_port1_model_mode(u32 flag) {
    if (board_pc_digit9_is_1_or_2() != 0) {
        expander_port1_mode(flag);
    } else {
        expander_port1_default();
    }
}

void expander_port1_default(void) { expander_write(1, 0x1, PORT1_MODE_MASK); }

void expander_port1_start(void) {
    expander_write(1, 0x4, EXPANDER_ALL);
    expander_port1_default();
}

void expander_port0_bits12(u32 value) { expander_set_bits(0, 0x6, value); }
void expander_port0_bit2(u32 value) { expander_set_bits(0, 0x4, value); }
void expander_port0_bit1(u32 value) { expander_set_bits(0, 0x2, value); }
void expander_port0_bit0(u32 on) { expander_set_bits(0, 0x1, on); }
