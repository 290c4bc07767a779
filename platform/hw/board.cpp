// platform/hw/board.cpp: the kept RAM, the ways a boot ends, and the processor's jump.
#include "platform/hw/board.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "platform/hw/line_log.h"

namespace {

// Without a supervisor (unit tests) the kept RAM is this process's own block.
std::array<u8, BOARD_RAM_KEPT_BYTES> g_local_ram;
u8 *g_ram = g_local_ram.data();
u32 g_ram_bytes = BOARD_RAM_KEPT_BYTES;
BoardEndHook g_end_hook = nullptr;
BoardPowerDownHook g_power_down_hook = nullptr;

constexpr std::array<const char *, 10> kBootEndNames = {
    "RETURNED", "RESET", "LOADER", "WATCHDOG", "FATAL",
    "TRAP", "POWER_DOWN", "POWER_CUT", "HUNG", "CRASHED",
};

}  // namespace

u8 *board_ram(void) { return g_ram; }

void *board_ram_ptr(u32 board_address) {
    if (board_address < BOARD_RAM_BASE || board_address - BOARD_RAM_BASE >= g_ram_bytes) {
        return nullptr;
    }
    return g_ram + (board_address - BOARD_RAM_BASE);
}

u32 board_ram_address(const void *host) {
    const u8 *p = static_cast<const u8 *>(host);
    if (p < g_ram || p >= g_ram + g_ram_bytes) {
        return 0;
    }
    return BOARD_RAM_BASE + static_cast<u32>(p - g_ram);
}

void board_ram_attach(u8 *host, u32 bytes) {
    if (host == nullptr) {  // back to the process's own block
        g_ram = g_local_ram.data();
        g_ram_bytes = BOARD_RAM_KEPT_BYTES;
        return;
    }
    g_ram = host;
    g_ram_bytes = bytes;
}

const char *boot_end_name(BootEnd why) {
    const size_t i = static_cast<size_t>(why);
    return i < kBootEndNames.size() ? kBootEndNames[i] : "UNKNOWN";
}

void board_set_end_hook(BoardEndHook hook) { g_end_hook = hook; }

void board_set_power_down_hook(BoardPowerDownHook hook) { g_power_down_hook = hook; }

void board_powered_down(u32 detail) {
    if (g_power_down_hook != nullptr) {
        g_power_down_hook(detail);
    }
}

void board_end_boot(BootEnd why, u32 detail) {
    if (g_end_hook != nullptr) {
        g_end_hook(why, detail);  // records the reason; a test's hook may jump back instead
    }
    std::fflush(stdout);
    std::fflush(stderr);
    line_log_flush_all();  // the models' logs keep no line back
    _exit(static_cast<int>(why));
}

void board_cpu_jump(u32 address) {
    board_end_boot(address == BOARD_RESET_ENTRY ? BootEnd::RESET : BootEnd::LOADER, address);
}
