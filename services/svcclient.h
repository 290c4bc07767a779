// services/svcclient.h: the service-request clients' side of received short-data frames: the
// frame builder that fills a frame record from an assembled block, the delivery of a frame to the
// serial command interface and the display, the radio's own short-data address and the serial
// command interface's transparent data state.
//
// Calls: the PERS task (the message service's receive step).
#pragma once
#include "platform/types.h"
#include "services/tmsg.h"

constexpr u32 SVCCLIENT_BLOCK_BYTES_MAX = 46;  // a block's length word
constexpr u32 SVCCLIENT_TEXT_MAX = 32;         // data characters of a frame (type 4: 128)
constexpr u32 SVCCLIENT_TEXT_MAX_LONG = 128;
constexpr u8 SVCCLIENT_TYPE_CONTINUED = 5;  // continues the previous block's frame
constexpr u32 SVCCLIENT_CLASS_TEXT = 2;       // a frame that carries a text

// Reaches into owners the clients do not hold; the wiring sets them. An unset entry answers 0.
struct SvcclientOps {
    u32 (*data_state)(void);          // the serial command interface: nonzero in transparent mode
    u32 (*accessory_attached)(void);  // a serial accessory takes received frames raw
};
void svcclient_set_ops(const SvcclientOps &ops);

// Fills record from an assembled block (word 0 the byte length, then the payload bytes two a
// word, big-endian; count words in all). 1 when a frame was built, 0 when the block is refused.
u32 svcclient_build_frame(u32 count, const u16 *block, FrameRecord *record, u32 serial_flag,
                          u32 source);
// Delivers frame buffer B: UI 0x1C48 when the indication flag is set, and PERS 0x2C48 when no
// serial accessory is attached.
void svcclient_deliver_frame(u32 wildcard, u32 length, u32 source, u32 cls);
// For a frame text that begins with "s": its two hexadecimal length digits (1); else 0 and 0.
u32 svcclient_frame_length(const FrameRecord *record, u32 *length);
// The radio's own 8-character short-data address (field 0x10904; zeros past its text).
void svcclient_own_address(char out[8]);
// The serial command interface's transparent data state (0 when not in it).
u32 svcclient_data_state(void);
// The indication flag (on from the start): whether a delivered frame is shown.
void svcclient_set_indication(u32 on);
// Clears the clients' state and ops (tests).
void svcclient_reset(void);
