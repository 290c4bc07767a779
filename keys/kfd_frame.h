// keys/kfd_frame.h: the key-fill frame contract, shared by the key-fill link, the text link that
// carries its frames over the key-fill port, and the key-fill device script's tests.
//
// Control frames are one byte each: 0xC0 is answered with 0xD0, 0xC1 with 0xC1, 0x92 with 0x90
// (which also ends the exchange). A KMM frame (all multi-byte fields big-endian):
//
//   offset   size  field
//   0        1     opcode 0xC2
//   1        2     length L: the bytes from offset 3 to the end of the CRC
//   3        1     control: bit 1 set when the KMM is encrypted; outgoing frames carry 0
//   4        3     address: the peer RSI on outgoing frames; ignored on received ones
//   7        13    encryption header, only when control bit 1 is set: 7..14 the first 8 bytes of
//                  the message indicator, 15 unused, 16 algorithm id, 17..18 key id, 19 unused
//   7 or 20  n     the KMM (n = L - 6 plain, L - 19 encrypted)
//   L + 1    2     CRC-16/MCRF4XX over offsets 3..L, low byte first
//
// A frame is complete once L + 3 bytes are present; the link takes a partial frame quietly.
#pragma once
#include "platform/types.h"

struct ByteBuffer;

constexpr u8 KFD_OP_HELLO = 0xC0;
constexpr u8 KFD_OP_HELLO_ANSWER = 0xD0;
constexpr u8 KFD_OP_ECHO = 0xC1;
constexpr u8 KFD_OP_KMM = 0xC2;
constexpr u8 KFD_OP_END = 0x92;
constexpr u8 KFD_OP_END_ANSWER = 0x90;

constexpr u16 KFD_OFF_LENGTH = 1;
constexpr u16 KFD_OFF_CONTROL = 3;
constexpr u16 KFD_OFF_ADDRESS = 4;
constexpr u16 KFD_OFF_PLAIN_KMM = 7;
constexpr u16 KFD_OFF_MI = 7;
constexpr u16 KFD_OFF_ALGID = 16;
constexpr u16 KFD_OFF_KEY_ID = 17;
constexpr u16 KFD_OFF_ENCRYPTED_KMM = 20;
constexpr u8 KFD_CONTROL_ENCRYPTED = 0x02;
constexpr u16 KFD_MIN_LENGTH_PLAIN = 6;       // L of a plain frame without KMM bytes
constexpr u16 KFD_MIN_LENGTH_ENCRYPTED = 19;  // L of an encrypted frame without KMM bytes

constexpr u16 KFD_FRAME_MAX = 539;  // bytes a frame holds
constexpr u16 KFD_KMM_MAX = 512;    // a received KMM above this is refused

// Link events, towards the port's text link.
enum : u32 {
    KFD_PORT_NOTHING = 0,      // an empty length field
    KFD_PORT_BAD_FRAME = 1,    // an opcode without meaning here, a bad length, a KMM too long
    KFD_PORT_CRC = 2,          // CRC mismatch
    KFD_PORT_NO_KEY = 3,       // no key for an encrypted frame
    KFD_PORT_SEND = 6,         // send the frame
    KFD_PORT_SEND_END = 7,     // send the frame and end the exchange
};

// The one frame, shared by both directions.
struct KfdFrame {
    ByteBuffer *rx;  // the last received KMM, held until the KMM transport releases it
    u8 bytes[KFD_FRAME_MAX];
    u16 length;
    u16 tx_pos;  // bytes already given to the port
};

// CRC-16/MCRF4XX over n bytes with its two bytes swapped: storing it high byte first gives the
// wire order (low byte first).
u16 kfd_crc16(const u8 *data, u32 n);
