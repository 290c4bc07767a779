// net/hexep.h: hex-text framed port endpoints. A frame travels as two hex digits per byte and a
// carriage return (lower-case digits when sent); a received frame ends at '\r' or '#'. Other
// characters are skipped; a frame of an odd digit count is dropped; a frame reaching 4,096
// digits ends there. An endpoint binds the framing to one port (at most 16 endpoints).
//
// The port's reads and writes may be partial: a read gives what is there (less than reported is
// taken as it is), a write that takes less than asked keeps the rest at the queue's front for
// the port's next transmit notification. Nothing the peer does stops the radio.
//
// Calls: the hexep_post_* functions from any task; everything else runs in the PERS task.
#pragma once
#include "platform/types.h"

struct PortHandle;

constexpr u32 HEXEP_MAX = 16;
constexpr u32 HEXEP_RX_DIGITS = 4096;
constexpr u32 HEXEP_TX_QUEUE = 20;
constexpr u32 HEXEP_READ_CHUNK = 256;  // bytes read from the port at a time

struct HexFrame {
    u8 *bytes;  // heap, handed to the callback
    u32 count;
};
using HexFrameFn = void (*)(const HexFrame *frame);
using HexSendResultFn = void (*)(const u8 *queued);  // 1 queued, 0 refused

struct HexEndpointDesc {
    PortHandle *port;
    HexFrameFn on_frame;
    HexSendResultFn on_send_result;
};

struct HexSendRequest {
    PortHandle *port;
    u8 *buffer;  // heap (mem_alloc), handed over
    u32 length;
    u32 unused;
    u8 raw;      // 1: the buffer is sent as it is; 0: as hex text
};

enum : s32 {
    HEXEP_EVLOG_SHORT_READ = 5535,   // a read gave fewer bytes than the port reported (got, reported)
    HEXEP_EVLOG_SHORT_WRITE = 5536,  // a write took fewer bytes than asked (took, asked)
    HEXEP_EVLOG_ODD_FRAME = 5537,    // a received frame of an odd digit count: dropped (count)
    HEXEP_EVLOG_NO_ENDPOINT = 5545,  // a send for a port whose endpoint was removed: dropped (length)
};

void hexep_post_create(const HexEndpointDesc *desc);
void hexep_post_send(const HexSendRequest *request);
// The port's endpoint ends (its port was detached): what it still queues is freed and a frame it
// was collecting is dropped. Posted after the sends made before it, so those go first; a send
// posted after it finds no endpoint and is dropped with an event (the port is gone, the radio
// goes on). No endpoint on the port: nothing happens.
void hexep_post_remove(PortHandle *port);

// The PERS-task handlers (the posted calls run these).
void hexep_create(const HexEndpointDesc *desc);
void hexep_send(const HexSendRequest *request);
void hexep_remove(PortHandle *port);
// Bytes read from a port's endpoint handled as received characters (the receive path; tests and
// the fuzz target feed it directly).
void hexep_feed(PortHandle *port, const u8 *bytes, u32 count);
u32 hexep_queued(PortHandle *port);  // transmit items waiting
void hexep_reset_for_tests(void);
