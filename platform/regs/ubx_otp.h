// platform/regs/ubx_otp.h: the GPS receiver's one-time-programmable settings frame as the
// firmware (location/gps_console.cpp, console preset 16) and the receiver's model
// (platform/hw/gpsrx_model.h) both name it. The frame is class 0x06, id 0x41; its payload opens
// with the guard word (little-endian, as every UBX field) that the receiver checks before it
// programs anything: a frame with another guard or another length for the generation is refused
// (ACK-NAK) and programs nothing. Generation 1 takes the guard and 8 zero bytes; generation 2 the
// guard, 8 zero bytes and three one-byte configuration items (u32 key, u8 value).
#pragma once
#include "platform/types.h"

constexpr u8 UBX_OTP_CLASS = 0x06;
constexpr u8 UBX_OTP_ID = 0x41;
constexpr u32 UBX_OTP_GUARD = 0x5A3C0F96;
constexpr u32 UBX_OTP_GUARD_AT = 0;
constexpr u32 UBX_OTP_GEN1_BYTES = 12;
constexpr u32 UBX_OTP_GEN2_BYTES = 27;
constexpr u32 UBX_OTP_ITEMS_AT = 12;  // generation 2: the items, 5 bytes each
struct UbxOtpItem {
    u32 key;
    u8 value;
};
constexpr UbxOtpItem UBX_OTP_GEN2_ITEMS[3] = {
    {0x20A30036, 5},
    {0x10A3002E, 1},
    {0x10A30032, 0},
};
