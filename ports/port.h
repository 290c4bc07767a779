// ports/port.h: serial port handles, their operation tables, the port configuration record and
// the level trigger with which port kinds raise their receive and transmit notifications.
//
// Every byte stream of the system (UARTs, serial links over TCP and UDP, pipes between services,
// the sink and the null port) is a PortHandle with a PortOps table. Services call the port_*
// functions below, which check the handle and dispatch through its table; a port kind fills
// only the slots it supports.
//
// Checks, in this order, on every port_* call: a null handle is fatal (0, 0); a handle whose
// magic is not PORT_MAGIC is recorded under the function's event line and the call returns
// without reaching the table (results 0); a required slot that is empty is fatal (0, 0).
// port_get_config, port_device_info and port_cancel_rx_notify stop the system on a wrong magic
// instead (PORT_MAGIC, magic).
//
// Notifications fire once per arming: the callback gets the port's device word (the port
// number, for ports of the port manager) and runs in the caller's context, a timer expiry or a
// device's interrupt follow-up; it must be short and, as a rule, post a deferred call. The
// receiver re-arms from that follow-up work.
//
// Calls: any task and notification callbacks. LevelTrigger state is guarded by the scheduler
// lock; callbacks are always called after it is released.
#pragma once
#include "platform/types.h"

struct Timer;

constexpr u16 PORT_MAGIC = 0xAB1E;
constexpr u16 PORT_TRIGGER_MAGIC = 0x5327;
constexpr u16 PORT_TRIGGER_DEAD = 0xACD8;
constexpr u16 PORT_LEVEL_REFERENCE = 0xFFFF;  // trigger level: wait until value == reference
constexpr u16 PORT_TX_UNLIMITED = 0xFFFF;     // tx_space of a port without a limit
constexpr u16 PORT_RX_THRESHOLD_MAX = 600;
constexpr u16 PORT_TX_LEVEL_MAX = 1200;
constexpr u32 PORT_CONFIG_BYTES = 12;

// A notification callback: its argument is the port's device word.
using PortNotifyFn = void (*)(u32 device_word);

// The port configuration, copied by value.
struct PortConfig {
    // Rate code, default 5: 0 1200, 1 2400, 2 4800, 3 9600, 4 14400, 5 19200, 6 28800, 7 115200,
    // 8 38400, 9 56000, 10 230400, 11 460800 bit/s (a UART takes it as its speed register value).
    u32 baud_code;
    u32 mode;           // framing and flow control, interpreted by the device; default 0
    u8 xon;             // default 0x11
    u8 xoff;            // default 0x13
    u16 tx_timeout_ms;  // UART ports only; 0 = none
};
static_assert(sizeof(PortConfig) == PORT_CONFIG_BYTES);
constexpr PortConfig PORT_CONFIG_DEFAULT = {5, 0, 0x11, 0x13, 0};

struct PortHandle;

// The operation table of a port kind: 18 slots, an empty slot is null. The first argument of
// every slot is the handle. Counts are u16.
struct PortOps {
    void (*get_config)(PortHandle *h, PortConfig *out, u32 len);             // 0
    void (*set_config)(PortHandle *h, const PortConfig *cfg);                // 1
    u16 (*rx_available)(PortHandle *h);                                      // 2
    u16 (*tx_space)(PortHandle *h);                                          // 3
    void (*discard_rx)(PortHandle *h);                                       // 4
    u16 (*read)(PortHandle *h, void *buf, u16 len);                          // 5, never blocks
    u16 (*write)(PortHandle *h, const void *data, u16 len);                  // 6, never blocks
    void (*cancel_rx_notify)(PortHandle *h);                                 // 7
    void (*notify_rx)(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb);  // 8
    void (*notify_tx)(PortHandle *h, u16 level, PortNotifyFn cb);            // 9
    u32 (*device_info)(PortHandle *h);                                       // 10
    void (*set_line_callback)(PortHandle *h, PortNotifyFn cb);               // 11
    void (*close)(PortHandle *h);                                            // 12, frees the port
    void (*set_tx_timeout)(PortHandle *h, u16 timeout_ms);                   // 13, UART ports
    u16 (*read_wait)(PortHandle *h, void *buf, u16 len);                     // 14, blocks
    u16 (*write_wait)(PortHandle *h, const void *data, u16 len);             // 15, blocks
    void (*abort_wait)(PortHandle *h);                                       // 16
    void (*link)(PortHandle *h, PortHandle **handles, u32 count);            // 17, group ports
};
constexpr u32 PORT_OPS_SLOTS = 18;
static_assert(sizeof(PortOps) == PORT_OPS_SLOTS * sizeof(void *));

