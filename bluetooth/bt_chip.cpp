// bluetooth/bt_chip.cpp
#include "bluetooth/bt_chip.h"

#include <cstring>

#include "bluetooth/bt_patch.h"
#include "bluetooth/bt_uart.h"
#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/btkit/btkit.h"
#include "runtime/identity.h"
#include "runtime/timer.h"

namespace {

u32 g_fault;
BtChip g_chip = BtChip::NONE;
u32 g_kit_handle = 1;

constexpr HciCommand kReset = {3, 3, 0, nullptr};
constexpr HciCommand kReadVersion = {4, 1, 0, nullptr};
constexpr HciCommand kDownload = {0x3F, 0x2E, 0, nullptr};

const u8 kFc1c[5] = {0, 0, 0, 0, 0};
const u8 kFc27[12] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const u8 kFe10[5] = {0, 0, 0, 0, 0xFF};
const u8 kFd06[34] = {0x80, 0x00, 0x01, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                      0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10,
                      0x00, 0x11, 0x00, 0x00, 0x10, 0x00, 0x11, 0x00, 0x01, 0x00};
const u8 kFd5b[2] = {1, 1};

int raw_fault(u32 code, u32 detail) {
    if (g_fault == BT_FAULT_NONE) {
        g_fault = code;
        evlog_record_input(BT_EVLOG_RAW_FAULT, SYS_HERE(), code, detail);
    }
    return 0;
}

int patch_first(u32) {
    if (bt_hci_send(&kDownload, nullptr, 0) == 0) {
        return raw_fault(BT_FAULT_REFUSED, 0xFC2E);
    }
    u8 two[2];
    if (bt_uart_read_exact(two, 2) == 0) {
        return 0;
    }
    u32 at = 0;
    for (u32 k = 0; k < BT_PATCH_FIRST_COMMANDS; ++k) {
        const u32 length = BT_PATCH_FIRST[at + 2] + 3u;
        if (bt_hci_raw_command(BT_PATCH_FIRST + at, length, nullptr, 0) == 0) {
            return raw_fault(BT_FAULT_REFUSED, BT_PATCH_FIRST[at] | (u32{BT_PATCH_FIRST[at + 1]} << 8));
        }
        at += length;
    }
    task_sleep_ms(100);
    return bt_hci_reset_raw();
}

int patch_second(u32) {
    u32 at = 0;
    for (u32 k = 0; k < BT_PATCH_SECOND_RECORDS; ++k) {
        const u32 length = BT_PATCH_SECOND[at + 3] + 4u;
        u32 attempt = 0;
        while (bt_hci_raw_command(BT_PATCH_SECOND + at + 1, length - 1, nullptr, 0) == 0) {
            if (g_fault != BT_FAULT_NONE) {
                return 0;
            }
            if (++attempt == BT_RECORD_ATTEMPTS) {
                return 1;  // the download ends here, quietly
            }
        }
        at += length;
    }
    task_sleep_ms(100);
    return bt_hci_reset_raw();
}

bool read_address(u8 out[6]) {
    board_bt_address(out);
    for (u32 i = 0; i < 6; ++i) {
        if (out[i] != 0) {
            return true;
        }
    }
    evlog_record_input(BT_EVLOG_NO_ADDRESS, SYS_HERE(), 0, 0);
    return false;
}

int configure_first(u32) {
    u8 address[6];
    if (bt_hci_vendor_command(nullptr, 0x0C03, nullptr, 0) == 0 || !read_address(address)) {
        return 0;
    }
    u8 reversed[6];
    for (u32 i = 0; i < 6; ++i) {
        reversed[i] = address[5 - i];
    }
    board_ctrl_set_bits(BT_CTRL_CONFIG_BIT);
    return bt_hci_vendor_command(nullptr, 0xFC01, reversed, 6) != 0 &&
                   bt_hci_vendor_command(nullptr, 0xFC1C, kFc1c, sizeof kFc1c) != 0 &&
                   bt_hci_vendor_command(nullptr, 0xFC27, kFc27, sizeof kFc27) != 0
               ? 1
               : 0;
}

int configure_second(u32) {
    u8 address[6];
    if (bt_hci_vendor_command(nullptr, 0x0C03, nullptr, 0) == 0 || !read_address(address)) {
        return 0;
    }
    return bt_hci_vendor_command(nullptr, 0xFC06, address, 6) != 0 &&
                   bt_hci_vendor_command(nullptr, 0xFE10, kFe10, sizeof kFe10) != 0 &&
                   bt_hci_vendor_command(nullptr, 0xFD06, kFd06, sizeof kFd06) != 0 &&
                   bt_hci_vendor_command(nullptr, 0xFD5B, kFd5b, sizeof kFd5b) != 0
               ? 1
               : 0;
}

const BtChipOps kFirst = {{patch_first, configure_first, nullptr, nullptr, nullptr, nullptr,
                           nullptr}};
const BtChipOps kSecond = {{patch_second, configure_second, nullptr, nullptr, nullptr, nullptr,
                            nullptr}};

const BtChipOps *selected(void) {
    return g_chip == BtChip::FIRST ? &kFirst : g_chip == BtChip::SECOND ? &kSecond : nullptr;
}

}  // namespace

