// platform/btkit/btkit.h: the surface of the Bluetooth host-stack kit, the one header shared by
// the firmware's Bluetooth layer (bluetooth/) and the kit below the seam (platform/btkit/).
//
// The kit is a platform: the firmware drives it and does not implement it. The kit needs its
// host to supply operating-system services, a memory pool, persistence of its settings text and
// a byte transport to the controller; the host gives them through the install calls below before
// btkit_init. The kit's own heap (btkit_alloc, btkit_free) lives inside the host's pool; the
// kit's threads enter through btkit_thread_entry. Everything the kit reports reaches the host
// through the callbacks given to btkit_init, called in the kit's own threads.
//
// Calls: the install calls and btkit_init once per start of the kit, from the host's Bluetooth
// task; btkit_hci_command from that task once the kit runs.
#pragma once
#include "platform/types.h"

// ---------------------------------------------------------------------------------------------
// Operating-system services the host supplies (each runs in the calling kit thread).
using BtKitThreadEntry = void (*)(void *arg);
struct BtKitOsOps {
    void *(*mutex_create)(void);
    void (*mutex_destroy)(void *mutex);
    void (*mutex_lock)(void *mutex);
    void (*mutex_unlock)(void *mutex);
    void *(*sem_create)(u32 count);
    void (*sem_destroy)(void *sem);
    void (*sem_acquire)(void *sem);
    void (*sem_release)(void *sem);
    int (*sem_acquire_timed)(void *sem, u32 ms);  // 0 acquired, -1 timed out
    // Creates and resumes a thread that runs btkit_thread_entry(arg); stack 0 is the default.
    void *(*thread_create)(void *arg, const char *name, u32 stack_bytes);
    void (*thread_destroy)(void *thread);  // the thread has ended
    void (*thread_exit)(void);
    void (*thread_yield)(void);
    void *(*thread_self)(void);
    void (*sleep_ms)(u32 ms);
    u32 (*time_ms)(void);
};
void btkit_install_os(const BtKitOsOps *ops);  // kept

// The memory pool: init and reset empty it, alloc takes size bytes (rounded up to 8), check
// answers the pointer when it lies in the pool.
struct BtKitPoolOps {
    void (*init)(void);
    void (*reset)(void);
    void *(*alloc)(u32 size);
    void *(*check)(void *p);
};
void btkit_install_pool(const BtKitPoolOps *ops);  // kept

// The byte transport to the controller (H4): read blocks up to its time-out and answers the
// bytes read (0 on time-out or abort); write answers the bytes written.
struct BtKitTransportOps {
    u16 (*read)(u8 *buffer, u16 length);
    u16 (*write)(const u8 *data, u16 length);
    void (*flush)(void);
};
void btkit_install_transport(const BtKitTransportOps *ops);  // kept

// The kit's heap, inside the host's pool (empty before btkit_init).
void *btkit_alloc(u32 size);
void btkit_free(void *p);
// The entry of every kit thread (the host's thread_create runs it).
void btkit_thread_entry(void *arg);

// ---------------------------------------------------------------------------------------------
// Start.

constexpr u32 BTKIT_NAME_BYTES = 252;
// The start parameter block (the kit gives each value its meaning).
struct BtKitParameters {
    u32 mode;                       // 3
    char name[BTKIT_NAME_BYTES];    // the local device name, terminated
    u32 roles;                      // 2
    u8 links;                       // 2
    u32 mtu;                        // 512
    u32 timeout_ms;                 // 16,000
    u8 security;                    // 1
    u8 ssp;                         // 1
};

// Settings persistence: save answers nonzero when the text (length bytes, no terminator) was
// kept; load fills buffer (room for BTKIT_SETTINGS_MAX bytes) and answers the length, 0 for none.
constexpr u32 BTKIT_SETTINGS_MAX = 1500;
using BtKitSaveFn = int (*)(const char *text, u32 length);
using BtKitLoadFn = u32 (*)(char *buffer);
// The controller configuration the kit asks for once the controller answers HCI; nonzero: done.
using BtKitChipConfigFn = int (*)(void);
// The kit's reports: (kit handle, sub-handle, event, value, data); the answer is ignored.
using BtKitEventFn = int (*)(u32 handle, u32 sub, u32 event, u32 value, const void *data);
using BtKitExceptionFn = void (*)(u32 a, u32 b);

