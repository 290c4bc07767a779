// p25sig/rx/mac_decode.h: the MAC PDUs of a two-slot TDMA traffic channel, as the DSP hands them
// over (opcode 93, platform/regs/dsp_p25.h), decoded into what the channel mode acts on: the
// push-to-talk and its end, the release of the radio's own transmission, and the signalling
// messages the PDU's MAC messages carry.
//
// The decoder keeps no state and never reads past the record: every message is bounded by its
// length table entry and by the PDU's octets. A MAC_PTT or MAC_END_PTT of another colour code is
// not decoded (another system's call on the same frequency). Reads the P25 channel state (the
// expected colour code, the site identity, the radio's transmit group): the CP task.
#pragma once
#include "p25sig/rx/sig_msg.h"
#include "platform/types.h"

// The host's record of opcode 93.
struct MacPduRecord {
    u32 slot;
    u32 kind;          // DSP_TDMA_PDU_*
    u32 channel_word;  // 2: the second source record, the transmit-side checks on
    u32 status;        // DSP_TDMA_PDU_GOOD, _FAILED, _FLAGGED
    u8 octets[24];
};
static_assert(sizeof(MacPduRecord) == 40);

// The record from opcode 93's widened form (radio_hw/dsp_opcodes.h): the four values, then the
// twelve words with octet 2i in the high byte of word i.
void mac_record_from_words(const u32 *values, const u16 *words, MacPduRecord *record);

// MAC PDU opcodes (octet 0 bits 7-5).
enum : u8 {
    MAC_PDU_PTT = 1,
    MAC_PDU_END_PTT = 2,
    MAC_PDU_IDLE = 3,
    MAC_PDU_ACTIVE = 4,
    MAC_PDU_HANGTIME = 6,
};

// Keys the mode posts beside the registry's own (sig_msg.h).
enum : u32 {
    SIG_KEY_MAC_END_PTT = 0x4E,
    SIG_KEY_MAC_RELEASE = 0x4F,
    SIG_KEY_MAKER90_GROUP = 0x9047,
    SIG_KEY_MAKER90_CHANNEL = 0x9048,
};

// The length in octets of the MAC message that starts at msg (opcode octet included), with
// `remaining` octets left in the PDU (msg[0] at least): 0 for an opcode octet that ends the
// decoding. A length beyond `remaining` is returned as it is (the caller stops there).
u32 mac_message_length(const u8 *msg, u32 remaining);

// What one PDU decoded to. The shortest message that decodes to one has 3 octets, so a PDU of
// 21 octets carries at most 6.
constexpr u32 MAC_MAX_MESSAGES = 8;
struct MacDecoded {
    u8 pdu_opcode;     // 0: nothing decoded (dropped, logged only, or another colour code)
    u8 esync;          // an encryption sync: algid, key_id and mi set
    u8 release;        // a MAC release for the radio's transmission: release_flags its octet
    u8 release_flags;
    u16 algid;         // MAC_PTT and the encryption sync
    u16 key_id;
    u16 mi[4];
    u32 source_id;     // MAC_PTT, MAC_END_PTT
    u16 group;
    u16 colour_code;
    u32 mismatch_kind; // a call kind for the mismatch rule (1 group, 2 unit), 0 none
    u8 failed_check;   // a failed PDU on channel word 2: the mismatch rule runs with no call
    u32 count;         // messages in `messages`, posted in order
    SignallingMessage messages[MAC_MAX_MESSAGES];
};

// Decodes a record for the mode's current slot. Records of other kinds than FACCH, SACCH and the
// encryption sync, of another slot, or with a status other than good decode to nothing.
void mac_decode_pdu(const MacPduRecord *record, u32 current_slot, MacDecoded *out);
