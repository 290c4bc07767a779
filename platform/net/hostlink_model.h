// platform/net/hostlink_model.h: the host link device (register map: platform/regs/hostlink.h),
// an IP-level packet port between the radio and the host side (sim/net/), which plays the
// tethered terminal and its network.
//
// Receive: the host side hands packets to the device (hostlink_model_post from any host thread,
// hostlink_model_deliver in the controller's context); each enters a receive queue of
// HOSTLINK_MODEL_RX_PACKETS and raises the device's interrupt. A full queue drops the packet and
// counts it (the rx dropped register), as a network adapter whose driver does not keep up.
// Packets longer than HOSTLINK_MTU, or empty, never enter.
//
// Transmit: the driver writes the packet into the transmit buffer, its length, then TX_SEND. The
// packet enters a transmit queue of HOSTLINK_MODEL_TX_PACKETS and leaves it at once through a
// hardware event: the host side's sink gets it in the controller's context. With no host side
// attached the packet goes nowhere, as on a link with nothing at its other end. While the
// transmit queue is full the status has no TX_ROOM and a TX_SEND is a bus error.
//
// Calls: registers from the simulated processor; attach, detach and the host side at board
// bring-up (after kernel_init); hostlink_model_post from any host thread.
#pragma once
#include <cstddef>

#include "platform/types.h"

constexpr u32 HOSTLINK_MODEL_RX_PACKETS = 64;
constexpr u32 HOSTLINK_MODEL_TX_PACKETS = 32;

// A packet the radio sent, in the controller's context; the bytes live for the call only.
using HostLinkSink = void (*)(const u8 *packet, size_t len, void *ctx);

void hostlink_model_attach(void);   // registers and interrupt line; no host side yet
void hostlink_model_detach(void);   // also forgets the host side and every queued packet
// Sets (or with a null sink, removes) the host side that takes the radio's packets.
void hostlink_model_set_host(HostLinkSink sink, void *ctx);

// Controller context: a packet towards the radio. False when it was dropped (queue full, empty,
// too long, or the device is not attached).
bool hostlink_model_deliver(const u8 *packet, size_t len);
// Any host thread: copies the packet and hands its delivery to the kernel (khost_post).
void hostlink_model_post(const u8 *packet, size_t len);

struct HostLinkModelCounters {
    u64 rx_packets;   // entered the receive queue
    u64 rx_dropped;   // refused: queue full, empty or too long
    u64 tx_packets;   // sent by the radio
};
HostLinkModelCounters hostlink_model_counters(void);
