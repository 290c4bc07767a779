// p25sig/requests/treq_build.h: one builder per inbound signalling request the radio originates.
// Each fills an OutboundRequest with the request's octets (octet 0 = 0x80 | opcode, octet 1 =
// mfid, octets 2 to 9 the fields, big-endian; call control adds the CRC), chooses the single
// block or the extended-address body (format 4, 14 bytes: own id, opcode, leading fields, WACN
// and system id in 4 bytes, trailing fields, zeros) and hands it to the queue, answering the
// queue's sequence number.
//
// A target's zero system id or WACN stands for the current network's, except in the unit answer,
// the cancel and the location registration, which use what they are given. The extended form is
// used in registered trunked operation (the unit answer: as its caller says) when the target's
// system is not the current site's.
//
// Calls: any task: builders read the identity and channel state through getters and touch no
// queue state.
#pragma once
#include "callctl/chan_ctx.h"      // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "p25sig/requests/treq.h"
#include "platform/types.h"

// The additional information of a cancel: kind 1 one octet and a 16-bit value, kind 2 a unit id
// (target.unit_id); the target's system id and WACN choose the extended form of service 4.
struct TreqCancelInfo {
    u32 kind;
    u8 octet;
    u16 value;
    P25Address target;
};

u32 treq_send_group_voice(TreqCallback callback, u16 talkgroup);
u32 treq_send_group_voice_mfid90(TreqCallback callback, u16 talkgroup);
u32 treq_send_unit_voice(const P25Address &target, TreqCallback callback);
u32 treq_send_unit_answer(const P25Address &target, u8 answer, TreqCallback callback, u8 await,
                          u32 extended);
// Digits are characters; their low four bits are packed, the earlier digit in the upper half.
u32 treq_send_phone_dial(u32 count, const char *digits, TreqCallback callback, u8 await);
u32 treq_send_phone_answer(u8 answer, TreqCallback callback, u8 await);
u32 treq_send_data_channel_req(u8 options, u16 value16, u32 flag, TreqCallback callback);
u32 treq_send_data_page_resp(u8 answer, u8 options, u16 value16, u32 flag, TreqCallback callback);
u32 treq_send_data_reg_req(u8 options, u16 value16, u32 flag, u32 flag2, TreqCallback callback);
u32 treq_send_ack(const P25Address &target, u32 target_unit, u32 own_unit, u8 service_type,
                  TreqCallback callback, u32 priority);
u32 treq_send_ack_to(const P25Address &target, u32 target_unit, u8 service_type,
                     TreqCallback callback, u32 priority);
u32 treq_send_call_alert(const P25Address &target, TreqCallback callback, u8 await, u32 priority);
// info may be null (no additional information).
u32 treq_send_cancel(u8 reason, const TreqCancelInfo *info, u8 service_type, u8 await,
                     TreqCallback callback, u32 priority);
u32 treq_send_emergency_alarm(TreqCallback callback, u8 await, u32 priority);
u32 treq_send_ext_function(const P25Address &target, u16 function, TreqCallback callback, u8 await,
                           u32 priority);
u32 treq_send_ext_function_cmd(u32 target_unit, u16 function, TreqCallback callback, u8 await,
                               u32 priority);
u32 treq_send_aff_query_resp(u32 unit, u16 talkgroup, u16 announcement, TreqCallback callback,
                             u8 await, u32 priority);
u32 treq_send_affiliation(u32 unit, const P25GroupAddress &group, TreqCallback callback, u8 await,
                          u32 priority);
u32 treq_send_message_update(const P25Address &target, u16 message, TreqCallback callback,
                             u8 await, u32 priority);
u32 treq_send_status_update(const P25Address &target, u16 status, TreqCallback callback, u8 await,
                            u32 priority);
u32 treq_send_status_query_resp(u32 target_unit, u16 status, TreqCallback callback, u8 await,
                                u32 priority);
u32 treq_send_status_query(u32 target_unit, TreqCallback callback, u8 await, u32 priority);
u32 treq_send_radio_monitor(u32 target_unit, u16 value16, TreqCallback callback, u8 await,
                            u32 priority);
u32 treq_send_registration(const P25Address &unit, TreqCallback callback, u8 await, u32 priority);
u32 treq_send_deregistration(const P25Address &unit, TreqCallback callback, u8 await,
                             u32 priority);
u32 treq_send_location_reg(const P25Address &target, u32 unit, u16 talkgroup, u16 system_a,
                           u16 system_b, u32 flag, TreqCallback callback, u8 await, u32 priority);
u32 treq_send_auth_response(u32 unit, u32 flag, const u8 *response4, TreqCallback callback);
u32 mfr_send_short_message(TreqCallback callback, u16 value16, u8 value8, u8 await, u32 priority);
// At most 12 elements are sent (more are recorded and cut); no callback.
u32 mfr_send_text_payload(const u16 *values, u32 count);
