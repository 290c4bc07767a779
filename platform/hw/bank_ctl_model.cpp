// platform/hw/bank_ctl_model.cpp: the boot-image bank controller's registers.
#include "platform/hw/bank_ctl_model.h"

#include "platform/hw/regbus.h"
#include "platform/regs/bank_ctl.h"

namespace {

BankCtlModelConfig g_config;
std::vector<u64> g_writes;
u32 g_result;
u32 g_busy_left;
u32 g_commands;
u32 g_busy_at;
u32 g_busy_at_polls;
u32 g_status_reads;

void check_width(u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "bank controller: 32-bit accesses only");
    }
}

u32 result_of(u32 command) {
    switch (command & 0xFF000000u) {
    case BANK_CTL_CMD_PROBE: return g_config.probe_result;
    case BANK_CTL_CMD_FLAG: return g_config.flag & 0x1F;
    case BANK_CTL_CMD_START_ADDRESS: return g_config.start_address;
    default: return 0;
    }
}

u32 ctl_read(void *, u32 addr, unsigned bits) {
    check_width(addr, bits);
    if (addr != BANK_CTL_STATUS) {
        regbus_fail(addr, bits, "bank controller: command and release are write only");
    }
    ++g_status_reads;
    if (g_busy_left != 0) {
        if (g_busy_left != BANK_CTL_MODEL_STUCK) {
            --g_busy_left;
        }
        return BANK_CTL_BUSY | (g_result & BANK_CTL_RESULT_MASK);
    }
    return g_result & BANK_CTL_RESULT_MASK;
}

void ctl_write(void *, u32 addr, u32 value, unsigned bits) {
    check_width(addr, bits);
    if (addr == BANK_CTL_COMMAND) {
        g_writes.push_back(value);
        ++g_commands;
        g_result = result_of(value);
        g_busy_left = g_commands == g_busy_at ? g_busy_at_polls : g_config.busy_polls;
    } else if (addr == BANK_CTL_RELEASE) {
        g_writes.push_back(BANK_CTL_MODEL_RELEASE_TAG | value);
    } else {
        regbus_fail(addr, bits, "bank controller: the status register is read only");
    }
}

constexpr RegModelOps kOps = {ctl_read, ctl_write, nullptr};

}  // namespace

void bank_ctl_model_attach(void) {
    g_config = BankCtlModelConfig{};
    g_writes.clear();
    g_result = 0;
    g_busy_left = 0;
    g_commands = 0;
    g_busy_at = 0;
    g_busy_at_polls = 0;
    g_status_reads = 0;
    regbus_attach({.base = BANK_CTL_COMMAND, .size = BANK_CTL_REGS_BYTES, .ops = &kOps,
                   .name = "bank controller"});
}

void bank_ctl_model_detach(void) { regbus_detach(BANK_CTL_COMMAND); }

void bank_ctl_model_configure(const BankCtlModelConfig &config) {
    g_config = config;
    g_busy_left = 0;  // a controller configured afresh is idle
}
BankCtlModelConfig bank_ctl_model_config(void) { return g_config; }
void bank_ctl_model_busy_at_command(u32 n, u32 polls) {
    g_busy_at = n == 0 ? 0 : g_commands + n;
    g_busy_at_polls = polls;
}
std::vector<u64> bank_ctl_model_writes(void) { return g_writes; }
u32 bank_ctl_model_status_reads(void) { return g_status_reads; }
