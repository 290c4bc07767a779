// callctl/cp_pdtx.h: call control's transmitter of packet-data PDUs: the logical link control
// hands one transmit slot at a time as a descriptor; call control copies the slot's header and
// blocks through the descriptor's two callbacks into a packet request of the conventional
// transmit queue (slot C, callctl/cp_conv_sm.h), which the transmit engine sends as a PDU header
// followed by its data blocks. Exactly one of the done and failure callbacks is called for each
// descriptor: the failure at once when the PDU cannot be transmitted (another PDU is still on
// its way, the blocks do not fit the engine, the queue refuses it).
//
// Calls: the CP task. The callbacks run in the CP task (from inside the submit when it fails at
// once, else from the transmit queue's result).
#pragma once
#include "platform/types.h"

// Descriptor kinds.
enum : u16 {
    CP_PDTX_UNCONFIRMED = 5,
    CP_PDTX_CONFIRMED = 6,    // confirmed-format blocks (18 octets)
    CP_PDTX_ALTERNATE = 7,    // the alternate transmit path
};

struct CpTxPduDescriptor {
    u16 kind;                 // CP_PDTX_*
    u16 slot;                 // the link control's slot index, handed back to the callbacks
    u16 block_count;
    u16 block_octets;         // block_count x 18 (confirmed format) or x 12
    u32 header_length;        // 12
    u32 response;             // 1 for a response PDU
    void (*copy_header)(u16 slot, u8 *out);               // header_length octets
    void (*copy_block)(u16 slot, u16 block, u8 *out);     // 18 or 12 octets
    void (*done)(u16 slot);
    void (*failed)(u16 slot);
};

void cp_tx_submit_unconfirmed(const CpTxPduDescriptor *descriptor);
void cp_tx_submit_confirmed(const CpTxPduDescriptor *descriptor);
// Cancels the transmission in progress; its failure callback follows.
void cp_tx_cancel(void);
// Non-zero when the loaded channel forbids clear packet data (the link control then refuses a
// request without key record, key management's SAPs excepted).
u8 cp_secure_data_required(void);

enum : s32 {
    CP_PDTX_EVLOG_BUSY = 3540,      // a PDU while another is on its way (slot, slot on its way)
    CP_PDTX_EVLOG_TOO_LONG = 3541,  // blocks that do not fit the engine (octets, 0)
};

// For tests: nothing on its way.
void cp_pdtx_reset_for_tests(void);
