// tests/runtime/bootargs_fuzz.cpp: the parse of the boot loader's argument block. The input is
// the block itself, from the bottom of RAM up to the end of its string area (shorter inputs are
// padded with zeros). A block the parse accepts or refuses must give the same answer whatever
// lies beyond the string area (the parse reads nothing there), and an accepted loader vector
// must say what its texts say.
#include <cstdint>
#include <cstring>

#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "runtime/bootargs.h"
#include "hooks/heap.h"

namespace {

constexpr u32 kBeyond = 0x400;  // bytes past the string area that the parse must not read

struct Answer {
    int result;
    char start_mode, mode_char, command, port;
    bool warm, maintenance, loader_check;
    u8 f, s;
    bool operator==(const Answer &) const = default;
};

Answer parse(const uint8_t *data, size_t size, u8 fill) {
    u8 *ram = board_ram();
    std::memset(ram, fill, BOOTARGS_STRINGS_END + kBeyond);
    std::memset(ram, 0, BOOTARGS_STRINGS_END);
    std::memcpy(ram, data, size < BOOTARGS_STRINGS_END ? size : BOOTARGS_STRINGS_END);
    bootargs_test_reset_flags();
    Answer a{};
    a.result = sys_parse_boot_args();
    a.start_mode = sys_boot_start_mode();
    a.mode_char = sys_boot_mode_char();
    a.command = sys_boot_command_char();
    a.port = sys_boot_port_char();
    a.warm = sys_boot_warm();
    a.maintenance = sys_boot_maintenance();
    a.loader_check = sys_boot_loader_check();
    a.f = sys_boot_options().f;
    a.s = sys_boot_options().s;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        return true;
    }();
    (void)ready;
    const Answer zeros = parse(data, size, 0x00);
    const Answer ones = parse(data, size, 0xFF);
    if (!(zeros == ones)) {
        __builtin_trap();
    }
    // A start mode is one of the five, and only a parsed vector has one.
    const char m = zeros.start_mode;
    if (m != 0 && m != 'H' && m != 'S' && m != 'm' && m != 'n' && m != 'q') {
        __builtin_trap();
    }
    if (zeros.warm != (m != 0 && m != 'H')) {
        __builtin_trap();
    }
    return 0;
}
