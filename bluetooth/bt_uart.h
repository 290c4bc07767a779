// bluetooth/bt_uart.h: the Bluetooth controller's UART: serial port 1, lent by the port manager
// to service 16. Two slots (0 and 1) hold port handles; only slot 0 is ever filled.
//
// The kit's transport hooks read and write slot 0: a read blocks until its bytes came (an abort
// at the port's release ends it with what came); without a port a read sleeps its time-out and
// answers 0, a write drops the data and answers its length. The raw path of the start sequence
// reads with a time-out even with a port (bt_uart_read_timed), so a silent controller ends the
// start in a start fault instead of a hang.
//
// Calls: bt_uart_claim and bt_uart_release from any task (posted to task 10); the attach and
// detach operations in task 10; reads and writes from task 10 (the raw path) and the kit's
// receive thread. Failures: an attach with slot 0 filled, or a detach of another port, is fatal
// (the port manager's misuse).
#pragma once
#include "platform/types.h"

struct PortHandle;

constexpr u32 BT_UART_PORT = 1;
constexpr u32 BT_UART_SERVICE = 16;
constexpr u32 BT_UART_SLOTS = 2;
constexpr u32 BT_UART_BAUD_CODE = 7;
constexpr u32 BT_KIT_READ_MS = 500;
constexpr u32 BT_RAW_READ_MS = 250;

void bt_uart_claim(void);
void bt_uart_release(void);
// Port manager operations of service 16.
int bt_uart_on_assign(PortHandle *handle, u32 service);
void bt_uart_on_release(PortHandle *handle);

u16 bt_uart_write(u32 slot, const u8 *data, u16 length);
u16 bt_uart_read(u32 slot, u8 *buffer, u16 length, u32 ms);
// Reads up to length bytes from slot 0, waiting at most ms (with or without a port).
u16 bt_uart_read_timed(u8 *buffer, u16 length, u32 ms);
// Gives the kit its transport hooks (read with 500 ms, write; a short write is recorded).
void bt_uart_hooks_install(void);
// The port in slot 0, null for none.
PortHandle *bt_uart_port(void);

// Event lines.
enum : s32 {
    BT_EVLOG_KIT_SHORT_WRITE = 5411,  // the controller's UART took fewer bytes (taken, length)
};
