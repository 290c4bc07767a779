// platform/hw/board_regs_model.cpp: board control, the indirect register pair, auxiliary control
// the two level registers and the revision word.
#include "platform/hw/board_regs_model.h"

#include <array>

#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"

namespace {

u32 g_ctrl;
u16 g_aux;
u16 g_ireg_data;
u32 g_ireg_last;
u64 g_ireg_busy_until_ns;
u32 g_ireg_writes;
std::array<u16, 256> g_iregs;
u16 g_revision;
u8 g_keypad_level;
void (*g_level_observer)(void);
u8 g_indicator_level;
u32 g_level_writes;

void check_width(u32 addr, unsigned bits) {
    if (bits != 32) {
        regbus_fail(addr, bits, "board registers: 32-bit accesses only");
    }
}

void check_ireg_idle(u32 addr, unsigned bits) {
    if (khw_now_ns() < g_ireg_busy_until_ns) {
        regbus_fail(addr, bits, "indirect registers: access within 25 us of the index write");
    }
}

// Bit 9 is the DSP's run line.
constexpr u32 CTRL_DSP_RUN = 0x200;
void set_ctrl(u32 value) {
    g_ctrl = value;
    dsp_model_run_line((value & CTRL_DSP_RUN) != 0);
}

u32 ctrl_read(void *, u32 addr, unsigned bits) {
    check_width(addr, bits);
    return g_ctrl;
}
void ctrl_write(void *, u32 addr, u32 value, unsigned bits) {
    check_width(addr, bits);
    set_ctrl(value);
}

u32 ireg_read(void *, u32 addr, unsigned bits) {
    check_width(addr, bits);
    if (addr != BOARD_REGS_MODEL_IREG_DATA) {
        regbus_fail(addr, bits, "indirect registers: the index register is write only");
    }
    check_ireg_idle(addr, bits);
    return g_iregs[g_ireg_last];
}
void ireg_write(void *, u32 addr, u32 value, unsigned bits) {
    check_width(addr, bits);
    check_ireg_idle(addr, bits);
    if (addr == BOARD_REGS_MODEL_IREG_DATA) {
        g_ireg_data = static_cast<u16>(value);
        return;
    }
    if (value > 255) {
        regbus_fail(addr, bits, "indirect registers: no register above 255");
    }
    g_ireg_last = value;
    g_iregs[value] = g_ireg_data;
    ++g_ireg_writes;
    g_ireg_busy_until_ns = khw_now_ns() + BOARD_REGS_MODEL_IREG_BUSY_NS;
}

void aux_write(void *, u32 addr, u32 value, unsigned bits) {
    check_width(addr, bits);
    if ((value & ~3u) != 0) {
        regbus_fail(addr, bits, "auxiliary control: only bits 0 and 1 exist");
    }
    g_aux = static_cast<u16>(value);
}

u8 *level_of(u32 addr) {
    return addr == BOARD_REGS_MODEL_KEYPAD_LEVEL ? &g_keypad_level : &g_indicator_level;
}
u32 level_read(void *, u32 addr, unsigned bits) {
    check_width(addr, bits);
    return *level_of(addr);
}
void level_write(void *, u32 addr, u32 value, unsigned bits) {
    check_width(addr, bits);
    if (value > 0xFF) {
        regbus_fail(addr, bits, "level registers: 8-bit levels only");
    }
    const bool changed = *level_of(addr) != value;
    *level_of(addr) = static_cast<u8>(value);
    ++g_level_writes;
    if (changed && g_level_observer != nullptr) {
        g_level_observer();
    }
}

u32 revision_read(void *, u32 addr, unsigned bits) {
    check_width(addr, bits);
    return g_revision;
}

constexpr RegModelOps kCtrlOps = {.read = ctrl_read, .write = ctrl_write};
constexpr RegModelOps kIregOps = {.read = ireg_read, .write = ireg_write};
constexpr RegModelOps kAuxOps = {.read = nullptr, .write = aux_write};
constexpr RegModelOps kLevelOps = {.read = level_read, .write = level_write};
constexpr RegModelOps kRevisionOps = {.read = revision_read, .write = nullptr};

}  // namespace

void board_regs_model_attach(void) {
    g_ctrl = BOARD_REGS_MODEL_CTRL_POWER_ON;
    g_aux = 0;
    g_ireg_data = 0;
    g_ireg_last = 0;
    g_ireg_busy_until_ns = 0;
    g_ireg_writes = 0;
    g_iregs = {};
    g_revision = BOARD_REGS_MODEL_REVISION_POWER_ON;
    g_keypad_level = 0;
    g_indicator_level = 0;
    g_level_writes = 0;
    regbus_attach({.base = BOARD_REGS_MODEL_CTRL, .size = 4, .ops = &kCtrlOps,
                   .name = "board control"});
    regbus_attach({.base = BOARD_REGS_MODEL_IREG_INDEX, .size = 8, .ops = &kIregOps,
                   .name = "indirect registers"});
    regbus_attach({.base = BOARD_REGS_MODEL_AUX, .size = 4, .ops = &kAuxOps,
                   .name = "auxiliary control"});
    regbus_attach({.base = BOARD_REGS_MODEL_KEYPAD_LEVEL, .size = 4, .ops = &kLevelOps,
                   .name = "keypad backlight level"});
    regbus_attach({.base = BOARD_REGS_MODEL_INDICATOR_LEVEL, .size = 4, .ops = &kLevelOps,
                   .name = "indicator level"});
    regbus_attach({.base = BOARD_REGS_MODEL_REVISION, .size = 4, .ops = &kRevisionOps,
                   .name = "board revision"});
}

void board_regs_model_detach(void) {
    regbus_detach(BOARD_REGS_MODEL_CTRL);
    regbus_detach(BOARD_REGS_MODEL_IREG_INDEX);
    regbus_detach(BOARD_REGS_MODEL_AUX);
    regbus_detach(BOARD_REGS_MODEL_KEYPAD_LEVEL);
    regbus_detach(BOARD_REGS_MODEL_INDICATOR_LEVEL);
    regbus_detach(BOARD_REGS_MODEL_REVISION);
}

u32 board_regs_model_ctrl(void) { return g_ctrl; }
void board_regs_model_set_ctrl(u32 value) { set_ctrl(value); }
u16 board_regs_model_aux(void) { return g_aux; }
u16 board_regs_model_ireg(u32 index) { return g_iregs.at(index); }
u32 board_regs_model_ireg_writes(void) { return g_ireg_writes; }
void board_regs_model_set_revision(u16 value) { g_revision = value; }
u8 board_regs_model_keypad_level(void) { return g_keypad_level; }
void board_regs_model_set_level_observer(void (*observer)(void)) { g_level_observer = observer; }
u8 board_regs_model_indicator_level(void) { return g_indicator_level; }
u32 board_regs_model_level_writes(void) { return g_level_writes; }
