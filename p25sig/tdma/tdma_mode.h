// p25sig/tdma/tdma_mode.h: the two-slot TDMA traffic channel as a protocol mode of the session
// manager (callctl/sess_mode.h): its operation table, the receive side that turns the DSP's MAC
// PDUs (p25sig/rx/mac_decode.h) and slot reports into P25 channel state, signalling messages and
// receive-audio gate steps, the transmit machine that keys and unkeys the radio on its slot, and
// the builders of the MAC messages the radio sends while it transmits (DSP command 135).
//
// The mode takes the session manager's free index: index 2 is the trunked control channel's.
// Its receive-result events go through the session manager's hook like those of mode 1 (event
// 5 a message, 6 a PDU for the air-interface log).
//
// Outside input never stops the radio: a transmit-machine event that a PDU from the air or a
// caller can raise in a state that does not take it is recorded (at a bounded rate) and
// dropped. The cells that only the mode's own sequencing could reach, a DSP command that fails
// and a MAC message too long for the generic builder stay fatal.
//
// Calls: the CP task.
#pragma once
#include "callctl/sess_mode.h"
#include "p25sig/rx/mac_decode.h"
#include "platform/types.h"

constexpr u32 TDMA_MODE = 3;

extern const ModeOps tdma_mode_ops;
void tdma_mode_register(void);

// Transmit machine states and events.
enum : u32 {
    TDMA_TX_IDLE = 0,
    TDMA_TX_REQUESTING = 1,
    TDMA_TX_CHANNEL_USER = 2,
    TDMA_TX_HOLDING = 3,
    TDMA_TX_TRANSMITTING = 4,
    TDMA_TX_ENDING_1 = 5,
    TDMA_TX_ENDING_2 = 6,
    TDMA_TX_RELEASING = 7,
    TDMA_TX_ENDED = 8,
    TDMA_TX_STATES = 9,
};
enum : u32 {
    TDMA_EV_START = 0,      // a transmit request stored
    TDMA_EV_STOP = 1,       // transmit stop or abort
    TDMA_EV_LOST = 2,       // mismatch or loss with its flag set
    TDMA_EV_LOST_SOFT = 3,  // loss with its flag clear
    TDMA_EV_SENT = 4,       // the channel user message went to the DSP
    TDMA_EV_REFUSED = 5,    // refused or failed
    TDMA_EV_SLOT_FREE = 6,  // the DSP reports the slot free again
    TDMA_EV_TO_IDLE = 7,
    TDMA_EV_KEYED = 8,      // the session manager keyed the transmitter
    TDMA_EVENTS = 9,
};
enum : u32 { TDMA_END_NORMAL = 0, TDMA_END_REFUSED = 1, TDMA_END_PREEMPTED = 2 };

// The session manager's keying of the slot: start (done(1) keyed, done(0) refused), and the note
// that the slot transmits (1) or ended (0). Unset: keyed at once, no note.
struct TdmaKeyOps {
    void (*start)(void (*done)(u32 keyed));
    void (*transmitting)(u32 on);
};
void tdma_set_key_ops(const TdmaKeyOps &ops);

// DSP reports (the opcodes' handlers post them here).
void tdma_on_mac_pdu(const MacPduRecord *record);
void tdma_on_slot_status(u32 status);  // 0 signal, 1 none, 2 slot busy, 3 slot free
void tdma_on_dsp_opcode(u16 opcode, const u8 *record, u32 size);  // 87 and 93, the DSR's
// The mode's status word bits 3-4 from outside (the rest of word is ignored).
void tdma_set_status_bits(u32 word);
// Notify (active, a, b) of the operation table, for the wiring.
void tdma_notify(u32 is_active, u32 kind, u32 value);
// A loss report: flag set raises event 2, clear event 3; reason 0xFF for none.
void tdma_loss_report(u32 flag, u32 reason);

// The channel measurement logger: one line per DSP channel report (opcode 73, 16 bytes): its
// eight words as "%5d,", its octets in hex, then the real-time clock's date and time
// ("%02d-%02d-%02d, %02d:%02d:%02d"). Output form 0 writes the line on the console's port; 1 and 2
// also need the port. The report mask by kind: 0 gives 1, 1 gives 3, 2 gives 7. Reports on sends
// DSP command 165 with the mask, off with 0. Answers 0 when refused (a value out of range).
u32 tdma_logger_set_form(u32 form);
u32 tdma_logger_set_kind(u32 kind);
void tdma_logger_on(u32 on);
u32 tdma_logger_line(const u8 *report16, char *line, u32 size);  // the line's length
// The line ends with the position while the GPS store has a fix: latitude and longitude each as
// "%3d %02d'%02d.%02d\"%c" (degrees, minutes, seconds with hundredths, hemisphere). The wiring
// gives the source (the location subsystem lies above this layer); none: no position.
struct TdmaPosition {
    u16 lat_degrees;
    u16 lat_minutes;
    u16 lat_fraction;  // ten-thousandths of a minute
    char lat_hemisphere;
    u16 lon_degrees;
    u16 lon_minutes;
    u16 lon_fraction;
    char lon_hemisphere;
};
using TdmaPositionSource = u32 (*)(TdmaPosition *out);  // 1 with a fix
void tdma_logger_set_position_source(TdmaPositionSource source);
void tdma_on_channel_report(const u8 *report16);

// MAC message builders: each fills out (at least 24 octets) and answers the length, then
// tdma_send_mac hands it to the DSP for the mode's slot.
u32 tdma_build_group_user(u8 *out, u8 options, u16 group, u32 source, bool extended, u32 wacn,
                          u16 system);
u32 tdma_build_maker_group(u8 *out, u8 flags, u16 group, u32 source, bool extended, u32 wacn,
                           u16 system);
u32 tdma_build_unit_user(u8 *out, u8 options, u32 target, u32 source, bool extended, u32 wacn,
                         u16 system);
u32 tdma_build_phone_user(u8 *out, u8 options, u16 call_timer, u32 address);
// The generic message; a payload above 15 octets (14 extended) is fatal (our own callers).
u32 tdma_build_generic(u8 *out, u8 opcode, u8 mfid, const u8 *payload, u32 n, bool extended);
void tdma_send_mac(const u8 *octets, u32 length);

// The periodic-send item: flags (bit 0 send, bit 1 extended), opcode, one spare octet, MFID,
// payload length, 17 payload octets.
struct TdmaPeriodicItem {
    u8 flags;
    u8 opcode;
    u8 spare;
    u8 mfid;
    u8 length;
    u8 payload[17];
};
static_assert(sizeof(TdmaPeriodicItem) == 22);

// Event lines (aux1, aux2).
enum : s32 {
    TDMA_EVLOG_EVENT_DROPPED = 6071,  // an event the state does not take, from the air or a caller (state, event)
};
constexpr u32 TDMA_FATAL_EVENT = 0x6107;   // a cell only the mode's own sequencing reaches
constexpr u32 TDMA_FATAL_MAC_LONG = 0x6108;

// For tests.
struct TdmaView {
    u8 running;
    u32 slot;
    u32 state;
    u32 previous;
    u32 last_event;
    u32 end_reason;
    u32 tx_mode;
    u32 slot_flags;
    u32 status_word;
    u32 last_call_id;
    u8 mismatch_count;
    u8 gate_signal;
    u8 gate_call;
    u8 gate_match;
    u32 slot_call_kind;
};
TdmaView tdma_view_for_tests(void);
void tdma_reset_for_tests(void);
