// location/ubx.h: the UBX message layer of the internal GPS receiver: frames built and sent with
// their Fletcher checksum, the receive state machine fed by the stream split, the check and
// dispatch of received messages, and the detection of the receiver's generation (MON-VER).
//
// Generation 1 is configured with the classic configuration messages and aided with the AID
// messages at 9,600 baud; generation 2 (hardware version "000A0000") with CFG-VALSET items at
// 38,400 baud. Frames are little-endian inside (the receiver's format).
//
// Calls: the PERS task (the stream split, the sends, the version-poll timer's work).
#pragma once
#include "platform/types.h"

struct PortHandle;

constexpr u8 UBX_SYNC_1 = 0xB5;
constexpr u8 UBX_SYNC_2 = 0x62;
constexpr u16 UBX_PAYLOAD_MAX = 300;
constexpr u32 UBX_FRAME_OVERHEAD = 8;  // sync, class, id, length, checksum
constexpr u32 UBX_VERSION_POLL_MS = 1000;
constexpr u32 UBX_BAUD_CODE_38400 = 8;

// Classes and ids.
enum : u8 {
    UBX_CLASS_RXM = 0x02,
    UBX_CLASS_ACK = 0x05,
    UBX_CLASS_CFG = 0x06,
    UBX_CLASS_MON = 0x0A,
    UBX_CLASS_AID = 0x0B,
    UBX_CLASS_MGA = 0x13,
};
enum : u8 {
    UBX_ID_ACK_NAK = 0x00,
    UBX_ID_ACK_ACK = 0x01,
    UBX_ID_CFG_PRT = 0x00,
    UBX_ID_CFG_RST = 0x04,
    UBX_ID_CFG_SBAS = 0x16,
    UBX_ID_CFG_NAVX5 = 0x23,
    UBX_ID_CFG_NAV5 = 0x24,
    UBX_ID_CFG_GNSS = 0x3E,
    UBX_ID_CFG_VALSET = 0x8A,
    UBX_ID_CFG_VALGET = 0x8B,
    UBX_ID_MON_VER = 0x04,
    UBX_ID_MON_HW = 0x09,
    UBX_ID_MON_RF = 0x38,
    UBX_ID_AID_INI = 0x01,
    UBX_ID_AID_HUI = 0x02,
    UBX_ID_AID_ALM = 0x30,
    UBX_ID_AID_EPH = 0x31,
    UBX_ID_RXM_PMREQ = 0x41,
    UBX_ID_MGA_ACK = 0x60,
    UBX_ID_MGA_DBD = 0x80,
};

// Little-endian fields.
void ubx_put_u16_le(u16 value, u8 *at);
void ubx_put_u32_le(u32 value, u8 *at);
u32 ubx_get_u32_le(const u8 *at);
u16 ubx_get_u16_le(const u8 *at);
// Fletcher accumulation over length bytes.
void ubx_checksum(const u8 *data, u32 length, u8 *ck_a, u8 *ck_b);
// Fills the checksum of a frame of length_minus_2 + 2 bytes; the frame's length, or 0 when it
// does not start with the two sync bytes.
u32 ubx_frame_checksum(u8 *frame, u32 length_minus_2);
// Writes the sync bytes and the checksum into frame (total length bytes) and sends it.
void ubx_send(PortHandle *port, u8 *frame, u32 length);
// Builds and sends one message of class and id with payload.
void ubx_send_message(PortHandle *port, u8 cls, u8 id, const u8 *payload, u16 length);

// The receiver generation: 0 not known yet, 1 or 2.
u32 ubx_generation(void);
using UbxGenerationFn = void (*)(u32 generation);
// One of at most two callbacks told (in the PERS task) the generation once it is known.
void ubx_add_generation_callback(UbxGenerationFn callback);
// Stores the port, polls MON-VER and starts the version-poll timer: without an answer within
// 1,000 ms the port goes to 38,400 baud and MON-VER is polled once more.
void ubx_attach_port(PortHandle *port);
PortHandle *ubx_port(void);
void ubx_on_version(u16 length, const u8 *payload);

