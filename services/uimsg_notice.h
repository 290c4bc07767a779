// services/uimsg_notice.h: the UI notices the scan services answer their requesters with. Each is
// built on the heap and sent to the PERS task, which passes it on to the UI engine; the fields are
// big-endian, the source is this unit (platform code, own sub-address).
//
// 0x1CAA (32 bytes): +12 u16 first, +16 u32 second, +20 u32 third, +24 u32 fourth (a byte value),
// +28 u8 fifth. 0x1CAD (24 bytes): +12 u16 first, +16 u32 second, +20 u32 third. 0x1D1B (16
// bytes): +12 u16 the member list. 0x1CAE (308 bytes): +12 u32 first, two 140-byte name blocks (16..155, 156..295)
// left zero, +304 u16 second.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

namespace uimsg_1caa {
constexpr MessageId ID = 0x1CAA;
constexpr u32 BYTES = 32;
constexpr u32 FIRST = 12, SECOND = 16, THIRD = 20, FOURTH = 24, FIFTH = 28;
}  // namespace uimsg_1caa
namespace uimsg_1cae {
constexpr MessageId ID = 0x1CAE;
constexpr u32 BYTES = 308;
constexpr u32 FIRST = 12, NAME_A = 16, NAME_B = 156, SECOND = 304;
}  // namespace uimsg_1cae

namespace uimsg_1cad {
constexpr MessageId ID = 0x1CAD;
constexpr u32 BYTES = 24;
constexpr u32 FIRST = 12, SECOND = 16, THIRD = 20;
}  // namespace uimsg_1cad
namespace uimsg_1d1b {
constexpr MessageId ID = 0x1D1B;
constexpr u32 BYTES = 16;
constexpr u32 LIST = 12;
}  // namespace uimsg_1d1b

void uimsg_send_1cad(u16 first, u32 second, u32 third, u32 node, u32 sub);
void uimsg_send_1d1b(u32 node, u32 sub, u16 list);
void uimsg_send_1caa(u16 first, u32 second, u32 third, u32 fourth, u32 node, u32 sub, u8 fifth);
void uimsg_send_1cae(u32 first, u16 second, u32 node, u32 sub);
