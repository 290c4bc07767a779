// serial/sdi.h: the serial data interface: a second command set on the serial command
// interface's port. Upper-case frames go to it while it is active; it answers each with '+' and
// the ident or '-', the result code as two decimal digits and the ident, and it sends status
// records and reports as '+' frames. Frame: ident, parameter length as two upper-case hex digits,
// the parameters, the checksum (two's complement of the 8-bit sum of everything before it) as two
// upper-case hex digits, CR.
//
// Calls: everything in the PERS task, except sdi_is_active (any task, a plain read) and
// sdi_post_uzc_report (the P25 receive path; posts to the PERS task).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "serial/sdi_uzc.h"

struct SciPortContext;

// Result codes of the frame handlers.
enum : u32 {
    SDI_OK = 0,
    SDI_ERR_IDENT = 1,     // ident not in the table (and 'Z')
    SDI_ERR_CHECKSUM = 2,
    SDI_ERR_PARAM = 3,     // bad length or parameter
    SDI_ERR_BUSY = 5,      // not allowed while busy
    SDI_ERR_REFUSED = 6,   // refused in the present state or configuration
    SDI_ERR_RANGE = 7,     // frequency outside the band's ranges
};

// Start on the command interface's port context (the 'f' command, code 0, value 0).
void sdi_start(SciPortContext *context);
// One received frame without its CR; answers it ('+' or '-'). Returns the result code.
u32 sdi_dispatch_frame(u16 length, const char *frame);
// One frame (nothing while stopped); length is at most 255.
void sdi_send_frame(u8 ident, u16 length, const u8 *data);
void sdi_send_ack(u8 ident);
void sdi_send_nak(u8 ident, u32 code);
// 1 while the interface is enabled on a port context.
u32 sdi_is_active(void);
// Frees the settings, address and stored-frame records (the escape character's release).
void sdi_free(void);
// The escape character: enable flag and context cleared, records freed, nothing posted.
void sdi_escape_release(void);
// Called by the P25 receive path while the interface is active; the record is copied.
void sdi_post_uzc_report(const UzcReport *report);
// The data request is established (PERS task, message 0x0C35).
void sdi_on_data_open(void);
// The PERS-task messages 0x1C72, 0x2C57, 0x2C58 and 0x2C59 while the interface is active.
void sdi_radio_event(const TaskMessage *message);
// The five operations of the interface's data request: slot 0 (established) posts 0x0C35 to the
// PERS task; slots 1 to 4 only record an event.
void sdi_data_op(u32 slot, u32 request_id);
// A received digit string (count at most 13, one byte per digit); posted to the PERS task.
void sdi_post_digits(u32 count, const u8 *digits);

constexpr MessageId SDI_MSG_DATA_OPEN = 0x0C35;
constexpr MessageId SDI_MSG_BUSY = 0x1C72;
constexpr MessageId SDI_MSG_BUSY2_SET = 0x2C57;
constexpr MessageId SDI_MSG_BUSY2_CLEAR = 0x2C58;
constexpr MessageId SDI_MSG_CHAN_PARAMS = 0x2C59;

// The data status of the radio services as the interface reads it at start.
struct SdiDataStatus {
    u32 loaded;       // 1 when a data status is loaded
    u32 not_ready;    // its not-ready word
    u16 profile;      // the data profile index
    u32 state_word;   // the data state word (for a queued request)
};
// The current fix of the location service, as the UY record prints it.
struct SdiFix {
    u32 state;        // fix state digit
    u16 a[3];
    u8 b;
    u16 c[3];
    u8 d;
};
// One key slot as the UZJ key list prints it.
struct SdiKeySlot {
    u8 keyset;
    u8 algid;
    u16 sln;
    u16 key_id;
};

// The P25 channel parameters of the UZF query (call control's 36-byte record of messages 0x185E
// and 0x2C59).
struct SdiChanParams {
    u8 set;
    u16 tx_nac;
    u16 rx_nac;
    u16 talkgroup;
    u32 target_id;
    u32 source_id;
    u16 mfid;
    u16 lsd;
    u16 algid;
    u16 key_id;
    u16 crypto_mode;
};

