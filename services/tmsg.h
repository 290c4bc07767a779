// services/tmsg.h: the text and status message service: short-data frames received over the
// framed data path (the receive step of PERS 0x0C25 to 0x0C27, the address comparison, routing by
// the data mode) and the switches of the path in call control (CP 0x1815 to 0x181D).
//
// Calls: the PERS task.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

struct CpOpOps;

// Event lines.
constexpr s32 TMSG_EV_RX_COUNT = 7500;       // a received block above 26 words (aux1: count)
constexpr s32 TMSG_EV_RX_DEST = 7501;        // a destination word that matches neither word
constexpr s32 TMSG_EV_BAD_LENGTH = 7502;     // a block whose length word overruns its words
constexpr s32 TMSG_EV_CONVERT = 7503;        // a received text's conversion error
constexpr s32 TMSG_EV_NAME_DB = 7504;        // a numeric sender lookup with database 1 closed
constexpr s32 TMSG_EV_NO_CONFIG = 7505;      // the receive area's start with database 1 closed
constexpr s32 TMSG_EV_TX_REFUSED = 7506;     // a transmit request the registry could not take

constexpr u32 TMSG_RX_AREA_WORDS = 300;
constexpr u32 TMSG_ASSEMBLY_WORDS = 25;      // word 0 the count, words 1 to 24 the data
constexpr u32 TMSG_FRAME_TEXT = 134;
constexpr u8 TMSG_SHORT_DATA = 0x73;         // "s"

// The data modes 0 to 4 (field 0x1450C, 4 without database 1).
constexpr u32 TMSG_MODE_CLOSED = 4;

struct FrameRecord {
    char text[TMSG_FRAME_TEXT];  // "s", two hexadecimal digits of the length, the data
    char address[8];
    u8 length;                   // frame-text length; 0: empty
    u8 second_length;            // the length recorded for frames continued over several blocks
    u8 type_class;               // bits 3-7 the frame type, bits 0-2 the class
    u8 spare;
};
static_assert(sizeof(FrameRecord) == 146);

// PERS 0x0C25 (received words from call control). The words travel in the message itself,
// big-endian from byte 20, so nothing of call control's receive area is shared.
constexpr MessageId TMSG_MSG_RX_WORDS = 0x0C25;
constexpr MessageId TMSG_MSG_RX_FRAME = 0x0C26;
constexpr MessageId TMSG_MSG_RX_END = 0x0C27;
constexpr u32 TMSG_RX_PRESENT_AT = 8;   // u32: nonzero when words are carried
constexpr u32 TMSG_RX_DEST_AT = 12;     // u8: 1 when the words begin with destination and count
constexpr u32 TMSG_RX_COUNT_AT = 14;    // u16: number of words
constexpr u32 TMSG_RX_CHANNEL_AT = 16;  // u16: channel-list entry of the receiving channel
constexpr u32 TMSG_RX_WORDS_AT = 20;    // the words, big-endian

// Reaches into owners this service does not hold (the service-request clients, the serial
// command interface, the location service); the wiring sets them. An unset entry does nothing
// (the frame builder and the accessory answer 0).
struct TmsgOps {
    void (*own_address)(char out[8]);
    // Fills record from the assembled block (words, count words); 0 when it refuses the block.
    u32 (*build_frame)(FrameRecord *record, const u16 *words, u32 count, u32 serial_flag);
    void (*deliver_frame)(u32 wildcard, u32 length, u32 source, u32 cls);
    u32 (*data_state)(void);  // the serial command interface's transparent data state, 0: none
    u32 (*accessory_attached)(void);
    void (*write_raw)(const u8 *bytes, u32 count);
    u32 (*take_location_frame)(const char *text, u32 length, u32 cls, u32 type);
    void (*take_sender_id)(const u16 *assembly, u32 count);
    u16 (*ack_word)(void);
    void (*clear_ack_pending)(void);
    void (*ack_done)(void);
    void (*progress_report)(u8 event, s32 a, s32 b);
    u16 (*tone_word)(void);   // the audio path's stored tone word
    u16 (*id_word)(void);     // the framed data path's identifier word
    // The two flag bytes of the serial command interface's context that a transmit request
    // copies (context: the token its block names): the transparent flag, which lets the path
    // go on with the port's bytes after the block, and the CR LF option, which asks for the
    // block's check word. Unset, or no context: both 0.
    void (*context_flags)(u32 context, u8 flags[2]);
    // The serial command interface's transmit operations (the registry's five slots) and the
    // frame-data reload posted to call control with the own address.
    const CpOpOps *transmit_ops;
    void (*post_reload)(const u8 *bytes8);
    // The received-message hand-over: takes the received-text record (TMSG_TEXT_RECORD_BYTES).
    void (*rx_text_handover)(const u8 *record, u32 length);
};
void tmsg_set_ops(const TmsgOps &ops);

