// services/vdata.h: short data messages carried inside a voice-channel transmission: the held
// report's send through call control's request path and the assembly of received blocks into the
// text-message service's received-message record.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

struct FrameRecord;

// The request block of a forwarded report (call control's request path, 40 bytes).
constexpr u32 VDATA_FORWARD_BLOCK = 40;
constexpr u32 VDATA_FORWARD_REQUEST = 11;
constexpr u32 VDATA_FORWARD_REFS_AT = 8;     // u16, u16: the record's two reference words
constexpr u32 VDATA_FORWARD_LENGTH_AT = 16;  // u16: the length given
constexpr u32 VDATA_FORWARD_ONE_AT = 20;     // u8: 1

// Call control's notices that the framed path has an owner (0x0C14: on) or was released
// (0x0C13: off): on starts the held report sender, off stops it; both reload the message mode.
void vdata_enable(u32 on);

// Sends the held report: when the text-message service holds a received-message record, value
// goes into its first two bytes (big-endian) and the request is posted; 1 when posted. The
// answer ends the held report (its data request released, the serial interface told).
u32 vdata_forward_rx(u32 length, u16 value);