// The default settings, a table of texts "key = value" ended by "ConfigEnd" (kept).
void btkit_set_defaults(const char *const *table);
// Either may be null: the kit then neither saves nor loads.
void btkit_install_settings(BtKitSaveFn save, BtKitLoadFn load);
void btkit_install_chip_config(BtKitChipConfigFn fn);
// Starts the kit: 1 when it starts. The kit reports GAP ready (BTKIT_EV_GAP_READY, value 0) to
// app once the controller is configured, or the value of the failure.
u32 btkit_init(const BtKitParameters *parameters, bool emulation, BtKitEventFn app,
               BtKitExceptionFn exception, u32 *gap_handle_out, bool trace);
// True while the kit runs (between btkit_init and its shutdown).
bool btkit_running(void);

// An HCI command through the kit: waits up to timeout_ms for its Command Complete; answers 0
// when the controller answered status 0, the status otherwise, 0x100 on time-out.
u32 btkit_hci_command(u32 handle, u8 ogf, u16 ocf, const u8 *parameters, u8 length,
                      u32 timeout_ms);
constexpr u32 BTKIT_HCI_TIMEOUT = 0x100;

// ---------------------------------------------------------------------------------------------
// Kit calls on handles. A synchronous call (sync 1) answers 0 on success; an asynchronous call
// (sync 0) answers 1 when accepted and reports its end later as an event of the handle. Any
// other answer is an error.

// Events of the GAP handle (value: a status unless said otherwise).
enum : u32 {
    BTKIT_EV_PAIR_DONE = 0x4503,
    BTKIT_EV_AUTH = 0x4504,
    BTKIT_EV_ACCEPT_DONE = 0x4505,
    BTKIT_EV_UNPAIR_DONE = 0x450C,
    BTKIT_EV_REJECT_DONE = 0x450D,
    BTKIT_EV_NAME_RESULT = 0x450F,
    BTKIT_EV_GAP_READY = 0x850F,
    BTKIT_EV_DEVICE_FOUND = 0x8510,   // data: BtKitDeviceEvent
    BTKIT_EV_PIN_REQUEST = 0x8511,    // data: BtKitDeviceEvent
    BTKIT_EV_CONNECT_REQUEST = 0x8512,  // data: BtKitDeviceEvent
    BTKIT_EV_LINK_UP = 0x8513,        // data: BtKitDeviceEvent
    BTKIT_EV_LINK_DOWN = 0x8514,      // data: BtKitDeviceEvent
    BTKIT_EV_SHUTDOWN_DONE = 0x85FF,
};

constexpr u32 BTKIT_NAME_MAX = 33;  // with the terminator
// Event data of device reports: the remote name, the address (least significant byte first)
// and the connection handle.
struct BtKitDeviceEvent {
    char name[BTKIT_NAME_MAX];
    u8 address[6];
    u16 handle;
};

// The paired-device record the kit fills (BTKIT_DEVICE_RECORD_BYTES each): the name at 0, the
// address (6 bytes, least significant first) at 257, the connection handle (u16) at 264.
constexpr u32 BTKIT_DEVICE_RECORD_BYTES = 280;
constexpr u32 BTKIT_RECORD_ADDRESS = 257;
constexpr u32 BTKIT_RECORD_HANDLE = 264;

u32 btkit_gap_discoverable(u32 gap, u8 on, u32 sync);
u32 btkit_gap_connectable(u32 gap, u8 on, u32 sync);
u32 btkit_gap_inquiry(u32 gap, const u8 *parameters, u32 sync);  // 8 parameter bytes
u32 btkit_gap_inquiry_cancel(u32 gap, u32 sync);
// The hands-free link of a hands-free device (the radio is its audio gateway), answered at once
// in *status: 0 the link is up, 4 the device does not take a hands-free link (not available),
// 7 the device is out of reach. The disconnect ends it.
u32 btkit_gap_handsfree_connect(u32 gap, u16 connection, u32 *status, u32 sync);
u32 btkit_gap_handsfree_disconnect(u32 gap, u16 connection, u32 sync);
u32 btkit_gap_accept(u32 gap, u16 connection, u32 sync);       // ends with 0x4505
u32 btkit_gap_reject(u32 gap, u16 connection, u8 reason, u32 sync);  // ends with 0x450D
u32 btkit_gap_bond(u32 gap, u16 connection, u8 mode, u32 sync);  // ends with 0x4503
u32 btkit_gap_unpair(u32 gap, u16 connection, u32 sync);        // ends with 0x450C
u32 btkit_gap_pin_reply(u32 gap, u16 connection, const char *pin, u8 length, u32 sync);
// Paired devices: with a null buffer *count := their number; else fills up to *count records.
u32 btkit_gap_paired_list(u32 gap, u8 *records, u32 *count, u32 sync);
u32 btkit_gap_shutdown(u32 gap, u32 sync);  // ends with 0x85FF
u32 btkit_close(u32 handle, u32 sync);

