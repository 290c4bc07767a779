// runtime/bootargs.cpp
#include "runtime/bootargs.h"

#include <cstring>

#include "BaseLibrary/small_services.h"
#include "platform/byteorder.h"
#include "platform/regs/leon2_regs.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/hrt.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr size_t BOOTARGS_MARKER_INDEX = 4;  // argv[0][4]: 'B' the loader's, 'F' the system's
constexpr const char *BOOTARGS_SYSTEM_ARGV0 = "QxxxF";
// Lengths the parse needs: the loader's argv[1] holds mode, flag and command character, its
// argv[4] the port character at [1]; a legacy argv[1] holds five characters.
constexpr u32 BOOTARGS_MODE_TEXT_MIN = 3;
constexpr u32 BOOTARGS_PORT_TEXT_MIN = 2;
constexpr u32 BOOTARGS_LEGACY_TEXT_MIN = 5;
constexpr u32 BOOTARGS_LOADER_MIN_COUNT = 5;   // a loader vector with fewer arguments sets nothing
constexpr u32 BOOTARGS_OPTIONS_INDEX = 7;

constexpr u32 LEON2_CCR_DATA_CACHE = 0xC;      // bits 3:2, the data cache state

struct StartFlags {
    char start_mode;      // 0 without a vector
    char mode_char;
    bool warm;
    u8 maintenance;
    char command;
    char port;
    bool loader_check;
    BootOptions options;
    bool flag_b_taken;
    char variant_char;
};
constexpr StartFlags kStartFlagsDefault = {0, 0, false, 0, 0, BOOT_PORT_DEFAULT, true, {0, 0},
                                           false, 0};
StartFlags g_flags = kStartFlagsDefault;

struct RestartRequest {
    u32 reason;
    u8 maintenance;
    char port;
    char flag;
};
RestartRequest g_restart = {RESTART_REASON_NONE, 0, BOOT_PORT_DEFAULT, BOOT_FLAG_CHAR_DEFAULT};

SysShutdownHooks g_shutdown_hooks;

u8 *args_block(void) { return board_ram(); }

// The vector's texts after the checks: every pointer below the count lies in the string area
// and its text ends there. Only argv[0] may be null (a legacy vector).
struct ArgVector {
    u32 count;
    const char *argv[BOOTARGS_MAX_COUNT];
    u32 len[BOOTARGS_MAX_COUNT];
};

bool args_read(ArgVector *v) {
    const u8 *ram = args_block();
    *v = ArgVector{};
    const u32 count = be32_get(ram + BOOTARGS_COUNT);
    if (count > BOOTARGS_MAX_COUNT) {
        return false;
    }
    v->count = count;
    if (count == 0) {
        return true;
    }
    const u32 vector = be32_get(ram + BOOTARGS_VECTOR);
    if (vector < BOARD_RAM_BASE + BOOTARGS_SLOTS || vector % 4 != 0 ||
        vector - BOARD_RAM_BASE + 4 * count > BOOTARGS_EMPTY_VECTOR) {
        return false;
    }
    const u32 slots = vector - BOARD_RAM_BASE;
    for (u32 i = 0; i < count; ++i) {
        const u32 p = be32_get(ram + slots + 4 * i);
        if (p == 0 && i == 0) {
            continue;
        }
        if (p < BOARD_RAM_BASE + BOOTARGS_STRINGS || p >= BOARD_RAM_BASE + BOOTARGS_STRINGS_END) {
            return false;
        }
        const u32 at = p - BOARD_RAM_BASE;
        const void *nul = std::memchr(ram + at, '\0', BOOTARGS_STRINGS_END - at);
        if (nul == nullptr) {
            return false;
        }
        v->argv[i] = reinterpret_cast<const char *>(ram + at);
        v->len[i] = static_cast<u32>(static_cast<const u8 *>(nul) - (ram + at));
    }
    return true;
}

char classify(char c) {
    switch (c) {
    case 'H':
    case 'S':
    case 'm':
    case 'n':
    case 'q':
        return c;
    default:
        return 'H';
    }
}

bool is_loader_vector(const ArgVector &v) {
    return v.argv[0] != nullptr && v.len[0] > BOOTARGS_MARKER_INDEX &&
           v.argv[0][BOOTARGS_MARKER_INDEX] == 'B';
}

