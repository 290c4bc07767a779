// serial/sci_services.h: the serial command interface's capture, identity and test services,
// which its command handlers call: signalling capture onto the port, identity records, raw
// reception and CRC reports, supplementary-service and test requests, group selection by text,
// and the radio's own unit id. Every one writes through the frame layer and does nothing while the
// interface is closed. Capturing and identity-changing paths run only in the test personality
// (boot mode '%'), each use recorded; elsewhere they answer 6 and are recorded.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "serial/sci_frame.h"

// Capture of P25 signalling: kind 0, 1, 2 or 7 (others 1); direction 0 both, 1 received, 2 sent.
u32 sci_capture_switch(u32 on, u32 kind, u32 direction);
// A captured message as its 'w' record: "0006", kind digit, direction digit, the kind's octets.
void sci_send_capture_record(u32 kind, u32 direction, const u8 *octets, u32 count);
// The octets a capture record of the kind carries.
u32 sci_capture_octets(u32 kind);
// 'w' class 4: sub 0 the raw report switch, 1 the CRC reports, 2 capture (three hex digits: on,
// kind, direction); others 3.
u32 sci_w_capture(SciPortContext *context, u32 sub, u16 length, const char *data);

void sci_send_alias_record(SciPortContext *context);
void sci_send_system_id_record(SciPortContext *context);
void sci_send_wacn_record(SciPortContext *context);
u32 sci_send_config_record(SciPortContext *context);  // 3 when the value cannot be read

void sci_raw_rx_report(u32 value);              // "MRx:%1d\r" while the raw switch is on
u32 sci_crc_report_switch(u16 length, const char *text);
void sci_crc_report(u32 event, u32 value, u32 block);  // the CRC texts (PERS task)
u32 sci_test_switch(u32 type, u32 kind, u16 length, const char *text);
u32 sci_emergency_state(void);
u32 sci_test_mode_select(u32 value);
u32 sci_post_supp_service(u32 type, u32 unit, u32 value);
u32 sci_supp_service_text(u16 length, const char *text);
u32 sci_group_select_text(u16 length, const char *text);
u32 sci_post_test_value(u16 length, const char *text);
void sci_restart_loader(void);
u32 sci_set_unit_id_text(SciPortContext *context, u16 digits, const char *text);
// The 'f' command's key requests: the first character chooses, the remaining digits are one
// decimal number (a bad digit, or no digit at all: 3). '0': number 0 or 1 sends UI request 13
// (0x1C5B) with 1 or 0; '1': the configured key records as 'k' frames ("0", then "1", the
// reference as five digits and the key's name, then "F0"; "0" and "F1" without records), each
// with its prompt; '2': number 1..65535 posts 0x2808 for every key record of that reference.
u32 sci_key_request_text(SciPortContext *context, u16 digits, const char *text);

constexpr MessageId SCI_MSG_SUPP_SERVICE = 0x1435;  // 32 bytes to the PERS task
constexpr u32 SCI_UNIT_MAX = 0xFFFFFE;

// The radio services the capture, identity and test services reach, set once by system/.
// An unset entry answers 0 (a capture kind is then not served, a service not enabled).
struct SciDataStatus {
    u8 kind_flag;
    u32 not_ready;
    u32 profile;
};
struct SciServiceOps {
    // Capture: registers (on) or drops the kind's receive handlers and transmit hook for the
    // directions given; true when done.
    bool (*capture)(u32 kind, u32 receive, u32 transmit, u32 on);
    void (*own_alias)(char *text, u32 size, u32 *length);
    bool (*site_ids)(u32 *system_id, u32 *wacn);
    void (*raw_report_switch)(u32 on);       // to the P25 receive layer
    void (*crc_reports)(u32 on);             // the CRC report callback of the P25 data layer
    void (*receive_test_flags)(u32 a, u32 b, u32 c);
    u32 (*emergency_on)(void);
    void (*test_mode_start)(u32 mode);
    u32 (*service_enabled)(u32 service);
    u16 (*active_selection)(void);
    void (*direct_request)(u32 service, u32 unit);  // the P25 layer's services 2 and 8
    bool (*group_select_allowed)(void);  // network mode 1 and 0x1154C of the network is not 1
    void (*select_group_now)(u32 group);
    bool (*data_status)(SciDataStatus *status);  // false: none loaded
};
void sci_set_service_ops(const SciServiceOps &ops);

// For tests.
u32 sci_raw_report_on(void);
void sci_services_test_reset(void);
