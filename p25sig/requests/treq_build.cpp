// p25sig/requests/treq_build.cpp
#include "p25sig/requests/treq_build.h"

// MINIMAL BODY until the request builders are built: nothing is queued, every builder answers 0.
u32 treq_send_group_voice(TreqCallback, u16) { return 0; }
u32 treq_send_group_voice_mfid90(TreqCallback, u16) { return 0; }
u32 treq_send_unit_voice(const P25Address &, TreqCallback) { return 0; }
u32 treq_send_unit_answer(const P25Address &, u8, TreqCallback, u8, u32) { return 0; }
u32 treq_send_phone_dial(u32, const char *, TreqCallback, u8) { return 0; }
u32 treq_send_phone_answer(u8, TreqCallback, u8) { return 0; }
u32 treq_send_data_channel_req(u8, u16, u32, TreqCallback) { return 0; }
u32 treq_send_data_page_resp(u8, u8, u16, u32, TreqCallback) { return 0; }
u32 treq_send_data_reg_req(u8, u16, u32, u32, TreqCallback) { return 0; }
u32 treq_send_ack(const P25Address &, u32, u32, u8, TreqCallback, u32) { return 0; }
u32 treq_send_ack_to(const P25Address &, u32, u8, TreqCallback, u32) { return 0; }
u32 treq_send_call_alert(const P25Address &, TreqCallback, u8, u32) { return 0; }
u32 treq_send_cancel(u8, const TreqCancelInfo *, u8, u8, TreqCallback, u32) { return 0; }
u32 treq_send_emergency_alarm(TreqCallback, u8, u32) { return 0; }
u32 treq_send_ext_function(const P25Address &, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_ext_function_cmd(u32, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_aff_query_resp(u32, u16, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_affiliation(u32, const P25GroupAddress &, TreqCallback, u8, u32) { return 0; }
u32 treq_send_message_update(const P25Address &, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_status_update(const P25Address &, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_status_query_resp(u32, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_status_query(u32, TreqCallback, u8, u32) { return 0; }
u32 treq_send_radio_monitor(u32, u16, TreqCallback, u8, u32) { return 0; }
u32 treq_send_registration(const P25Address &, TreqCallback, u8, u32) { return 0; }
u32 treq_send_deregistration(const P25Address &, TreqCallback, u8, u32) { return 0; }
u32 treq_send_location_reg(const P25Address &, u32, u16, u16, u16, u32, TreqCallback, u8, u32) { return 0; }
u32 treq_send_auth_response(u32, u32, const u8 *, TreqCallback) { return 0; }
u32 mfr_send_short_message(TreqCallback, u16, u8, u8, u32) { return 0; }
u32 mfr_send_text_payload(const u16 *, u32) { return 0; }
