// tests/bluetooth/bt_gap_fuzz.h: what the two GAP fuzz targets share: the BLUETOOTH_MAIN and PERS
// tasks as sinks that run their deferred calls, the service interface's GAP handler registered,
// and one GAP event fed as the kit's thread would feed it.
#pragma once
#include <cstdint>
#include <cstring>

#include "bluetooth/asi_core.h"
#include "bluetooth/asi_gap.h"
#include "bluetooth/bt_task.h"
#include "platform/btkit/btkit.h"
#include "platform/kernel/kernel.h"
#include "tests/ui/ui_sinks.h"

namespace btfuzz {

inline void up() {
    static bool done = false;
    ui_sinks::up_once({{TASK_BLUETOOTH_MAIN, bt_handle_message},
                       {TASK_PERS, [](TaskMessage *) {}}});
    if (!done) {
        done = true;
        bt_handler_register(&asi_context()->gap, asi_gap_event, 1, 0);
    }
}

// One event from 12 bytes: u16 event, u32 value, u16 connection handle, then the address's
// first four bytes (the last two repeat the handle) and a name made of the event bytes.
inline void feed(const uint8_t *b, u16 event) {
    BtKitDeviceEvent d{};
    u32 value = 0;
    std::memcpy(&value, b + 2, 4);
    std::memcpy(&d.handle, b + 6, 2);
    std::memcpy(d.address, b + 8, 4);
    std::memcpy(d.address + 4, b + 6, 2);
    for (u32 i = 0; i < 12 && i < sizeof d.name - 1; ++i) {
        d.name[i] = static_cast<char>('A' + (b[i] % 26));
    }
    asi_gap_event(&asi_context()->gap, event, value, (b[1] & 0x80) != 0 ? nullptr : &d);
    kernel_run_until_blocked();
    ui_sinks::clear_all();  // the sinks keep nothing from one event to the next
}

}  // namespace btfuzz
