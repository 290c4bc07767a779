// platform/btkit/btkit_peers.h: the virtual peers of the Bluetooth kit's stand-in, scripted by
// tests and the simulator (never by the firmware). Each peer answers inquiries, pairings,
// connections and profile requests as its script says.
//
// Calls: the controller context or a test thread, between boots or while the kit runs (the
// kernel serialises them with the kit's threads).
#pragma once
#include "platform/types.h"

struct BtKitPeer {
    u64 address = 0;            // 48 bits
    char name[33] = {};
    bool hsp = false;           // offers the headset profile
    bool hfp = false;           // offers the hands-free profile
    bool spp = false;           // offers a serial port
    char spp_name[42] = "Serial Port";
    // A second serial port of a service of its own (a tethering service, say): listed after the
    // first, and alone by a discovery filtered on its UUID (network byte order).
    bool service_port = false;
    char service_port_name[42] = {};
    u8 service_uuid[16] = {};
    bool handsfree_link = false;  // takes the hands-free link (else the kit answers 4)
    const char *pin = nullptr;  // asks for this PIN when set (kept)
    u8 pair_fail = 0;           // a pairing fails with this status (7, 20), 0: succeeds
    bool paired = false;        // already paired at the kit's start
};

void btkit_peers_reset(void);
void btkit_peer_add(const BtKitPeer &peer);
// Unsolicited: an incoming connection request of a peer; the loss of its link.
void btkit_peer_connect_request(u64 address);
void btkit_peer_link_loss(u64 address);
// The next inquiry reports this many extra devices (a flood) besides the peers.
void btkit_peer_inquiry_flood(u32 count);
// The PINs the peers were last answered with, for tests (empty when none).
const char *btkit_peer_last_pin(u64 address);
// Bytes a connected serial-port peer sends to the radio; the bytes the radio sent it.
void btkit_peer_send(u64 address, const u8 *data, u32 length);
u32 btkit_peer_take_sent(u64 address, u8 *buffer, u32 room);
// A peer out of range: its connections fail (0x4900/0x4700 with 7) until it is back.
void btkit_peer_set_reachable(u64 address, bool reachable);
// Whether the peer's headset audio link is open; whether its hands-free link is up.
bool btkit_peer_audio_open(u64 address);
bool btkit_peer_handsfree_up(u64 address);
// How many pairings the kit holds.
u32 btkit_paired_count(void);