// ---------------------------------------------------------------------------------------------
// Profile handles: each is created on the GAP handle and gets a sub-handle; its events reach the
// callback given at creation with (gap, sub, event, value, data).

// Headset audio gateway.
enum : u32 {
    BTKIT_EV_HSP_CONNECTED = 0x4900,    // value 0 connected, else the failure
    BTKIT_EV_HSP_DISCONNECTED = 0x4905,
    BTKIT_EV_HSP_AUDIO_OPEN = 0x4906,
    BTKIT_EV_HSP_AUDIO_CLOSED = 0x4907,
    BTKIT_EV_HSP_LINK_LOST = 0x8902,
};
struct BtKitAudioParameters {
    u32 tx_bandwidth;
    u32 rx_bandwidth;
    u16 max_latency;
    u16 voice_setting;
    u8 retransmission;
    u16 packet_types;
};
u32 btkit_hsp_create(u32 gap, BtKitEventFn callback, u32 *sub_out, u32 sync);
u32 btkit_hsp_connect(u32 gap, u32 sub, u16 connection, u32 sync);
u32 btkit_hsp_disconnect(u32 gap, u32 sub, u32 sync);
u32 btkit_hsp_audio_connect(u32 gap, u32 sub, const BtKitAudioParameters *p, u32 sync);
u32 btkit_hsp_audio_disconnect(u32 gap, u32 sub, u32 sync);

// Service discovery: records of 44 bytes whose first u32 is the service kind (0 headset,
// 2 hands-free, 4 serial port). Event 0x4600: value 0 done (data: u32 number of records),
// 27 failed.
enum : u32 { BTKIT_EV_SDP_DONE = 0x4600 };
constexpr u32 BTKIT_SERVICE_RECORD_BYTES = 44;
enum : u32 { BTKIT_SERVICE_HSP = 0, BTKIT_SERVICE_HFP = 2, BTKIT_SERVICE_SPP = 4 };
u32 btkit_sdp_create(u32 gap, BtKitEventFn callback, u32 *sub_out, u32 sync);
u32 btkit_sdp_discover(u32 gap, u32 sub, u16 connection, u8 *results, u32 room,
                       const void *filter, u32 parameter, u32 sync);

// Serial ports. Port records: a channel byte and a name of 41 bytes.
enum : u32 {
    BTKIT_EV_SPP_CONNECTED = 0x4700,  // value 0, 7 or 31
    BTKIT_EV_SPP_PORTS = 0x4701,      // value 0 (data: u32 number of ports) or 7
    BTKIT_EV_SPP_DISCONNECTED = 0x4702,
    BTKIT_EV_SPP_SENT = 0x4703,
    BTKIT_EV_SPP_RECEIVED = 0x4704,   // data: u32 bytes received
    BTKIT_EV_SPP_REMOTE_DISCONNECT = 0x8701,  // data: u16 connection handle
};
constexpr u32 BTKIT_PORT_NAME_BYTES = 41;
struct BtKitPortRecord {
    u8 channel;
    char name[BTKIT_PORT_NAME_BYTES];
};
u32 btkit_spp_create(u32 gap, const char *service_name, BtKitEventFn callback, u32 *sub_out,
                     u32 sync);
// A discovery with a filter (16 bytes, a 128-bit service UUID in its network byte order) lists
// only the ports of that service; without one (null) every port.
constexpr u32 BTKIT_UUID_BYTES = 16;
u32 btkit_spp_discover_ports(u32 gap, u32 sub, u16 connection, BtKitPortRecord *ports,
                             u32 room, const u8 *filter, u32 sync);
u32 btkit_spp_connect(u32 gap, u32 sub, u16 connection, u32 channel, u32 sync);
u32 btkit_spp_disconnect(u32 gap, u32 sub, u32 sync);
u32 btkit_spp_send(u32 gap, u32 sub, const u8 *data, u32 length, u32 sync);
u32 btkit_spp_receive(u32 gap, u32 sub, u8 *buffer, u32 length, u32 sync);