// Operations of other subsystems (the radio features, the radio services, the P25 signalling
// layer, the key store, the location service, the RF section) that the start-up wiring sets.
// A null operation is passed over (a getter then reads 0).
struct SdiOps {
    void (*post_ui_event)(u32 event, u32 value);
    void (*post_rxmode)(u32 mode);
    void (*post_k_mode)(u32 flag, u32 mode);
    u32 (*data_status)(SdiDataStatus *out);                     // 1 when loaded
    u32 (*profile_settings)(u16 profile, u32 *tx, u32 *rx, u32 *mode);  // 0: configuration closed
    u32 (*open_data_request)(const SdiDataStatus *status, u32 *request_id);  // 1 on success
    void (*post_data_event)(u32 request_id, u32 event, u32 a, u32 b);
    void (*data_opened)(u16 profile);  // current network, receive-mode restart, session update
    u32 (*extended_flag)(void);
    u32 (*tones_codes_blocked)(u16 profile);
    u32 (*signalling_allowed)(u16 profile);
    void (*register_digits)(void);
    void (*dsp_command)(u32 command, u32 value);
    void (*set_feature_flag)(u32 flag);
    u32 (*on_trunked_channel)(void);
    u32 (*network_type)(void);
    u8 (*audio_level_byte)(u32 selector);
    u32 (*channel_index_of)(u32 identifier, u16 *index);        // 1 when found
    u32 (*key_slot)(u32 slot, SdiKeySlot *out);                  // 1 when the slot holds a key
    u32 (*key_index_of)(u32 reference, u16 *index);             // 1 when found
    u32 (*selected_group_index)(void);
    void (*mfr_payload)(const u8 *bytes12);
    u32 (*location_fix)(SdiFix *out);
    u32 (*rf_status_word)(void);
    u32 (*rssi_raw)(void);
    u32 (*dsp_metric_b)(void);
    u32 (*dsp_metric_2)(void);
    u32 (*channel_word)(void);
    void (*sleep_ms)(u32 ms);
    u32 (*unit_identity_word)(void);
    // Call control: a retune, the session's frequencies, level and mode, the channel parameters
    // asked for or written (0x185E) and read from its answer (0x2C59; 0 when too short).
    void (*retune)(u32 mode, u32 frequency);
    u32 (*narrowband_only)(u32 frequency);  // the frequency rule
    u32 (*tx_frequency)(void);
    u32 (*rx_frequency)(void);
    u32 (*tx_level)(void);
    u32 (*channel_mode)(void);
    void (*send_chan_params)(const SdiChanParams *params);
    u32 (*read_chan_params)(const TaskMessage *answer, SdiChanParams *out);
    // Call control's trunking status records (UZS): kind 0 the home system and its sites, 1 the
    // current site, 2 the registration; on 1 switches the kind on, 0 off.
    void (*status_records)(u32 kind, u32 on);
};
void sdi_set_ops(const SdiOps *ops);  // borrowed for good

// Event lines.
enum : s32 {
    SDI_EVLOG_DATA_OP1 = 559,        // data request operations 1 to 4 (request id, 0)
    SDI_EVLOG_DATA_OP2 = 566,
    SDI_EVLOG_DATA_OP3 = 573,
    SDI_EVLOG_DATA_OP4 = 583,
    SDI_EVLOG_NO_PARAMS = 15210,     // a 'Q' frame reached its handler without parameters (0, 0)
    SDI_EVLOG_TEST_ONLY = 15220,     // a test write or injection outside the test personality (query, 0)
    SDI_EVLOG_TEST_TAKEN = 15221,    // a test write or injection in the test personality (query, 0)
};

// For tests: where the interface's bytes go (default: the command interface's raw writes and
// terminator), the interface made active on a null context or not, and the reports it was given.
using SdiWriteFn = void (*)(const u8 *bytes, u32 count);
void sdi_set_writer_for_tests(SdiWriteFn writer);
void sdi_set_active_for_tests(u32 active);
struct SdiReportView {
    u32 reports;
    UzcReport last;
};
SdiReportView &sdi_report_view(void);
// For tests: the UY period in ms (0 while stopped) and the reset of all state.
u32 sdi_uy_period_ms(void);
void sdi_reset_for_tests(void);