void tmsg_load_settings(void);
void tmsg_load_data_mode(void);
// Sets the data mode directly (database 1 closed at start-up: tests and the test personality).
void tmsg_set_data_mode(u32 mode);
u32 tmsg_get_data_mode(void);
u32 tmsg_mode_in_1_4(void);
u32 tmsg_mode_in_2_3_4(void);
u32 tmsg_mode_is_0(void);
u32 tmsg_mode_is_1(void);
u32 tmsg_mode_in_0_3(void);

// Allocates the receive area, posts 0x1817 and reads the link parameters; once per start. With
// database 1 closed nothing is allocated and the event is recorded.
void tmsg_init_rx_area(void);

// PERS 0x2836 from the serial command interface (16 bytes; u32 at 12 names its context): the
// block it holds goes to call control as the data transmit request 0x180A, its bytes behind it.
constexpr MessageId TMSG_MSG_TRANSMIT = 0x2836;
// The transmit buffer the serial command interface fills (its length set with
// tmsg_set_tx_length).
constexpr u32 TMSG_TX_BUFFER_BYTES = 142;
u8 *tmsg_tx_buffer(void);
void tmsg_request_transmit(const TaskMessage *message);
// Copies the own 8-character address into the framed data path's reload in call control.
void tmsg_post_own_address(void);

// The received-text record handed over for a frame of class 2 (508 bytes, big-endian words).
constexpr u32 TMSG_TEXT_RECORD_BYTES = 508;
constexpr u32 TMSG_TEXT_MAX = 180;
struct TmsgTextRecord {
    u8 zero_a[24];
    u8 one_a;                 // 1
    u8 one_b;                 // 1
    u8 zero_b;
    char text[181];
    u8 text_length[2];
    u8 zero_c[146];
    u8 name_length;
    char name[99];
    u8 zero_d[4];
    u8 id_length;
    char id[35];
    u8 two[4];                // u32 2
    u8 channel_a[2];
    u8 lookup_field[2];       // the lookup network's field 0x11551 (numeric lookups)
    u8 channel_b[2];
    u8 sort_key;
    u8 spare;
};
static_assert(sizeof(TmsgTextRecord) == TMSG_TEXT_RECORD_BYTES);
static_assert(offsetof(TmsgTextRecord, text_length) == 208);
static_assert(offsetof(TmsgTextRecord, name_length) == 356);
static_assert(offsetof(TmsgTextRecord, id_length) == 460);
static_assert(offsetof(TmsgTextRecord, two) == 496);
static_assert(offsetof(TmsgTextRecord, sort_key) == 506);
// Builds the record from frame buffer B (source 0: the framed data path, 1: packet data) and
// hands it over; nothing for a frame without data.
void tmsg_store_rx_text(u32 source);
// The sender identifier (at most 8 characters), as the clients take it from an identification
// block.
void tmsg_set_sender_id(const char *text, u32 length);
const char *tmsg_get_sender_id(void);  // zero-terminated, empty when none

