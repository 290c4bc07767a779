// bluetooth/btapp_link.h: the Bluetooth application's profile side: connecting a device through
// the headset (HSP), hands-free (HFP) or serial-port (SPP) profile, the tethered terminal's data
// path, link ends and the headset audio link reports.
//
// Data path: the port manager's current port is 0 (never 11), so a data device's "Serial Port"
// link is the tethering link: the SPP connection becomes the far end of pipe port 13 (its client
// in the PERS task: what the port's service writes is sent to the peer, what the peer sends is
// offered to the port), and port 13 is assigned to port service 8, the PPP data service, with
// the operations system/ registers (btapp_set_data_port_ops). Its end releases port 13.
//
// A hands-free device that takes no hands-free link answers the request with error 4, and falls
// back to HSP 100 ms later when it offers HSP.
//
// Accessory side: once an audio link is up the accessory command matcher runs for the device. A
// hands-free device's accessory request feeds a 256-byte pipe, and the tethering service is
// looked for by its UUID: its port "Tethered01SPP" becomes the tethering link (pipe port 13, as
// above); without a port of that service its serial ports are discovered 200 ms later when it
// offers SPP. A headset that offers SPP gets its first serial port as the
// accessory link: what it sends goes through the pipe to the matcher (result 3 once it is up).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct PortClientOps;

constexpr u32 BTAPP_TETHER_PORT = 13;
constexpr u32 BTAPP_DATA_SERVICE = 8;
constexpr u32 BTAPP_HSP_FALLBACK_MS = 100;
constexpr u32 BTAPP_TETHER_WAIT_MS = 200;
// The tethering service's 128-bit UUID, 1bcbb886-c23c-459b-ad72-e1945b6cee9b, in its network
// byte order: a hands-free device's tethering discovery lists only that service's ports.
inline constexpr u8 BTAPP_TETHER_SERVICE_UUID[16] = {0x1B, 0xCB, 0xB8, 0x86, 0xC2, 0x3C,
                                                     0x45, 0x9B, 0xAD, 0x72, 0xE1, 0x94,
                                                     0x5B, 0x6C, 0xEE, 0x9B};
constexpr u32 BTAPP_ACCESSORY_PIPE_BYTES = 256;

// 5 while it works, 0 when the device has no usable profile (result 8 reported).
u32 btapp_connect_device(u64 address);
void btapp_disconnect_device(u64 address);
void btapp_on_disconnected(u64 address);
// The PPP data service's port operations (service 8), given by system/.
void btapp_set_data_port_ops(const PortClientOps *ops);
// For tests: whether port 13 is assigned to the data service by the tethering link; whether the
// accessory link is up and the bytes it has received.
u32 btapp_tether_assigned(void);
u32 btapp_accessory_link_up(void);
u32 btapp_accessory_bytes(void);
