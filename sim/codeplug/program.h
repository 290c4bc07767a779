// sim/codeplug/program.h: puts configuration database images on a board's flash, the way a
// programming tool leaves them: each image becomes the contents of its block-manager volume
// (database n in volume n), written in one transaction of the block manager, so a power cut
// leaves the old database or the new one. The firmware opens them at its next start.
//
// codeplug::program boots the board once with a scenario that compares each volume with its
// image and writes the volumes that differ (an image already in place costs no flash write),
// then power-cycles the board, so the next boot is a cold start that opens the databases.
// Host side: the caller owns the Board and calls between boots.
#pragma once
#include "sim/codeplug/codeplug.h"
#include "sim/supervisor.h"

namespace codeplug {

// What the programming boot did: ended as RETURNED with code = the number of volumes written
// (bit n of *changed, when given, set for each volume n written), or how the boot ended
// otherwise (code 0x8000'0000 | n when the block manager refused volume n). The boot is a
// service boot of the board (sim::Board::service_boot): in simulated time, its consoles unseen.
sim::Boot program(sim::Board &board, const Images &images, u32 *changed = nullptr);

// The mark the radio program leaves in a state folder once a configuration is programmed into
// it (a file naming the configuration): a folder without it gets the configuration programmed at
// its next start. The mark is written whole, after the programming boot, so a start killed before
// its end leaves a folder that is programmed again.
bool state_programmed(const sim::Board &board);
bool mark_programmed(const sim::Board &board, const std::string &configuration);

// For tests: the scenario's work inside a running firmware (a thread other than the DATABASE
// task): writes image n into volume n unless it holds it already. 1 written, 0 unchanged, -1
// refused.
int program_volume(u32 n, const std::vector<u8> &image);
// Copies volume n's current contents (its whole size) into out; false when the block manager
// is not mounted.
bool read_volume(u32 n, std::vector<u8> *out);

}  // namespace codeplug
