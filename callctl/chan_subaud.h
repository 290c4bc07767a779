// callctl/chan_subaud.h: the channel's subaudible settings. Turns a channel's programmed
// subaudible signalling (receive and transmit tone or code) into the subaudible block that the
// channel record carries and that radio channel control applies at the channel's activation,
// and the record's tune-hint item beside it. Also serves the user's subaudible edits (a preset
// applied to a channel, persistently or as the channel's override; the settings queried) and the
// four service messages that set a receive or transmit tone or code directly.
//
// Calls: the CP task. The programmed configuration is outside input: a database that is not
// open reads as no subaudible signalling, and a type other than 0, 1 or 2 as type 0, each with
// an event.
#pragma once
#include "platform/types.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"

// The channel record's tune-hint item: hint B set loads the channel without subaudible
// qualification of activity.
struct ChanTuneHints {
    u8 a_valid;
    u8 b_valid;
    u32 a;
    u32 b;
};

// What the block is built from: the channel's four values (programmed, or its override), its
// polarity fields, the table values at its indexes, the settings record and database 0's values.
struct SubaudProgram {
    u32 tx_type, rx_type;
    u32 rx_tone, tx_tone;  // tone-table values at the indexes
    u32 rx_code, tx_code;  // code-table values at the indexes
    u32 rx_polarity_field, tx_polarity_field;  // 0 sets the polarity flag
    u32 s[10];             // the settings record's fields 0 to 9
    u32 tx_code_level;     // database 0
    u32 tx_tone_t4;        // database 0
};

// Fills the block of the channel from its programming and the subaudible settings record
// instance (the channel's network).
void chan_subaud_fill(u16 channel, u16 instance, SubaudChannelBlock *block);
// The transmit side follows the receive side (type, tone or code, and the values that go with
// them re-read).
void chan_subaud_mirror(u16 channel, u16 instance, SubaudChannelBlock *block);
// Fills the tune hints: the scan side's (taken) while scanning, else both invalid.
void chan_subaud_companion(ChanTuneHints *hints);

// The block from its sources (no database read).
void chan_subaud_build(const SubaudProgram &p, SubaudChannelBlock *block);

// CP messages: 0x184A apply a preset (+8 u16 preset, +10 u16 list entry); 0x184C the settings
// query (answered with 0x0C32); 0x180E, 0x180F, 0x1811, 0x1812 set the receive tone, transmit
// tone, receive code or transmit code (+8 u32; 0 switches it off).
constexpr MessageId CHAN_MSG_SUBAUD_PRESET = 0x184A;
constexpr MessageId CHAN_MSG_SUBAUD_QUERY = 0x184C;
constexpr MessageId CHAN_MSG_SUBAUD_RX_TONE = 0x180E;
constexpr MessageId CHAN_MSG_SUBAUD_TX_TONE = 0x180F;
constexpr MessageId CHAN_MSG_SUBAUD_RX_CODE = 0x1811;
constexpr MessageId CHAN_MSG_SUBAUD_TX_CODE = 0x1812;
// PERS notes: the settings changed (one byte 0); the query's answer (24 bytes).
constexpr MessageId CHAN_NOTE_SUBAUD_CHANGED = 0x0C30;
constexpr MessageId CHAN_NOTE_SUBAUD_REPORT = 0x0C32;
constexpr u16 CHAN_SUBAUD_REPORT_BYTES = 24;

void chan_subaud_apply_preset(const TaskMessage *message);
void chan_subaud_report(const TaskMessage *message);
// The direct set messages; 1 when the id is one of the four (handled or ignored).
u32 chan_subaud_direct_set(const TaskMessage *message);

enum : s32 {
    CHAN_SUBAUD_EVLOG_WRITE = 184,     // a preset could not be written (step, channel)
    CHAN_SUBAUD_EVLOG_PROGRAM = 5439,  // a database not open (0x100 | n) or a type above 2
                                       // (channel, side << 16 | type)
};