// The first member of every port object, so that the object and its handle share an address.
struct PortHandle {
    u16 magic;          // PORT_MAGIC while valid
    u32 device_word;    // chosen by the creator; the argument of every notification callback
    const PortOps *ops; // the kind's table (kept: constant, one per kind)
};

void port_handle_init(PortHandle *h, u32 device_word, const PortOps *ops);

// ---------------------------------------------------------------------------------------------
// Port functions.
void port_get_config(PortHandle *h, PortConfig *out);  // empty slot: PORT_CONFIG_DEFAULT
void port_set_config(PortHandle *h, const PortConfig *cfg);  // empty slot: nothing
u16 port_rx_available(PortHandle *h);
u16 port_tx_space(PortHandle *h);
void port_discard_rx(PortHandle *h);
u16 port_read(PortHandle *h, void *buf, u16 len);
u16 port_write(PortHandle *h, const void *data, u16 len);
void port_cancel_rx_notify(PortHandle *h);
// threshold at most 600 (above: fatal (600, threshold)); timeout 0 = none.
void port_notify_rx(PortHandle *h, u16 threshold, u16 timeout_ms, PortNotifyFn cb);
// level 0..1200 or 0xFFFF (all sent); any other level is fatal (1200, level).
void port_notify_tx(PortHandle *h, u16 level, PortNotifyFn cb);
u32 port_device_info(PortHandle *h);  // empty slot: the handle's device word
void port_set_line_callback(PortHandle *h, PortNotifyFn cb);  // empty slot: nothing
u16 port_read_wait(PortHandle *h, void *buf, u16 len);
u16 port_write_wait(PortHandle *h, const void *data, u16 len);  // no slot 15: one write
void port_abort_wait(PortHandle *h);
// Links count handles (borrowed; copied for the call) through slot 17 of the first; every
// element must be a valid handle, else the call is recorded and refused. Empty slot: nothing.
void port_link(PortHandle **handles, u32 count);

// Event lines recorded by the port functions.
enum : s32 {
    PORT_EVLOG_SET_CONFIG = 81,
    PORT_EVLOG_RX_AVAILABLE = 97,
    PORT_EVLOG_TX_SPACE = 111,
    PORT_EVLOG_DISCARD_RX = 125,
    PORT_EVLOG_READ = 141,
    PORT_EVLOG_READ_WAIT = 157,
    PORT_EVLOG_ABORT_WAIT = 171,
    PORT_EVLOG_WRITE = 186,
    PORT_EVLOG_WRITE_WAIT = 201,
    PORT_EVLOG_NOTIFY_RX = 223,
    PORT_EVLOG_NOTIFY_RX_CODE = 224,   // the callback is not program code (callback, 0)
    PORT_EVLOG_NOTIFY_TX = 240,
    PORT_EVLOG_NOTIFY_TX_CODE = 241,   // (callback, 0)
    PORT_EVLOG_LINE_CALLBACK = 322,
    PORT_EVLOG_LINE_CALLBACK_CODE = 323,  // (callback, 0)
    PORT_EVLOG_LINK_FIRST_NULL = 376,
    PORT_EVLOG_LINK_FIRST_MAGIC = 377,
    PORT_EVLOG_LINK_COUNT = 378,
    PORT_EVLOG_LINK_ELEMENT_NULL = 385,
    PORT_EVLOG_LINK_ELEMENT_MAGIC = 386,
};

// ---------------------------------------------------------------------------------------------
// LevelTrigger: a one-shot notification when a count reaches a level (embedded in port objects;
// used by the port kinds, not by services). Condition: value >= level, or value == reference
// for level PORT_LEVEL_REFERENCE. A wrong magic is fatal (0x5327, magic) in arm, set, cancel and
// destroy.
struct LevelTrigger {
    u16 magic;          // PORT_TRIGGER_MAGIC; PORT_TRIGGER_DEAD after destruction
    u16 timeout_ms;     // 0 = none
    u16 level;
    u16 value;          // bytes readable, or bytes free
    u16 reference;      // 0 for a receive trigger, the buffer size for a transmit trigger
    PortNotifyFn callback;  // armed callback; null when idle
    u32 argument;
    Timer *timer;       // created on the first timeout, kept until destruction
};

void port_trigger_init(LevelTrigger *t, u16 reference);
// Arms callback(argument) for level (0 is fatal (0, 0)); when the condition holds already it is
// called at once, before the return, and the trigger stays idle. A timeout fires it anyway.
void port_trigger_arm(LevelTrigger *t, PortNotifyFn callback, u16 timeout_ms, u16 level,
                      u32 argument);
// Stores a new value and fires an armed callback whose condition now holds.
void port_trigger_set(LevelTrigger *t, u16 value);
void port_trigger_cancel(LevelTrigger *t);
void port_trigger_destroy(LevelTrigger *t);