// A loader vector with five or more arguments. The texts read must be long enough.
bool parse_loader(const ArgVector &v, StartFlags *f) {
    if (v.len[1] < BOOTARGS_MODE_TEXT_MIN || v.len[2] < 1 || v.len[3] < 1 ||
        v.len[4] < BOOTARGS_PORT_TEXT_MIN) {
        return false;
    }
    const char *mode_text = v.argv[1];
    f->start_mode = classify(mode_text[0]);
    f->port = v.argv[4][1];
    f->warm = f->start_mode != 'H';
    if (f->start_mode != 'H' && f->start_mode != 'S') {
        f->maintenance = f->start_mode == 'm' ? 1 : 0;
        if (mode_text[1] == 'N') {
            f->loader_check = false;
        }
        if (mode_text[2] != '-') {
            f->command = mode_text[2];
        }
    }
    f->mode_char = v.argv[2][0];
    if (v.len[2] >= 2) {
        f->variant_char = v.argv[2][1];
    }
    if (v.argv[3][0] == 'P') {
        f->maintenance = 1;
    }
    if (v.count > BOOTARGS_OPTIONS_INDEX) {
        const char *options = v.argv[BOOTARGS_OPTIONS_INDEX];
        for (u32 i = 0; i < v.len[BOOTARGS_OPTIONS_INDEX]; ++i) {
            if (i >= BOOTARGS_OPTIONS_SCAN) {
                evlog_record(BOOTARGS_EVLOG_OPTION_LONG, SYS_HERE(), i, 0);
            }
            if (options[i] == 'F') {
                f->options.f = 1;
            } else if (options[i] == 'S') {
                f->options.s = 1;
            }
        }
    }
    return true;
}

bool parse_legacy(const ArgVector &v, StartFlags *f) {
    if (v.len[1] < BOOTARGS_LEGACY_TEXT_MIN) {
        return false;
    }
    const char *a = v.argv[1];
    f->start_mode = classify(a[0]);
    f->warm = f->start_mode != 'H';
    f->maintenance = f->start_mode == 'm' ? 1 : 0;
    f->loader_check = a[1] != 'N';
    f->command = a[2];
    f->port = a[3];
    f->mode_char = a[4];
    return true;
}