// Builders (each sends one frame to the given port).
struct UbxAidIni {
    s32 latitude;   // 1e-7 degree
    s32 longitude;  // 1e-7 degree
    s32 altitude;   // cm; 0x7FFFFFFF none
    u32 position_accuracy;  // cm; 0xFFFFFFFF none
    u16 week;
    u32 time_of_week_ms;
    u32 time_accuracy_ms;  // 0xFFFFFFFF none
};
void ubx_send_aid_ini(PortHandle *port, const UbxAidIni *ini, u8 lla_form);
void ubx_send_aid_ini_lla(PortHandle *port, const UbxAidIni *ini);
void ubx_poll_aid_alm(PortHandle *port, u8 satellite);
void ubx_send_aid_alm(PortHandle *port, u32 satellite, u32 week, const u32 *words8);
void ubx_poll_aid_eph(PortHandle *port, u8 satellite);
void ubx_send_aid_eph(PortHandle *port, u32 satellite, u32 how, const u32 *words24);
void ubx_poll_aid_hui(PortHandle *port);
void ubx_send_aid_hui(PortHandle *port, const u8 *hui72);
void ubx_send_cfg_rst(PortHandle *port, u16 clear_mask, u8 reset_mode);
struct UbxPortSettings {
    u8 port_id;  // 1 UART, 4 SPI
    u16 tx_ready;
    u8 char_length_code;
    u8 parity_code;
    u8 stop_bits_code;
    u32 baud;
    u8 rtcm_in;  // the receiver also takes RTCM (bits 2 and 5 of the input protocols)
};
void ubx_send_cfg_prt(PortHandle *port, const UbxPortSettings *s);
struct UbxNav5 {
    u16 mask;
    u8 dynamic_model;
    u8 fix_mode;
    s32 fixed_altitude;
    u32 fixed_altitude_variance;
    s8 min_elevation;
    u8 dr_limit;
    u16 pdop;
    u16 tdop;
    u16 position_accuracy;
    u16 time_accuracy;
    u8 static_hold;
    u8 dgnss_timeout;
};
void ubx_send_cfg_nav5(PortHandle *port, const UbxNav5 *nav);
void ubx_send_cfg_navx5(PortHandle *port, const u8 *payload40);
void ubx_send_cfg_sbas(PortHandle *port, u8 enabled, u8 test_mode, u8 all_satellites);
// selection 0 GPS, 6 GLONASS.
void ubx_send_cfg_gnss(PortHandle *port, u32 selection);
void ubx_poll_mon_hw(PortHandle *port);
void ubx_poll_mon_ver(PortHandle *port);
void ubx_poll_mon_rf(PortHandle *port);
void ubx_send_power_request(PortHandle *port, u32 duration_ms);
// CFG-VALSET: items of {u32 key, value of the size the key's bits 28..30 give}.
struct UbxItem {
    u32 key;
    u64 value;
};
void ubx_send_valset(PortHandle *port, u8 layers, const UbxItem *items, u32 count);
// The antenna items (both generations).
void ubx_send_antenna_items(PortHandle *port);

// Generation 2's configuration items, the counterparts of the generation-1 messages, taking the
// same arguments. The port configuration sends two messages: the first clears the receiver's
// interface item, the second carries the TX-ready pin and the UART's (or SPI's) settings.
void ubx_send_port_items(PortHandle *port, const UbxPortSettings *s);
// An item is present only when its apply flag in the mask is set (the mask bits of CFG-NAV5);
// nothing is sent when none is.
void ubx_send_nav_items(PortHandle *port, const UbxNav5 *nav);
// The configuration sequence's sixth step (one item, RAM only).
void ubx_send_step6_items(PortHandle *port);
// From the 40-byte CFG-NAVX5 payload: the satellite counts and signal floor (mask bits 2 and 3),
// the initial 3D fix (bit 6) and the week roll-over (bit 9); nothing is sent when none applies.
void ubx_send_navx_items(PortHandle *port, const u8 *payload40);
// selection 0 GPS, 6 GLONASS; the other systems off, as CFG-GNSS leaves them.
void ubx_send_gnss_items(PortHandle *port, u32 selection);
// The SBAS test mode and use (ranging, corrections, integrity) and the scan mask: all satellites
// or the one of the fourth slot. Whether SBAS runs at all is the constellation items' business.
void ubx_send_sbas_items(PortHandle *port, u8 test_mode, u8 all_satellites);

// The constellation change's wait for the receiver's answer to CFG-GNSS: while set, an ACK (1)
// or NAK (0) of CFG-GNSS goes to the result callback and ends the wait.
using UbxGnssResultFn = void (*)(u32 acknowledged);
void ubx_set_gnss_result_callback(UbxGnssResultFn callback);
void ubx_wait_gnss_answer(u8 on);

// Reception: called once the first sync byte was read, then with the bytes available; 1 when
// the message is done (finished or abandoned).
void ubx_rx_start(void);
u32 ubx_receive(PortHandle *port, u16 available);
// The dispatch of a checked message.
void ubx_dispatch(u8 cls, u8 id, u16 length, const u8 *payload);

// Every frame sent, for the capture of a test (set in the test personality only).
using UbxSentFn = void (*)(const u8 *frame, u32 length);
void ubx_set_sent_observer(UbxSentFn observer);

// Event lines (aux1, aux2).
enum : s32 {
    UBX_EVLOG_SHORT_WRITE = 58,    // a frame not written whole (written, length)
    UBX_EVLOG_ANTENNA = 318,       // the antenna reports a short or open circuit (status, class id)
    UBX_EVLOG_STATE = 463,         // a part completed in a state without successor (state, 0)
    UBX_EVLOG_BAD_CHECKSUM = 4611, // a frame with a wrong checksum was dropped (class id, length)
    UBX_EVLOG_TOO_LONG = 4612,     // a frame longer than 300 bytes was abandoned (class id, length)
};

// For the fuzz target: finished frames are checked where they were received and handed to hook
// (checksum_ok 0 or 1) instead of the PERS task's dispatch; null restores the dispatch.
using UbxFrameHook = void (*)(u8 cls, u8 id, u16 length, const u8 *payload, u8 checksum_ok);
void ubx_set_frame_hook_for_tests(UbxFrameHook hook);

// For tests: the driver as at start (generation 0, no port, no callbacks, no record).
void ubx_reset_for_tests(void);
