// bluetooth/bt_chip.h: the Bluetooth controller's raw HCI path (before the kit runs), detection of
// the controller family, the firmware patch download and the post-reset configuration.
//
// The raw path sends an H4 command on slot 0 of the controller's UART and reads its Command
// Complete (7 bytes, then the rest of the parameters into the caller's reply buffer). The
// controller is a separate chip: every deviation of its answer (no answer within 250 ms, not an
// event, not Command Complete, a parameter length out of range, packets other than 1, another
// opcode, a short read, a refused command where success is needed, an unknown manufacturer)
// sets the raw fault, which the start sequence turns into a start fault (Bluetooth stays off,
// the radio runs on). After a fault every raw call answers 0 at once until bt_raw_clear.
//
// Families: manufacturer 15 selects the first ("BCM4329"), 13 the second ("CC2564"). The
// selection stays across stops.
//
// Calls: the raw path and detection in task 10 (the start sequence); bt_chip_configure from the
// kit's start thread through the kit's configuration hook; bt_hci_vendor_command there too.
#pragma once
#include "platform/types.h"

struct HciCommand {
    u8 ogf;                  // at most 0x3F
    u16 ocf;                 // at most 0x3FF
    u8 length;
    const u8 *parameters;    // required when length is not 0
};

// The fault codes (bt_raw_fault).
enum : u32 {
    BT_FAULT_NONE = 0,
    BT_FAULT_SHORT_WRITE = 1,
    BT_FAULT_NO_ANSWER = 2,      // fewer than 7 bytes within the time-out
    BT_FAULT_NOT_EVENT = 3,
    BT_FAULT_NOT_COMPLETE = 4,
    BT_FAULT_LENGTH = 5,
    BT_FAULT_PACKETS = 6,
    BT_FAULT_OPCODE = 7,
    BT_FAULT_SHORT_REPLY = 8,
    BT_FAULT_MANUFACTURER = 9,
    BT_FAULT_REFUSED = 10,       // a command the sequence needs was answered non-zero
    BT_FAULT_CONFIGURE = 11,     // the post-reset configuration failed (kit path)
};

enum class BtChip : u8 { NONE, FIRST, SECOND };
constexpr u16 BT_MANUFACTURER_FIRST = 15;
constexpr u16 BT_MANUFACTURER_SECOND = 13;
constexpr u32 BT_RECORD_ATTEMPTS = 8;
constexpr u32 BT_VENDOR_TIMEOUT_MS = 3000;
constexpr u32 BT_CTRL_CONFIG_BIT = 0x1000;  // board control register: the controller's clock

// A family's operations: slot 0 the patch download (raw path), slot 1 the post-reset
// configuration (through the kit); slots 2 to 6 are vendor settings nothing calls.
struct BtChipOps {
    int (*slot[7])(u32 argument);
};

int bt_hci_raw_command(const u8 *command, u32 length, u8 *reply, u32 reply_size);
int bt_hci_send(const HciCommand *command, u8 *reply, u32 reply_size);
int bt_hci_reset_raw(void);
int bt_uart_read_exact(u8 *buffer, u32 length);
u32 bt_raw_fault(void);
void bt_raw_clear(void);

// Through the kit: 1 when the controller answered status 0; else records the event and 0.
int bt_hci_vendor_command(void *context, u16 opcode, const u8 *parameters, u8 length);

// 1 when a family was selected; a fault otherwise.
int bt_chip_detect(void);
const char *bt_chip_name(void);
BtChip bt_chip_selected(void);
int bt_chip_patch(void);
int bt_chip_configure(u32 argument);

// Event lines.
enum : s32 {
    BT_EVLOG_RAW_FAULT = 5412,      // the controller's raw answer broke the protocol (fault, opcode)
    BT_EVLOG_VENDOR_FAILED = 5413,  // a vendor command through the kit failed (opcode, result)
    BT_EVLOG_NO_ADDRESS = 5414,     // the factory block holds no device address
};

// For tests: forget the selected family.
void bt_chip_reset_for_tests(void);
