// storage/loader.cpp
#include "storage/loader.h"

#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "storage/flash.h"

namespace {

constexpr char MODE_MAINTENANCE = 'm';
constexpr char REASON_2_MARK = '~';
constexpr char NO_MARK = '-';

// The character after "C-" for reasons 1 to 4; other reasons have none.
constexpr char kReasonMark[] = {'!', '#', '%', '$'};

}  // namespace

void loader_build_args(char mode, u32 reason) {
    bootargs_reset();
    const char first[] = {mode, sys_loader_flag_char(),
                          reason == RESTART_REASON_2 ? REASON_2_MARK : NO_MARK, '\0'};
    bootargs_append(first);
    const char port[] = {sys_loader_port_char(), '\0'};
    if (reason != RESTART_REASON_NONE) {
        bootargs_append(port);
        char cause[] = {'C', '-', '\0', '\0'};
        if (reason >= RESTART_REASON_1 && reason <= RESTART_REASON_4) {
            cause[2] = kReasonMark[reason - RESTART_REASON_1];
        }
        bootargs_append(cause);
        return;
    }
    if (mode == MODE_MAINTENANCE) {
        bootargs_append("U");
        bootargs_append("F");
        return;
    }
    bootargs_append(port);
    bootargs_append("L");
}

void loader_restart(char mode, u32 reason) {
    kintr_disable();
    loader_build_args(mode, reason);
    flash_finish_pending();  // the loader reads flash: no operation may be left running
    sys_jump_reset(BOARD_LOADER_ENTRY);
}

void sys_restart_to_loader(void) {
    sys_shutdown_prepare();
    if (sys_restart_reason() != RESTART_REASON_NONE) {
        loader_restart('n', sys_restart_reason());
    }
    if (sys_restart_maintenance()) {
        loader_restart('m', RESTART_REASON_NONE);
    }
    loader_restart('n', RESTART_REASON_NONE);
}

void sys_restart(void) { sys_restart_to_loader(); }
