// sim/air/site.h: the trunked sites around the radio, control-channel part. Each site carries
// its identity (system id, WACN, RFSS, site id, NAC) and a control channel given as a channel
// identifier and a channel number, whose frequency is the identifier's base plus number times
// spacing. On its control channel the site keeps a carrier at its level and broadcasts without
// pause, three TSBKs to a TSDU (75 ms on the air: 40 TSBKs a second), in a cycle of:
//   NET_STS_BCST (0x3B), IDEN_UP (0x3D) or IDEN_UP_VU (0x34), RFSS_STS_BCST (0x3A, with the
//   network-connection bit), SYS_SRV_BCST (0x38), one ADJ_STS_BCST (0x3C) per other site,
//   SCCB (0x39),
// padded with further NET_STS_BCSTs to a whole TSDU.
//
// Faults: a silenced site drops its carrier and sends nothing; a site with loss drops every
// n-th TSDU (its carrier stays).
//
// Answers: a TSBK the radio transmits on a site's uplink (control channel plus the identifier's
// transmit offset) is answered after the site's answer delay, ahead of the broadcast cycle:
//   U_REG_REQ (0x2C) -> U_REG_RSP (0x2C): accept, fail, deny or refuse, with the working unit id
//     the site assigns (0: the requesting unit's own);
//   GRP_AFF_REQ (0x28) -> GRP_AFF_RSP (0x28) for the requested talkgroup;
//   LOC_REG_REQ (0x2D) -> LOC_REG_RSP (0x2B) for the requested talkgroup, with the site's RFSS
//     and site id;
//   U_DE_REG_REQ (0x2B) -> U_DE_REG_ACK (0x2F) with the site's WACN and system id;
//   CAN_SRV_REQ (0x23) -> ACK_RSP_FNE (0x20) for service 0x23;
//   EMRG_ALRM_REQ (0x27) -> ACK_RSP_FNE for service 0x27 (or mute, so the repeats show);
//   CALL_ALRT_REQ (0x1F) -> ACK_RSP_FNE for service 0x1F naming the called unit;
//   ACK_RSP_U (0x20) is logged and answered by nothing.
// The site pages the radio when told (CALL_ALRT, 0x1F, from a unit to a unit).
// In place of its response a kind can be answered by ACK_RSP_FNE (0x20), QUE_RSP (0x21) or
// DENY_RSP (0x27) for the request's service with the site's reason; a site told to mute a kind
// answers nothing to it. Each inbound request and each answer adds a line to the air log
// ("site N < U_REG_REQ ..." / "site N > U_REG_RSP ...").
//
// Calls: the kernel's context, as the rest of the air (sim/air/air.h).
#pragma once
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/air/air_encode.h"

