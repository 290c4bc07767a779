// platform/hw/bank_ctl_model.h: the boot-image bank controller (registers in
// platform/regs/bank_ctl.h). It answers the probe commands with configured results, records
// every command and release write (a test reads the select sequences back), and keeps its
// status busy for a programmed number of status reads after each command, or for ever
// ("stuck"). 32-bit accesses only; a read of the command or release register, or a write of the
// status register, fails the test.
//
// Calls: the simulated processor, through the register bus; attach from board_models_attach,
// the knobs from the supervisor's boot loader and tests (models_ready).
#pragma once
#include <vector>

#include "platform/types.h"

constexpr u32 BANK_CTL_MODEL_STUCK = 0xFFFFFFFF;  // busy polls: busy for ever

struct BankCtlModelConfig {
    u32 probe_result = 1;          // result of command 0 (0: the select sequence is taken)
    u32 start_address = 0x080000;  // result of command 0x24
    u32 flag = 0;                  // result of command 0x17 (low five bits)
    u32 busy_polls = 0;            // status reads that answer busy after each command
};

// Power-on: the default configuration, no recorded writes.
void bank_ctl_model_attach(void);
void bank_ctl_model_detach(void);

// ----------------------------------------------------------------------------------------------
// For tests and the boot loader.
// A new configuration; the controller is idle from now on.
void bank_ctl_model_configure(const BankCtlModelConfig &config);
BankCtlModelConfig bank_ctl_model_config(void);
// Busy polls after the n-th command from now on (1 = the next); other commands keep the
// configured count. 0 cancels.
void bank_ctl_model_busy_at_command(u32 n, u32 polls);
// Every write in order: command words as written, release writes as 0xFFFFFFFF00000000 | value
// (u64 so the two are told apart).
std::vector<u64> bank_ctl_model_writes(void);
u32 bank_ctl_model_status_reads(void);
constexpr u64 BANK_CTL_MODEL_RELEASE_TAG = 0xFFFFFFFF00000000ull;
