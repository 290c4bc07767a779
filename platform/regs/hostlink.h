// platform/regs/hostlink.h: the host link device as its driver (sockets/hostlink_netif.h) and its
// model (platform/net/hostlink_model.h) both name it: an IP-level packet port towards the
// tethered terminal, with no link-layer header. Each packet is one IPv4 datagram.
//
// Address map: the device sits in the board's chip-select window at 0x30000000.
//   0x30000000  status     read: HOSTLINK_ST_* bits
//   0x30000004  rx length  read: bytes of the packet at the head of the receive queue (0: none)
//   0x30000008  control    write: HOSTLINK_CTRL_RX_POP drops the head packet (read it first);
//                          HOSTLINK_CTRL_TX_SEND sends the tx length bytes of the transmit buffer
//   0x3000000C  tx length  write: bytes of the packet in the transmit buffer, 1 to HOSTLINK_MTU
//   0x30000010  rx dropped read: packets the device dropped because its receive queue was full
//   0x30000800  receive buffer   HOSTLINK_BUFFER_BYTES, read only: the head packet from offset 0
//   0x30001000  transmit buffer  HOSTLINK_BUFFER_BYTES, write only, 32-bit words
// Buffers hold the packet's bytes in address order (a 32-bit word carries its first byte in bits
// 31-24, the board's byte order).
//
// Interrupt: the device raises HOSTLINK_VECTOR when a packet enters the receive queue.
#pragma once
#include "platform/types.h"

constexpr u32 HOSTLINK_BASE = 0x30000000;
constexpr u32 HOSTLINK_REG_STATUS = HOSTLINK_BASE + 0x00;
constexpr u32 HOSTLINK_REG_RX_LEN = HOSTLINK_BASE + 0x04;
constexpr u32 HOSTLINK_REG_CTRL = HOSTLINK_BASE + 0x08;
constexpr u32 HOSTLINK_REG_TX_LEN = HOSTLINK_BASE + 0x0C;
constexpr u32 HOSTLINK_REG_RX_DROPPED = HOSTLINK_BASE + 0x10;
constexpr u32 HOSTLINK_REGS_BYTES = 0x14;
constexpr u32 HOSTLINK_RX_BUFFER = HOSTLINK_BASE + 0x800;
constexpr u32 HOSTLINK_TX_BUFFER = HOSTLINK_BASE + 0x1000;
constexpr u32 HOSTLINK_BUFFER_BYTES = 0x800;

constexpr u32 HOSTLINK_VECTOR = 10;
constexpr u32 HOSTLINK_MTU = 1500;  // the largest packet either way

// Status bits.
constexpr u32 HOSTLINK_ST_RX_READY = 0x1;  // a packet waits in the receive queue
constexpr u32 HOSTLINK_ST_TX_ROOM = 0x2;   // the transmit queue takes another packet
constexpr u32 HOSTLINK_ST_CARRIER = 0x4;   // something is attached on the host side

// Control writes.
constexpr u32 HOSTLINK_CTRL_RX_POP = 0x1;
constexpr u32 HOSTLINK_CTRL_TX_SEND = 0x2;

static_assert(HOSTLINK_MTU <= HOSTLINK_BUFFER_BYTES);
