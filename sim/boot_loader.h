// sim/boot_loader.h: the boot loader's choice of what to start, played by the supervisor before
// every boot (power-up and restart alike). The policy, and why it agrees with the firmware's
// reading of the same words, is in docs/design.md ("Boot loader policy"). In short:
// - the parallel-flash image (regions 8 and 9) and the application image follow the kind-0
//   status words: when the rules below pick region 9, the loader swaps the two regions' contents
//   (status words included) and flips the application bank, so the copy it starts is always
//   region 8 and the application bank the board input (board control bit 15) names;
// - the boot bank follows the kind-1 words of banks 1 and 2 by the same rules, with P (region 8
//   or 9 in state 1) holding back a new boot image whose parallel-flash part is not ready;
// - a bank or region started in state 2 (a new image) is taken into service: marked 3, then 4.
// Rules for states a (bank 1 / region 8) and b (bank 2 / region 9), the first that holds:
// a = 3: a; b = 3: b; a = 2 and not P: a; b = 2 and not P: b; for s = 4..8: a = s: a, else
// b = s: b; otherwise a.
//
// Calls: the supervisor, on the flash backings while no boot runs.
#pragma once
#include <span>
#include <string>

#include "platform/types.h"

namespace sim {

struct LoaderChoice {
    u32 boot_bank = 1;        // 1 or 2
    bool app_bank_b = false;  // board control bit 15: the application bank at 0xAC0000
    bool swapped = false;     // regions 8 and 9 were swapped in this run
};

// The state of a status word (10 minus the set bits counted from bit 9 down).
u32 loader_word_state(u16 word);
// The rules above: 0 picks a, 1 picks b.
u32 loader_pick(u32 a, u32 b, bool p);

// One run of the loader over the SPI flash backing and the parallel flash array (board byte
// order). app_bank_b is the loader's own remembered application bank; it is updated when the
// regions swap.
LoaderChoice loader_run(u8 *spi_backing, std::span<u8> flash, bool *app_bank_b);

// The loader's remembered application bank, kept in a file of the board's state folder.
bool loader_app_bank_load(const std::string &state_dir);
void loader_app_bank_store(const std::string &state_dir, bool app_bank_b);

}  // namespace sim