namespace sim::air {

struct AirSite {
    u16 system_id = 0x123;
    u32 wacn = 0xBEE00;
    u8 rfss = 1;
    u8 site = 1;
    u16 nac = 0x293;
    u8 lra = 1;
    u8 service_class = 0x70;
    bool connected = true;  // the RFSS's network-connection bit
    // The control channel: identifier, its base and spacing, the channel number.
    u8 iden = 1;
    u32 base_hz = 851'006'250;
    u32 spacing_hz = 12'500;
    u16 channel = 1;
    bool vu_iden = false;  // IDEN_UP_VU in place of IDEN_UP
    s32 tx_offset_hz = -45'000'000;
    s16 rssi = -700;  // tenths of a dBm
    u16 traffic_channel = 0;  // the channel number of its traffic channel (0: channel + 20)
    // SYS_SRV_BCST's first octet: the registration period in steps of 30 minutes (the radio
    // registers again four hours plus this period after the site last answered it; 255: never).
    u8 registration_period = 0;
    // The data channel service (sim/air/site_data.h): on, and the data channel's number (0: the
    // control channel's plus 40).
    bool data_service = false;
    u16 data_channel = 0;
    // Two-slot traffic channels (sim/air/site_tdma.cpp): the identifier IDEN_UP_TDMA announces
    // (0: none) and the colour code of the site's TDMA channel (0: the site's NAC).
    u8 tdma_iden = 0;
    u16 colour_code = 0;
    // The slot its voice grants name on its TDMA carrier (0xFF: its one-slot traffic channel).
    u8 tdma_voice_slot = 0xFF;
};

// How a site answers the radio's requests.
// ACCEPT to REFUSE are the response values of the kind's own response; ACK, QUEUE and DENY_RSP
// answer with ACK_RSP_FNE, QUE_RSP and DENY_RSP instead.
enum class AirAnswer : u8 {
    ACCEPT = 0,
    FAIL = 1,
    DENY = 2,
    REFUSE = 3,
    ACK = 0x10,
    QUEUE = 0x11,
    DENY_RSP = 0x12,
    MUTE = 0xFF
};
struct AirSiteAnswers {
    AirAnswer reg = AirAnswer::ACCEPT;
    u32 assigned_unit = 0;  // 0: the requesting unit's own id
    AirAnswer aff = AirAnswer::ACCEPT;
    AirAnswer loc = AirAnswer::ACCEPT;
    AirAnswer dereg = AirAnswer::ACCEPT;  // ACCEPT to REFUSE: U_DE_REG_ACK
    bool ack_cancel = true;
    AirAnswer alarm = AirAnswer::ACK;  // EMRG_ALRM_REQ: ACK, QUEUE, DENY_RSP or MUTE
    AirAnswer page = AirAnswer::ACK;   // CALL_ALRT_REQ: ACK, QUEUE, DENY_RSP or MUTE
    AirAnswer voice = AirAnswer::ACCEPT;  // GRP_V_REQ: ACCEPT (the grant), QUEUE, DENY_RSP or MUTE
    AirAnswer status = AirAnswer::ACK;  // STS_UPDT_REQ and MSG_UPDT_REQ: ACK, QUEUE, DENY_RSP, MUTE
    u8 reason = 0x30;  // of QUE_RSP and DENY_RSP
    u32 delay_ms = 60;
    // Authentication: on, a U_REG_REQ is answered by AUTH_DMD (OSP 0x31, a multi-block trunking
    // packet to the unit, with a fresh random seed and challenge); the unit's AUTH_RSP (ISP 0x38)
    // is checked against its 16-byte key (AES-128: the key encrypts the zero-padded seed into a
    // session key, which encrypts the zero-padded challenge; the first 4 octets are the answer).
    // A right answer gets U_REG_RSP (as the reg answer says), a wrong one DENY_RSP for service
    // 0x38 with reason 0x22; a withheld verdict is nothing at all.
    bool auth = false;
    bool auth_withhold = false;
    std::array<u8, 16> auth_key{};
};

constexpr u64 SITE_TSDU_NS = AIR_TSDU3_NS;  // three TSBKs: 40 a second
constexpr u8 OP_NET_STS_BCST = 0x3B;
constexpr u8 OP_IDEN_UP = 0x3D;
constexpr u8 OP_IDEN_UP_VU = 0x34;
constexpr u8 OP_RFSS_STS_BCST = 0x3A;
constexpr u8 OP_SYS_SRV_BCST = 0x38;
constexpr u8 OP_ADJ_STS_BCST = 0x3C;
constexpr u8 OP_SCCB = 0x39;
constexpr u8 OP_U_REG = 0x2C;     // U_REG_REQ in, U_REG_RSP out
constexpr u8 OP_GRP_AFF = 0x28;   // GRP_AFF_REQ in, GRP_AFF_RSP out
constexpr u8 OP_LOC_REG_REQ = 0x2D;  // in; LOC_REG_RSP (0x2B) out
constexpr u8 OP_LOC_REG_RSP = 0x2B;
constexpr u8 OP_U_DE_REG_REQ = 0x2B;  // in; U_DE_REG_ACK (0x2F) out
constexpr u8 OP_U_DE_REG_ACK = 0x2F;
constexpr u8 OP_CAN_SRV_REQ = 0x23;
constexpr u8 OP_ACK_RSP_FNE = 0x20;
constexpr u8 OP_QUE_RSP = 0x21;
constexpr u8 OP_DENY_RSP = 0x27;
constexpr u8 OP_EMRG_ALRM_REQ = 0x27;  // in
constexpr u8 OP_CALL_ALRT = 0x1F;      // CALL_ALRT_REQ in, CALL_ALRT out
constexpr u8 OP_ACK_RSP_U = 0x20;      // in
constexpr u8 OP_STS_UPDT = 0x18;       // STS_UPDT_REQ in (acknowledged), STS_UPDT out
constexpr u8 OP_STS_Q_RSP = 0x19;      // in
constexpr u8 OP_STS_Q = 0x1A;          // STS_Q_REQ in, STS_Q out
constexpr u8 OP_MSG_UPDT = 0x1C;       // MSG_UPDT_REQ in (acknowledged), MSG_UPDT out
constexpr u8 OP_EXT_FNCT = 0x24;       // EXT_FNCT_CMD out, EXT_FNCT_RSP in
constexpr u8 OP_GRP_V_REQ = 0x00;          // in; GRP_V_CH_GRANT (0x00) out
constexpr u8 OP_GRP_V_CH_GRANT = 0x00;
constexpr u8 OP_GRP_V_CH_GRANT_UPDT = 0x02;
constexpr u8 OP_UU_V_REQ = 0x04;       // in; UU_V_CH_GRANT (0x04) out
constexpr u8 OP_UU_V_CH_GRANT = 0x04;
constexpr u8 OP_UU_ANS_REQ = 0x05;     // out; UU_ANS_RSP (0x05) in
constexpr u8 OP_UU_ANS_RSP = 0x05;
constexpr u8 OP_AUTH_DMD = 0x31;  // out, as a multi-block trunking packet
constexpr u8 OP_AUTH_RSP = 0x38;  // in
constexpr u8 AUTH_SERVICE = 0x38;
constexpr u8 AUTH_REASON_FAILED = 0x22;
// The AUTH_DMD packet to unit of the site's system with seed and challenge (header octets 3-5
// the unit, 8-9 the WACN's high 16 bits; then the WACN's low 4 bits and the system id, the
// source, the seed and the challenge).
AirUnit site_auth_demand(const AirSite &s, u32 unit, std::span<const u8, 10> seed,
                         std::span<const u8, 5> challenge);
// The answer a unit with key gives to seed and challenge.
std::array<u8, 4> site_auth_answer(std::span<const u8, 16> key, std::span<const u8, 10> seed,
                                   std::span<const u8, 5> challenge);

// ---- unit-to-unit calls and the scripted peer units -------------------------------------------
//
// A unit-to-unit voice request (UU_V_REQ, ISP 0x04) from the radio: the site pages the called
// unit with UU_ANS_REQ (OSP 0x05, logged as sent to that unit) and the called unit answers as its
// script says. Proceed (0x20): UU_V_CH_GRANT (OSP 0x04) on the site's traffic channel naming the
// called unit as target and the radio as source; deny (0x21): DENY_RSP for service 0x04 with the
// site's reason; silent: nothing (the radio's request times out). A unit without a script
// proceeds. The radio's own answer (UU_ANS_RSP, ISP 0x05) to a page the site sent
// it: proceed is granted with the radio as target and the caller as source; wait (0x22) and deny
// are logged and answered by nothing. A called unit answers a second after its page unless its
// script says otherwise (a person takes that long at least).
// Each step adds a line to the air log ("site N > UU_ANS_REQ ...", "unit U > UU_ANS_RSP ...").
enum class AirPeerAnswer : u8 { PROCEED = 0x20, DENY = 0x21, SILENT = 0xFF };
struct AirPeerScript {
    AirPeerAnswer answer = AirPeerAnswer::PROCEED;
    u32 delay_ms = 1000;
};
// ---- telephone interconnect ---------------------------------------------------------------------
//
// The site rings a unit for a call from the telephone network (TELE_INT_ANS_REQ, OSP 0x0A, with up
// to ten digits of the calling number); the radio's answer (TELE_INT_ANS_RSP, ISP 0x0A) with
// proceed (0x20) is granted (TELE_INT_CH_GRANT, OSP 0x08, on the site's traffic channel); ringing
// (0x22) and reject (0x21) are logged. The radio's dial request travels as a packet of the
// trunking service access point (SAP 61): the site checks the packet CRC-32, decodes the digits
// ("site N < TELE_INT_DIAL_REQ digits=... crc32 ok") and grants the call.
constexpr u8 OP_TELE_INT_CH_GRANT = 0x08;
constexpr u8 OP_TELE_INT_DIAL_REQ = 0x08;  // in, as a packet
constexpr u8 OP_TELE_INT_ANS = 0x0A;       // TELE_INT_ANS_REQ out, TELE_INT_ANS_RSP in
void site_phone_call(u32 index, u32 to, const std::string &digits);
AirTsbk site_phone_page(u32 to, const std::string &digits);
AirTsbk site_phone_grant(const AirSite &s, u32 unit);
// A packet the radio transmitted at hz (the air hands each whole one of SAP 61 here).
void site_on_packet(u32 hz, const AirPacket &packet, u64 time_ns);
// The digits of a dial request's data (count, options, packed digits); false when it is none.
bool site_dial_digits(const std::vector<u8> &data, std::string *digits);

void site_set_peer(u32 unit, const AirPeerScript &script);
void site_clear_peers(void);
// The site pages unit `to` for a unit-to-unit call from unit `from` (UU_ANS_REQ).
void site_unit_call(u32 index, u32 from, u32 to);
AirTsbk site_unit_grant(const AirSite &s, u32 target, u32 source);
AirTsbk site_unit_page(u32 target, u32 source);

// The control channel's frequency: base + channel number x spacing.
u32 site_cc_hz(const AirSite &s);
// The 16-bit channel word: identifier << 12 | number.
u16 site_channel_word(const AirSite &s);

// One broadcast cycle of site index i among all, as TSBK octets (CRC included).
std::vector<AirTsbk> site_cycle(const std::vector<AirSite> &all, u32 i);

// Adds a site: its channel (carrier on at its level) and its broadcast, started at once.
u32 site_add(const AirSite &s);
void site_silence(u32 index, bool silent);
void site_loss(u32 index, u32 every_nth);  // 0: no loss
void site_set_rssi(u32 index, s16 rssi);
void site_set_registration_period(u32 index, u8 octet);
void site_set_data_service(u32 index, bool on);
// The site's RFSS, site number and service class change; its next broadcast cycle carries them.
void site_set_identity(u32 index, u8 rfss, u8 site, u8 service_class);
// Sends t on site index's control channel ahead of the broadcast cycle from at_ns, with its line
// in the air log.
void site_send_later(u32 index, u64 at_ns, const AirTsbk &t);
void sites_clear(void);
const std::vector<AirSite> &sites(void);
u64 site_tsbks_sent(u32 index);
void site_set_answers(u32 index, const AirSiteAnswers &answers);
AirSiteAnswers site_answers(u32 index);
// CALL_ALRT from unit `from` to unit `to`, sent ahead of the broadcast cycle.
void site_call_alert(u32 index, u32 from, u32 to);
// The CALL_ALRT block.
AirTsbk site_call_alert_tsbk(u32 from, u32 to);
// The status and message services from another unit, sent ahead of the broadcast cycle:
// STS_UPDT (user and unit status), STS_Q (a status query), MSG_UPDT (a message number), and
// EXT_FNCT_CMD (function, argument) from the site to unit `to`. The radio's STS_UPDT_REQ and
// MSG_UPDT_REQ are acknowledged (ACK_RSP_FNE) as the status answer says; its STS_Q_RSP and
// EXT_FNCT_RSP are logged.
void site_status_update(u32 index, u32 from, u32 to, u16 status);
void site_status_query(u32 index, u32 from, u32 to);
void site_message_update(u32 index, u32 from, u32 to, u16 message);
void site_ext_function(u32 index, u32 to, u16 function, u32 argument);
AirTsbk site_unit_service_tsbk(u8 opcode, u32 from, u32 to, u16 value);
AirTsbk site_ext_function_tsbk(u32 to, u16 function, u32 argument);
// A TSBK the radio transmitted at hz (the air's transmit capture hands every one here).
void site_on_inbound(u32 hz, const std::vector<u8> &octets, u64 time_ns);
// The answer to one inbound TSBK as the site would send it; false when it sends none.
bool site_answer_for(const AirSite &site, const AirSiteAnswers &answers,
                     const std::vector<u8> &octets, AirTsbk *answer);

// ---- traffic channels -------------------------------------------------------------------------
//
// Each site has one traffic channel (its identifier, the traffic channel number). A group call on
// a site: GRP_V_CH_GRANT (service options, channel, talkgroup, source) goes out on the control
// channel ahead of the broadcast cycle, GRP_V_CH_GRANT_UPDT for the talkgroup 500 ms later, and
// from 300 ms after the grant the traffic channel carries the call: HDU, LDU1 (link control LCO 0
// with the talkgroup and source) and LDU2 alternating for the call's time, then the end: a TDULC
// with LCO 15 (call termination, all units), a TDU, or nothing (silence: the carrier drops and the
// radio must leave by its own hang time).
// A group voice request (GRP_V_REQ, ISP 0x00) from the radio is answered by GRP_V_CH_GRANT for
// the requested talkgroup with the requesting unit as source (the radio's working unit id), or as
// the site's voice answer says (QUE_RSP, DENY_RSP for service 0x00, or nothing); the radio's own
// units on the traffic channel's uplink are in the air's captures.
enum class AirCallEnd : u8 { TDULC, TDU, SILENCE };
struct AirSiteCall {
    u16 talkgroup = 1;
    u32 source = 1;
    u32 duration_ms = 2000;
    AirCallEnd end = AirCallEnd::TDULC;
    bool emergency = false;
};
u16 site_traffic_channel(const AirSite &s);
u32 site_traffic_hz(const AirSite &s);
u32 site_traffic_uplink_hz(const AirSite &s);
// GRP_V_CH_GRANT for talkgroup from source on the site's traffic channel.
AirTsbk site_group_grant(const AirSite &s, u16 talkgroup, u32 source, bool emergency);
// The traffic channel's units of a call (HDU, LDUs, the end).
std::vector<AirUnit> site_call_units(const AirSite &s, const AirSiteCall &call);
// Grants and plays a group call on site index.
void site_group_call(u32 index, const AirSiteCall &call);

// ---- two-slot TDMA traffic channels -----------------------------------------------------------
//
// A site with a TDMA identifier announces it in its cycle as IDEN_UP_TDMA (OSP 0x33: channel type
// 3, two slots, the site's base, spacing and offset). Its channel numbers 2n and 2n + 1 are the two
// slots of the carrier n: the site's traffic channel n carries a two-slot call on either slot.
// A call on slot S: the slot's signal, MAC_PTT (message indicator 0, ALGID 0x80, the source and
// talkgroup), MAC_ACTIVE PDUs with the group voice channel user every 360 ms for the call's time,
// MAC_END_PTT, then MAC_HANGTIME and the signal's end; every burst carries the colour code given
// (the site's own unless the call names another). The bursts reach the radio's DSP while it
// listens to that carrier's slot in TDMA (platform/hw/dsp/dsp_tdma_model.h).
struct AirTdmaCall {
    u8 slot = 0;
    u16 talkgroup = 1;
    u32 source = 1;
    u32 duration_ms = 1000;
    u16 colour_code = 0;  // 0: the site's
};
constexpr u8 OP_IDEN_UP_TDMA = 0x33;
constexpr u8 MAC_PTT_OPCODE = 1;
constexpr u8 MAC_END_PTT_OPCODE = 2;
constexpr u8 MAC_ACTIVE_OPCODE = 4;
constexpr u8 MAC_HANGTIME_OPCODE = 6;
AirTsbk site_iden_up_tdma(const AirSite &s);
u16 site_colour_code(const AirSite &s);
void site_set_tdma(u32 index, u8 iden, u16 colour_code);
// The channel of the site's TDMA carrier's slot (identifier << 12 | 2 x traffic channel + slot).
u16 site_tdma_channel(const AirSite &s, u8 slot);
// Voice grants of the site name that slot of its TDMA carrier (0xFF: its one-slot channel again).
void site_set_tdma_voice(u32 index, u8 slot);
void site_tdma_call(u32 index, const AirTdmaCall &call);
// The MAC PDUs of a two-slot call, each with its delay from the call's start.
struct AirTdmaBurst {
    u64 at_ns;
    u16 kind;  // 0 FACCH, 1 SACCH
    std::vector<u8> octets;
    bool signal_change = false;  // in place of a PDU: the slot's signal comes (present) or goes
    bool present = false;
};
std::vector<AirTdmaBurst> site_tdma_bursts(const AirTdmaCall &call);
std::string site_tdma_command(const std::vector<std::string> &words, bool run);

// The scenario's "site" lines (air.h hands them here):
//   site add sys S wacn W rfss R site N nac C iden I base HZ spacing HZ ch N [rssi T] [vu]
//        [lra L] [class C] [noconnect]
//   site silence I on|off / site loss I N / site rssi I T / site period I OCTET (SYS_SRV_BCST)
//   site ident I RFSS SITE CLASS (the site's RFSS, site number and service class change)
//   site reg|aff|loc|dereg I accept|fail|deny|refuse|ack|queue|denyrsp|mute ("reg" also
//        [id U]) / site reason I R (of QUE_RSP and DENY_RSP) / site delay I MS
//   site alarm|page I ack|queue|denyrsp|mute (EMRG_ALRM_REQ, CALL_ALRT_REQ)
//   site voice I accept|queue|denyrsp|mute (GRP_V_REQ: the grant, or QUE_RSP, DENY_RSP, nothing)
//   site alert I FROM TO (the site pages unit TO with a call alert from unit FROM)
//   site uucall I FROM TO (the site pages unit TO for a unit-to-unit call from unit FROM)
//   site sts I FROM TO S / site stsq I FROM TO / site msg I FROM TO N (STS_UPDT with status S,
//        STS_Q, MSG_UPDT with message N from unit FROM to unit TO) / site extfn I TO F A
//        (EXT_FNCT_CMD with function F and argument A to unit TO) / site status I
//        ack|queue|denyrsp|mute (the answer to STS_UPDT_REQ and MSG_UPDT_REQ)
//   site peer UNIT proceed|deny|silent [MS] (how unit UNIT answers a page, after MS ms)
//   site phone I TO DIGITS (the site rings unit TO for a telephone call from DIGITS)
//   site data|datachn|datapage|dataann ... (the data channel service: sim/air/site_data.h)
//   site tdma I IDEN [cc C] (IDEN_UP_TDMA on identifier IDEN, the TDMA channel's colour code)
//   site tdmacall I SLOT TG SRC MS [cc C] (a two-slot call on the traffic carrier's slot)
//   site tdmagrant I SLOT TG SRC (GRP_V_CH_GRANT of the traffic carrier's slot, now)
//   site tdmavoice I SLOT|off (the site's voice grants name that slot of its TDMA carrier)
//   site auth I KEY [withhold] / site auth I off (authentication at registration, KEY 32 hex
//        digits; the air log shows the key's length only)
// "" when done, else the reason.
std::string site_command(const std::vector<std::string> &words, bool run);

}  // namespace sim::air
