// p25sig/services/mfr_alias.h: the radio's own talker alias on a conventional P25 network (the
// network's alias text and its enable flag).
//
// The alias goes packed seven bits a character in a 12-byte block {01 00 00 MAKER_MFID 07, the
// seven packed bytes}, the first periodic-data item of each transmission; an alias received from
// another radio (maker opcode 0x43) is held, at most 8 characters.
//
// Calls: mfr_read_own_alias any task (reads the programmed configuration and the channel
// context); the rest the PERS task, apart from the periodic-data source the transmit scheduler
// asks.
#pragma once
#include "p25sig/rx/sig_msg.h"
#include "platform/types.h"

// The own alias of the current network: *enabled 1, the text (terminated, cut to size) and
// *length only when the alias is enabled, not empty and trunked services are not usable;
// otherwise *enabled 0, an empty text and *length 0.
void mfr_read_own_alias(u8 *enabled, char *text, u32 size, u32 *length);

constexpr u32 MFR_ALIAS_CHARS = 8;
constexpr u32 MFR_ALIAS_BLOCK_BYTES = 12;
constexpr u32 MFR_ALIAS_PACKED_AT = 5;
constexpr u32 MFR_ALIAS_OPCODE = 0x43;
enum : u32 {
    MFR_ALIAS_NEVER_LOADED = 0,
    MFR_ALIAS_RELOADING = 1,
    MFR_ALIAS_READY = 2,
    MFR_ALIAS_VIEW_SHOWN = 3,
    MFR_ALIAS_RECEIVED = 4,
};
constexpr s32 MFR_EVLOG_ALIAS_STATE = 221;  // the block asked in a state other than 2 (state)
constexpr s32 MFR_EVLOG_ALIAS_EMPTY = 416;  // a held alias of length 0
constexpr s32 MFR_EVLOG_ALIAS_LONG = 417;   // a held alias longer than 8 (length)
constexpr s32 MFR_EVLOG_ALIAS_TEXT = 422;   // the alias's conversion failed (result)
// The block lies at the start of a transmit scheduler's periodic item, zero beyond it: the
// scheduler copies a whole item.
constexpr u32 MFR_ALIAS_ITEM_BYTES = 24;
constexpr u16 MFR_ALIAS_ICON = 0xFFFF;

// Packs up to 8 characters (7 bits each, zeros after the text) into 7 bytes, first bit first.
void mfr_alias_pack(const char *text, u32 length, u8 out[7]);
// On every channel load: packs the network's own alias into the block (conventional networks,
// alias enabled and not empty); the first packing registers the reception and the periodic data.
void mfr_alias_setup(void);
// The PERS-task handler of the received alias.
void mfr_alias_on_message(const SignallingMessage *message);
// The block, null before an alias was packed.
const u8 *mfr_alias_block(void);
// The received alias (terminated, cut to size): its length, 0 when none is held.
u32 mfr_alias_received(char *text, u32 size);
u32 mfr_alias_state(void);
// The caller's name for the display: with a received alias held and use_alias set, the alias in
// UTF-8, *icon 0xFFFF, 1; otherwise the identity's programmed name (the lookup's result). A held
// alias of length 0 or above 8 and a character the conversion cannot take are recorded (the text
// converted so far is used).
u32 mfr_format_caller_name(const P25Address &caller, char *text, u32 size, u32 use_alias,
                           u32 *length, u16 *icon);

// What the module reads outside its layer; the start-up wiring fills it. A null entry reads as its
// stand-in.
struct MfrAliasOps {
    u32 (*system_class)(void);  // the registration's system class; a received alias is ignored
                                // while it is set (stand-in 0)
    // The identity's formatted name (stand-in: none, 0).
    u32 (*format_id_name)(const P25Address &address, u32 size, char *text, u32 *length);
    // Adds a P25 application hook (point 0: the received-ID history view shown, 1: hidden).
    void (*add_hook)(u32 point, void (*hook)(void));
};
void mfr_alias_set_ops(const MfrAliasOps &ops);
u32 mfr_alias_system_class(void);
void mfr_alias_reset_for_tests(void);