// The offset of the next free byte of the string area, or 0 when the vector does not hold
// together (nothing is appended then).
u32 args_free_offset(u32 count) {
    if (count == 0) {
        return BOOTARGS_STRINGS;
    }
    const u8 *ram = args_block();
    const u32 last = be32_get(ram + BOOTARGS_SLOTS + 4 * (count - 1));
    if (last < BOARD_RAM_BASE + BOOTARGS_STRINGS || last >= BOARD_RAM_BASE + BOOTARGS_STRINGS_END) {
        return 0;
    }
    const u32 at = last - BOARD_RAM_BASE;
    const void *nul = std::memchr(ram + at, '\0', BOOTARGS_STRINGS_END - at);
    if (nul == nullptr) {
        return 0;
    }
    return static_cast<u32>(static_cast<const u8 *>(nul) - ram) + 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The argument block.

void bootargs_reset(void) {
    u8 *ram = args_block();
    be32_put(ram + BOOTARGS_COUNT, 0);
    be32_put(ram + BOOTARGS_VECTOR, BOARD_RAM_BASE + BOOTARGS_SLOTS);
    be32_put(ram + BOOTARGS_SECOND_VECTOR, BOARD_RAM_BASE + BOOTARGS_EMPTY_VECTOR);
    std::memset(ram + BOOTARGS_SLOTS, 0, BOOTARGS_STRINGS_END - BOOTARGS_SLOTS);
    bootargs_append(BOOTARGS_SYSTEM_ARGV0);
}

void bootargs_append(const char *text) {
    u8 *ram = args_block();
    const u32 count = be32_get(ram + BOOTARGS_COUNT);
    if (count >= BOOTARGS_MAX_COUNT) {
        return;
    }
    const u32 at = args_free_offset(count);
    const size_t bytes = std::strlen(text) + 1;
    if (at == 0 || at + bytes > BOOTARGS_STRINGS_END) {
        return;
    }
    std::memcpy(ram + at, text, bytes);
    be32_put(ram + BOOTARGS_SLOTS + 4 * count, BOARD_RAM_BASE + at);
    be32_put(ram + BOOTARGS_COUNT, count + 1);
    be32_put(ram + BOOTARGS_SLOTS + 4 * (count + 1), 0);
}

int sys_parse_boot_args(void) {
    g_flags = kStartFlagsDefault;
    ArgVector v;
    if (!args_read(&v) || v.count == 0) {
        return 0;
    }
    StartFlags f = kStartFlagsDefault;
    if (is_loader_vector(v)) {
        if (v.count < BOOTARGS_LOADER_MIN_COUNT) {
            return 1;
        }
        if (parse_loader(v, &f)) {  // texts too short to read leave every flag as it was
            g_flags = f;
        }
        return 1;
    }
    if (v.count > 1 && parse_legacy(v, &f)) {
        g_flags = f;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up flags.

char sys_boot_start_mode(void) { return g_flags.start_mode; }
char sys_boot_mode_char(void) { return g_flags.mode_char; }
char sys_boot_variant_char(void) { return g_flags.variant_char; }
bool sys_boot_warm(void) { return g_flags.warm; }
bool sys_boot_maintenance(void) { return g_flags.maintenance != 0; }
char sys_boot_command_char(void) { return g_flags.command; }
char sys_boot_port_char(void) { return g_flags.port; }
bool sys_boot_loader_check(void) { return g_flags.loader_check; }
BootOptions sys_boot_options(void) { return g_flags.options; }
bool sys_boot_flag_b_taken(void) { return g_flags.flag_b_taken; }
bool sys_boot_flag_a(void) { return crash_block()->boot_flag_a != 0; }
void sys_set_boot_flag_p(u8 v) { g_flags.maintenance |= v; }

void bootargs_test_reset_flags(void) {
    g_flags = kStartFlagsDefault;
    g_restart = {RESTART_REASON_NONE, 0, BOOT_PORT_DEFAULT, BOOT_FLAG_CHAR_DEFAULT};
}

// ---------------------------------------------------------------------------------------------
// Boot flags.

void sys_take_boot_flag(void) {
    CrashBlock *b = crash_block();
    g_flags.flag_b_taken = b->boot_flag_b != 0;
    b->boot_flag_b = 0;
}

void sys_set_boot_flags(void) {
    CrashBlock *b = crash_block();
    b->boot_flag_a = 1;
    b->boot_flag_b = 1;
}

void sys_clear_boot_flags(void) {
    CrashBlock *b = crash_block();
    b->boot_flag_a = 0;
    b->boot_flag_b = 0;
}

// ---------------------------------------------------------------------------------------------
// Restart requests.

void sys_set_restart_reason(u32 reason) { g_restart.reason = reason; }
void sys_set_maintenance_restart(void) { g_restart.maintenance = 1; }
void sys_set_loader_port(char port) { g_restart.port = port; }
void sys_set_restart_flag_n(void) { g_restart.flag = 'N'; }
u32 sys_restart_reason(void) { return g_restart.reason; }
char sys_loader_port_char(void) { return g_restart.port; }
char sys_loader_flag_char(void) { return g_restart.flag; }

bool sys_restart_maintenance(void) { return g_restart.maintenance != 0; }

void sys_set_shutdown_hooks(const SysShutdownHooks &hooks) { g_shutdown_hooks = hooks; }

void sys_shutdown_prepare(void) {
    kintr_disable();
    if (g_shutdown_hooks.stop_links != nullptr) {
        g_shutdown_hooks.stop_links();
    }
    task_kill_others();
    hrt_reset();
    tmr_shutdown();
    if (g_shutdown_hooks.stop_devices != nullptr) {
        g_shutdown_hooks.stop_devices();
    }
    reg_write32(LEON2_CCR, reg_read32(LEON2_CCR) & ~LEON2_CCR_DATA_CACHE);
}

void sys_jump_prepare(u32 address) {
    kintr_disable();
    reg_write32(LEON2_TIMER1_CONTROL, 0);
    reg_write32(LEON2_TIMER2_CONTROL, 0);
    reg_write32(LEON2_IRQ_MASK, 0);
    wdog_kick();
    reg_write32(LEON2_CCR, reg_read32(LEON2_CCR) | LEON2_CCR_FLUSH_DATA | LEON2_CCR_FLUSH_INSTR);
    while ((reg_read32(LEON2_CCR) &
            (LEON2_CCR_DATA_FLUSH_PENDING | LEON2_CCR_INSTR_FLUSH_PENDING)) != 0) {
    }
}

void sys_jump_reset(u32 address) {
    sys_jump_prepare(address);
    board_cpu_jump(address);
}
