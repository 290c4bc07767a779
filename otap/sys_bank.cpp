// otap/sys_bank.cpp: the bank descriptor, the controller's probe and select, the start-up check.
#include "otap/sys_bank.h"

#include <cstring>

#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/hw/regbus.h"
#include "platform/regs/bank_ctl.h"
#include "storage/flash.h"
#include "storage/spiflash.h"

namespace {

FlashBankState g_state = {.boot_bank = SYS_BANK_UNKNOWN};
u32 g_stuck_command;
u32 g_stuck_polls;

void spin() {
    for (u32 i = 0; i < SYS_BANK_SPIN_COUNTS; ++i) {
        __asm__ volatile("" ::: "memory");  // a count the compiler keeps
    }
}

// The result of the last command, or false when the controller stayed busy.
bool wait_idle(u32 command, u32 *result) {
    spin();
    for (u32 polls = 0; polls < SYS_BANK_POLL_LIMIT; ++polls) {
        const u32 status = reg_read32(BANK_CTL_STATUS);
        if ((status & BANK_CTL_BUSY) == 0) {
            *result = status & BANK_CTL_RESULT_MASK;
            return true;
        }
    }
    ++g_state.stuck;
    g_stuck_command = command;
    g_stuck_polls = SYS_BANK_POLL_LIMIT;
    evlog_record(SYS_BANK_EVLOG_STUCK, SYS_HERE(), command, SYS_BANK_POLL_LIMIT);
    return false;
}

bool command(u32 word, u32 *result) {
    reg_write32(BANK_CTL_COMMAND, word);
    return wait_idle(word, result);
}

void bank_probe(u32 *bank, u8 *flag) {
    *bank = 0;
    *flag = 0;
    u32 r = 0;
    if (!wait_idle(BANK_CTL_CMD_PROBE, &r) || !command(BANK_CTL_CMD_PROBE, &r)) {
        g_state.select_enabled = 0;
        return;
    }
    g_state.select_enabled = r == 0 ? 1 : 0;
    if (r != 0) {
        u32 address = 0;
        if (command(BANK_CTL_CMD_START_ADDRESS, &address)) {
            *bank = address >> 19;
        }
        return;
    }
    u32 f = 0;
    if (command(BANK_CTL_CMD_FLAG, &f)) {
        *flag = (f & 0x1F) == 1 ? 1 : 0;
    }
}

u32 bank_select(u32 bank) {
    const u32 base = sys_flash_bank_base(bank);
    u32 answer = bank;
    if (g_state.select_enabled != 0) {
        const u32 words[] = {
            BANK_CTL_CMD_SELECT_ADDRESS | ((base >> 2) & BANK_CTL_SELECT_ADDRESS_MASK),
            BANK_CTL_CMD_SELECT_2, BANK_CTL_CMD_SELECT_3, BANK_CTL_CMD_SELECT_4};
        for (u32 word : words) {
            u32 r = 0;
            if (!command(word, &r)) {
                answer = SYS_BANK_NONE;
                break;
            }
        }
    }
    spin();
    reg_write32(BANK_CTL_RELEASE, 0);
    return answer;
}

constexpr FlashBankDescriptor kDescriptor = {
    .probe = bank_probe,
    .select = bank_select,
    .bank_size = SPI_BOOT_BANK_BYTES,
    .bank_base = {spi_boot_bank_base(0), spi_boot_bank_base(1), spi_boot_bank_base(2)},
    .missing = SYS_BANK_MISSING,
};

// Terminates a text read from flash at its last byte; one not beginning with 'Q' is missing.
void settle_text(char *text) {
    text[SYS_BANK_TEXT_BYTES - 1] = 0;
    if (text[0] != 'Q') {
        std::strcpy(text, SYS_BANK_MISSING);
    }
}

}  // namespace

void sys_bank_init(void) {
    g_state.descriptor = &kDescriptor;
    g_state.select_enabled = 1;
    kDescriptor.probe(&g_state.probe_bank, &g_state.probe_flag);
}

void sys_bank_check(void) {
    const u32 end = sys_flash_bank_base(0) + sys_flash_bank_size();
    u8 mark = 0;
    spiflash_read(end - SPI_TRAILER_MARK_BACK, &mark, 1);
    // A mark other than 1 or 0xFF is no trailer: the bank's text cannot be trusted either.
    g_state.bank0_has_trailer = mark == 1 ? 1 : 0;
    g_state.bad_mark = mark == 1 || mark == 0xFF ? 0 : mark;
    spiflash_read(end - SPI_VERSION_TEXT_BACK, g_state.bank0_version, SYS_BANK_TEXT_BYTES);
    settle_text(g_state.bank0_version);
    if (g_state.bank0_has_trailer == 0) {
        if (flash_read(SYS_BANK_PFLASH_REGION, 0, SYS_BANK_PFLASH_OFFSET, SYS_BANK_TEXT_BYTES,
                       g_state.pflash_version) == 0) {
            fatal(0, 0, SYS_HERE());
        }
        settle_text(g_state.pflash_version);
    }
    g_state.boot_bank = g_state.probe_bank;
    if (g_state.boot_bank == 0) {
        g_state.boot_bank = 1 + board_ctrl_otap_enable_read();
    }
}

void sys_bank_log_findings(void) {
    if (g_state.bad_mark != 0) {
        evlog_record(SYS_BANK_EVLOG_BAD_MARK, SYS_HERE(), g_state.bad_mark, 0);
    }
    if (g_state.stuck != 0) {
        evlog_record(SYS_BANK_EVLOG_STUCK, SYS_HERE(), g_stuck_command, g_stuck_polls);
    }
}

u32 sys_flash_bank_size(void) { return kDescriptor.bank_size; }

u32 sys_flash_bank_base(u32 bank) {
    if (bank >= SYS_BANK_COUNT) {
        fatal(bank, SYS_BANK_COUNT, SYS_HERE());
    }
    return kDescriptor.bank_base[bank];
}

u32 sys_bank_probe_result(void) { return g_state.probe_bank; }
u32 sys_boot_bank(void) { return g_state.boot_bank; }
const FlashBankState *sys_bank_state(void) { return &g_state; }
const FlashBankDescriptor *sys_bank_descriptor(void) { return &kDescriptor; }
