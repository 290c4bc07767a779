// platform/hw/btctl_model.h: a Bluetooth controller on H4 at the far side of a UART unit, below
// the seam. It answers HCI commands with Command Complete events:
//
//   HCI Reset (0x0C03)                     status 0
//   Read Local Version (0x1001)             HCI version 6, revision 0, LMP version 6, the
//                                          configured manufacturer (15, 13 or any other)
//   0xFC2E (download start)                Command Complete, then two more bytes (00 00)
//   every other command                    status 0
//
// and keeps count of the patch download (0xFC4C and 0xFC4E commands, H4 records of the second
// family) and checks the post-reset vendor commands of both families byte for byte against the
// constant blocks and the configured device address (byte-reversed for the first family). Every
// H4 packet in either direction is recorded in a btsnoop file (datalink 1002, H4) when a path is
// given, so `tshark -r FILE -V` decodes it.
//
// Fault knobs act on matching commands (an opcode, or any; from the nth command on): the
// status of the answer, a wrong event code, a wrong opcode, a number of allowed packets other
// than 1, a reply cut short, or silence.
//
// Calls: attach and detach in the controller context (after kernel_init, before
// kernel_shutdown); the byte hook runs in the controller context.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

struct BtCtlOptions {
    u16 manufacturer = 15;
    u8 address[6] = {};        // the factory address as the identity block stores it
    std::string btsnoop_path;  // empty: no capture
};

enum class BtCtlFault : u8 { NONE, STATUS, WRONG_EVENT, WRONG_OPCODE, PACKETS, SHORT_REPLY,
                             SILENCE };

struct BtCtlFaultKnob {
    BtCtlFault fault = BtCtlFault::NONE;
    u16 opcode = 0;      // 0: any command
    u32 from_command = 0;  // the knob acts from the nth command of the run (0: at once)
    u32 count = 0;       // how many matching commands it acts on (0: all)
    u8 status = 1;       // STATUS: the status answered
};

struct BtCtlStats {
    std::vector<u16> opcodes;  // every command, in order
    u32 patch_fc4c = 0;
    u32 patch_fc4e = 0;
    u32 records = 0;           // commands between download start... of the second family
    u32 vendor_checked = 0;    // post-reset vendor commands that matched their expected bytes
    u32 vendor_mismatches = 0;
};

void btctl_model_attach(unsigned unit, const BtCtlOptions &options);
void btctl_model_detach(void);
void btctl_model_set_fault(const BtCtlFaultKnob &knob);
const BtCtlStats &btctl_model_stats(void);
// The opcodes of commands of the first family's patch (0xFC4C, 0xFC4E) and the second family's
// records are counted; any vendor opcode of the post-reset tables is checked.
bool btctl_model_attached(void);
