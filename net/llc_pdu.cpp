// net/llc_pdu.cpp
#include "net/llc_pdu.h"

// MINIMAL BODY until the PDU builder is built: nothing is laid out and no slot is taken.
u16 llc_pdu_blocks(u32, u32) { return 0; }
u8 llc_pdu_pad(u32, u32, u16) { return 0; }
void llc_pdu_layout(const LlcTxJob *, const LlcPduContext *, LlcTxPdu *) {}
void llc_pdu_free(LlcTxPdu *) {}
u32 llc_pdu_build(const LlcTxJob *) { return 0; }
u8 llc_pdu_next_ns(void) { return 0; }
void llc_pdu_restart_sequence(void) {}
void llc_pdu_set_rx_sequence_reset(LlcSeqResetFn) {}
u16 llc_header_crc(const u8 *) { return 0; }
void llc_header_seal(u8 *) {}
u32 llc_packet_crc(const u8 *, u32) { return 0; }
u16 llc_block_crc(u8, const u8 *) { return 0; }
void llc_block_seal(u8 *, u8) {}
u32 llc_hdr_format_class(const u8 *, u8) { return 0; }
u32 llc_fsnf_class(u8) { return 0; }
bool llc_header_ok(const u8 *) { return false; }
bool llc_mfid_passes(u8, u8) { return false; }
bool llc_block_ok(const u8 *) { return false; }
bool llc_packet_ok(const u8 *, u32) { return false; }