// The receive side.
void tmsg_on_rx_words(const TaskMessage *message);
void tmsg_note_rx_frame(void);  // 0x0C26: clears the assembled count, posts PERS 0x2C4F
void tmsg_note_rx_end(void);    // 0x0C27: posts PERS 0x2C50
void tmsg_route_rx_frame(u32 count, const u16 *block, u32 serial_flag, u32 source);
u32 tmsg_match_address(FrameRecord *record, u32 *wildcard);
// The check word of a received block of count words: 1 when it sits inside the block and
// matches; a length word that would put it outside is refused with an event.
u32 tmsg_block_crc_ok(const u16 *block, u32 count);
// Which frame buffer takes a short-data block in the current mode: 'A', 'B', or 0 (dropped).
char tmsg_choose_buffer(const u16 *block, u32 count);
void tmsg_split_type_byte(u8 byte, u8 *high3, u8 *low5);

// A delivered frame's reports: PERS 0x2C48 (420 bytes, host order: u32 4 at 12, u32 at 20 1 for a
// match through "*", the sender identifier's length at 31 and its text at 32, the last received
// address's length at 52 and its text at 53) for the serial command interface, and UI 0x1C48
// (168 bytes: to node 4 sub-address 2, u32 at 12 3 for a match through "*" else 2, u32 6 at 16).
constexpr MessageId TMSG_MSG_RX_EVENT = 0x2C48;
constexpr u16 TMSG_RX_EVENT_BYTES = 420;
constexpr MessageId TMSG_UI_RX_INDICATION = 0x1C48;
constexpr u16 TMSG_UI_INDICATION_BYTES = 168;
void tmsg_post_rx_event(u32 wildcard, u32 source);
void tmsg_post_rx_indication(u32 wildcard);
// A block that arrived as packet data (the location service): routed as source 1.
void tmsg_deliver_frame(const u16 *block, u32 count);

// The CP messages of the framed data path.
void tmsg_post_vdata_rx(u8 value);       // 0x1815
void tmsg_post_vdata_option(u8 value);   // 0x1816
void tmsg_post_rx_area(void);            // 0x1817
void tmsg_post_cp_status(u8 a, u8 b);    // 0x1819
void tmsg_post_vdata_switch(u8 on);      // 0x181A / 0x181B
void tmsg_post_vdata_gate(u8 on);        // 0x181C / 0x181D

// Getters and setters.
u16 tmsg_get_link_param_a(void);
u16 tmsg_get_link_param_b(void);
const u16 *tmsg_get_rx_area(void);
u32 tmsg_get_rx_area_words(void);
u16 tmsg_get_rx_channel(void);
FrameRecord *tmsg_get_frame_a(void);
FrameRecord *tmsg_get_frame_b(void);
const char *tmsg_get_last_address(void);
u16 tmsg_get_assembled_count(void);
u16 tmsg_get_pending_count(void);
const u16 *tmsg_get_assembly(void);
void tmsg_set_tx_length(u16 length);
void tmsg_clear_sender_id(void);
void tmsg_clear_rx_count(void);
void tmsg_clear_pending_count(void);
void tmsg_clear_frame_a(void);
void tmsg_clear_frame_b(void);
// Clears the whole service (tests and restart).
void tmsg_reset(void);

// The received-message record (frame buffer B), null while it is empty; its two reference words:
// the channel it came in on and the running number of delivered records.
FrameRecord *tmsg_get_rx_record(void);
u16 tmsg_rx_reference_a(void);
u16 tmsg_rx_reference_b(void);

// Sends the notice 0x1C48 (168 bytes: 1, cls and code as its words 0 to 2) to the PERS task,
// addressed to the requester of the message being sent (the radio's own head before any);
// answers cls. Built by the message client (tmsg_send.cpp).
u32 tmsg_report_status(u32 cls, u32 code);

// Stops the short-message guard's timer and clears its busy flag (tmsg_send.cpp).
void tmsg_clear_pending(void);