int bt_hci_raw_command(const u8 *command, u32 length, u8 *reply, u32 reply_size) {
    if (g_fault != BT_FAULT_NONE) {
        return 0;
    }
    u8 packet[1 + 3 + 255];
    if (length < 3 || length > sizeof packet - 1) {
        fatal(length, 0, SYS_HERE());
    }
    packet[0] = 0x01;
    std::memcpy(packet + 1, command, length);
    const u16 total = static_cast<u16>(length + 1);
    if (bt_uart_write(0, packet, total) != total) {
        return raw_fault(BT_FAULT_SHORT_WRITE, 0);
    }
    const u32 opcode = command[0] | (u32{command[1]} << 8);
    u8 ev[7];
    if (bt_uart_read_timed(ev, 7, BT_RAW_READ_MS) != 7) {
        return raw_fault(BT_FAULT_NO_ANSWER, opcode);
    }
    if (ev[0] != 0x04) {
        return raw_fault(BT_FAULT_NOT_EVENT, opcode);
    }
    if (ev[1] != 0x0E) {
        return raw_fault(BT_FAULT_NOT_COMPLETE, opcode);
    }
    if (ev[2] <= 3 || ev[2] > reply_size + 4) {
        return raw_fault(BT_FAULT_LENGTH, opcode);
    }
    if (ev[3] != 1) {
        return raw_fault(BT_FAULT_PACKETS, opcode);
    }
    if (ev[4] != command[0] || ev[5] != command[1]) {
        return raw_fault(BT_FAULT_OPCODE, opcode);
    }
    if (reply != nullptr) {
        const u16 rest = static_cast<u16>(ev[2] - 4);
        if (bt_uart_read_timed(reply, rest, BT_RAW_READ_MS) != rest) {
            return raw_fault(BT_FAULT_SHORT_REPLY, opcode);
        }
    }
    return ev[6] == 0 ? 1 : 0;
}

int bt_hci_send(const HciCommand *command, u8 *reply, u32 reply_size) {
    if (command->ogf > 0x3F || command->ocf > 0x3FF ||
        (command->length != 0 && command->parameters == nullptr)) {
        fatal(command->ogf, command->ocf, SYS_HERE());
    }
    u8 bytes[3 + 255];
    bytes[0] = static_cast<u8>(command->ocf & 0xFF);
    bytes[1] = static_cast<u8>((command->ocf >> 8) | (command->ogf << 2));
    bytes[2] = command->length;
    if (command->length != 0) {
        std::memcpy(bytes + 3, command->parameters, command->length);
    }
    return bt_hci_raw_command(bytes, 3u + command->length, reply, reply_size);
}

int bt_hci_reset_raw(void) {
    if (bt_hci_send(&kReset, nullptr, 0) == 0) {
        return raw_fault(BT_FAULT_REFUSED, 0x0C03);
    }
    return 1;
}

int bt_uart_read_exact(u8 *buffer, u32 length) {
    if (g_fault != BT_FAULT_NONE) {
        return 0;
    }
    if (bt_uart_read_timed(buffer, static_cast<u16>(length), BT_RAW_READ_MS) != length) {
        return raw_fault(BT_FAULT_SHORT_REPLY, length);
    }
    return 1;
}

u32 bt_raw_fault(void) { return g_fault; }
void bt_raw_clear(void) { g_fault = BT_FAULT_NONE; }

int bt_hci_vendor_command(void *context, u16 opcode, const u8 *parameters, u8 length) {
    (void)context;
    const u32 r = btkit_hci_command(g_kit_handle, static_cast<u8>(opcode >> 10),
                                    static_cast<u16>(opcode & 0x3FF), parameters, length,
                                    BT_VENDOR_TIMEOUT_MS);
    if (r != 0) {
        evlog_record_input(BT_EVLOG_VENDOR_FAILED, SYS_HERE(), opcode, r);
        return 0;
    }
    return 1;
}

int bt_chip_detect(void) {
    if (bt_hci_reset_raw() == 0) {
        return 0;
    }
    u8 reply[8];
    if (bt_hci_send(&kReadVersion, reply, sizeof reply) == 0) {
        return raw_fault(BT_FAULT_REFUSED, 0x1001);
    }
    const u16 manufacturer = static_cast<u16>(reply[4] | (reply[5] << 8));
    if (manufacturer == BT_MANUFACTURER_SECOND) {
        g_chip = BtChip::SECOND;
    } else if (manufacturer == BT_MANUFACTURER_FIRST) {
        g_chip = BtChip::FIRST;
    } else {
        return raw_fault(BT_FAULT_MANUFACTURER, manufacturer);
    }
    return 1;
}

const char *bt_chip_name(void) {
    switch (g_chip) {
    case BtChip::FIRST: return "BCM4329";
    case BtChip::SECOND: return "CC2564";
    case BtChip::NONE: break;
    }
    return "Not detected yet";
}

BtChip bt_chip_selected(void) { return g_chip; }

int bt_chip_patch(void) {
    const BtChipOps *ops = selected();
    if (ops == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return ops->slot[0](0);
}

int bt_chip_configure(u32 argument) {
    const BtChipOps *ops = selected();
    if (ops == nullptr) {
        fatal(0, 1, SYS_HERE());
    }
    return ops->slot[1](argument);
}

void bt_chip_reset_for_tests(void) {
    g_chip = BtChip::NONE;
    g_fault = BT_FAULT_NONE;
}
