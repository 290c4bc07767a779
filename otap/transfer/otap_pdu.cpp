// otap/transfer/otap_pdu.cpp: see otap_pdu.h.
#include "otap/transfer/otap_pdu.h"

// MINIMAL BODY until the OTAP transfer files are built: every operation does nothing.

OtapBuffer *otap_buf_new(u32) { return nullptr; }
OtapBuffer *otap_buf_copy(const OtapBuffer *) { return nullptr; }
OtapBuffer *otap_buf_from(const void *, u32) { return nullptr; }
void otap_buf_free(OtapBuffer *) {}
u16 otap_buf_len(const OtapBuffer *) { return 0; }
void otap_buf_set_len(OtapBuffer *, u16) {}
u8 * otap_buf_data(OtapBuffer *) { return nullptr; }
bool otap_buf_is_addressed(const OtapBuffer *) { return false; }
u32 otap_buf_live_count(void) { return 0; }
u16 otap_max_datagram(void) { return 0; }
int otap_send(const OtapAddress *, const OtapBuffer *, OtapSendDone) { return 0; }
void otap_pdu_test_set_max_datagram(u16) {}
OtapPdu *otap_pdu_new(u32) { return nullptr; }
void otap_pdu_free(OtapPdu *) {}
OtapBuffer *otap_pdu_buffer(OtapPdu *) { return nullptr; }
u16 otap_pdu_len(const OtapPdu *) { return 0; }
u32 otap_pdu_type(const OtapPdu *) { return 0; }
void otap_pdu_set_len(OtapPdu *, u16) {}
u32 otap_pdu_target(const OtapPdu *) { return 0; }
void otap_pdu_set_target(OtapPdu *, u32) {}
u32 otap_pdu_seq(const OtapPdu *) { return 0; }
void otap_pdu_set_seq(OtapPdu *, u32) {}
bool otap_pdu_reply_requested(const OtapPdu *) { return false; }
void otap_pdu_set_reply_requested(OtapPdu *, bool) {}
u32 otap_pdu_reply_window(const OtapPdu *) { return 0; }
void otap_pdu_set_reply_window(OtapPdu *, u32) {}
u32 otap_pdu_check_kind(const OtapPdu *) { return 0; }
void otap_pdu_set_check_kind(OtapPdu *, u32) {}
u16 otap_pdu_body_len(const OtapPdu *) { return 0; }
void otap_pdu_seal(OtapPdu *) {}
bool otap_pdu_check_ok(const OtapPdu *) { return false; }
u32 otap_check_size(u32) { return 0; }
OtapPdu *otap_pdu_parse(const OtapBuffer *) { return nullptr; }
u16 otap_min_datagram_size(void) { return 0; }
u8 otap_next_seq(void) { return 0; }
u32 otap_fmt_pdu_trace(const OtapPdu *, char *, u32) { return 0; }
u32 otap_pdu_min_body(u32) { return 0; }
const char * otap_pdu_type_name(u32) { return nullptr; }
void otap_register_set_entity(OtapPdu *, u32) {}
bool otap_register_accepted(const OtapPdu *) { return false; }
u32 otap_pdu_sufi(const OtapPdu *) { return 0; }
void otap_pdu_set_sufi(OtapPdu *, u32) {}
u32 otap_command_type(const OtapPdu *) { return 0; }
void otap_response_set_result(OtapPdu *, u32) {}
bool otap_put_manifest(const OtapPdu *) { return false; }
void otap_put_set_manifest(OtapPdu *, bool) {}
u32 otap_put_block_size(const OtapPdu *) { return 0; }
void otap_put_set_block_size(OtapPdu *, u32) {}
u32 otap_put_block_count(const OtapPdu *) { return 0; }
void otap_put_set_block_count(OtapPdu *, u32) {}
void otap_status_set_last_sufi(OtapPdu *, u32) {}
void otap_status_set_last_result(OtapPdu *, u32) {}
u32 otap_disc_req_offset(const OtapPdu *) { return 0; }
u32 otap_disc_req_length(const OtapPdu *) { return 0; }
void otap_disc_set_offset(OtapPdu *, u32) {}
void otap_disc_set_data_len(OtapPdu *, u32) {}
u8 * otap_disc_data(OtapPdu *) { return nullptr; }
void otap_disc_set_error(OtapPdu *, u32) {}
OtapBroadcastPdu *otap_bpdu_new(u32) { return nullptr; }
OtapBroadcastPdu *otap_bpdu_new_control(void) { return nullptr; }
OtapBroadcastPdu *otap_bpdu_new_data(void) { return nullptr; }
OtapBroadcastPdu *otap_bpdu_parse(const OtapBuffer *) { return nullptr; }
void otap_bpdu_free(OtapBroadcastPdu *) {}
OtapBuffer *otap_bpdu_buffer(OtapBroadcastPdu *) { return nullptr; }
bool otap_bpdu_is_data(const OtapBroadcastPdu *) { return false; }
u32 otap_bpdu_control_type(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_control_type(OtapBroadcastPdu *, u32) {}
u32 otap_bpdu_sufi(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_sufi(OtapBroadcastPdu *, u32) {}
OtapHoleRange *otap_bpdu_holes(const OtapBroadcastPdu *) { return nullptr; }
u32 otap_bpdu_set_holes(OtapBroadcastPdu *, const OtapHoleRange *) { return 0; }
u32 otap_bpdu_max_holes(void) { return 0; }
u32 otap_bpdu_done_entity(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_done_entity(OtapBroadcastPdu *, u32) {}
u32 otap_bpdu_abort_entity(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_abort_entity(OtapBroadcastPdu *, u32) {}
u32 otap_bpdu_abort_reason(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_abort_reason(OtapBroadcastPdu *, u32) {}
int otap_send_done(const OtapAddress *, u32, u32, OtapSendDone) { return 0; }
int otap_send_abort(const OtapAddress *, u32, u32, u32, OtapSendDone) { return 0; }
u32 otap_bpdu_block(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_block(OtapBroadcastPdu *, u32) {}
u32 otap_bpdu_data_sufi(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_data_sufi(OtapBroadcastPdu *, u32) {}
u8 * otap_bpdu_data(OtapBroadcastPdu *) { return nullptr; }
u16 otap_bpdu_data_len(const OtapBroadcastPdu *) { return 0; }
void otap_bpdu_set_data_len(OtapBroadcastPdu *, u32) {}
u16 otap_bpdu_max_data(void) { return 0; }
u32 otap_fmt_broadcast_ctrl(const OtapBroadcastPdu *, char *, u32) { return 0; }
u32 otap_fmt_data_pdu(const OtapBroadcastPdu *, char *, u32) { return 0; }
