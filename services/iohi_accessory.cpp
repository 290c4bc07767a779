// services/iohi_accessory.cpp: the IO_HI board services of the accessory status output. They sit
// beside the link that holds their port and notify target: the board layer cannot reach the
// serial ports.
#include "services/acc_status.h"
#include "board/iohi.h"
#include "hooks/evlog.h"
#include "runtime/message.h"

// One byte to the accessory port (port-manager service 7).
void iohi_accessory_write(const u8 *byte) {
    PortHandle *h = acc_status_port_handle();
    if (h == nullptr) {
        return;
    }
    const u16 n = port_write(h, byte, 1);
    if (n != 1) {
        // A slow or stopped accessory must not stop the radio: the command is sent again on
        // its next retry or request.
        evlog_record(IOHI_EVLOG_ACCESSORY_WRITE, __builtin_return_address(0), *byte, n);
    }
}

// The configured message id, as a one-byte message (byte 0), to the configured task.
void iohi_accessory_notify(void) {
    const u16 id = acc_status_notify_id();
    if (id == 0) {
        return;
    }
    msg_send_byte(acc_status_notify_task(), id, 0);
}
