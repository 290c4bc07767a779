// p25sig/rx/sig_msg.h: the decoded P25 signalling message and the signalling registry.
//
// Every piece of P25 signalling the radio decodes (single-block and multi-block trunking
// signalling, link control, the voice header and the LDU2 encryption sync) becomes one 92-byte
// SignallingMessage. The decoders raise receive-result event 5 with it; call control's result
// switch posts it to the CP task (sig_post_message), where the registry hands it to every enabled
// subscriber of its key whose address test accepts it, then to the subscribers of every key.
//
// Key: MFID << 8 | opcode (6 bits). MFID 0 is the standard set; the radio maker's own messages
// carry MAKER_MFID. Pseudo keys: 0x41 to 0x4D from link control, 0x49 the voice header, 0x4A the
// LDU2 encryption sync, 0x46 a deny response on a channel that is not trunked, 0x4E and 0x4F the
// two-slot mode's end-of-transmission and release. SIG_KEY_ALL registers for every key.
//
// The message is copied for every dispatch: a subscriber gets a pointer valid during its call
// only, and one that lives in another task copies the whole message into its own deferred call.
//
// Calls: registration and user handles from any task (one kernel mutex); dispatch in the CP task
// only. A subscriber's callback must not call the registry: the mutex is held across the calls
// (a debug build stops on such a re-entry instead of dead-locking the CP task).
#pragma once
#include <cstddef>
#include <cstring>

#include "callctl/cp_chanstate.h"  // P25Address
#include "callctl/p25_air.h"       // MAKER_MFID
#include "platform/types.h"
#include "runtime/message.h"
#include "runtime/task.h"

// A channel reference: a 4-bit channel identifier (index into the channel identifier table) and
// a 12-bit channel number. In the second channel of an explicit grant identifier 0xF with number
// 0xFFF means "the same as the first".
struct P25Channel {
    u8 identifier;
    u16 number;
};
static_assert(sizeof(P25Channel) == 4);

constexpr u32 SIG_PAYLOAD_BYTES = 56;

// ---------------------------------------------------------------------------------------------
// Payload layouts, one per key (the keys each serves are named). Fields a decoder does not set
// stay 0. The field names are the decoders' vocabulary; `explicit_` and `protected_` carry a
// trailing underscore only because the plain words are taken by the language.

// 0x00, maker 0x00, 0x9002 group voice grant; 0x02, maker 0x02, 0x9003 grant update; 0x03
// explicit update; 0x4D (link control: channel words); 0x9048 (link control).
struct SigGroupGrant {
    u32 source_id;
    u16 group;
    u16 group2;
    P25Channel channel_t;
    P25Channel channel_r;
    P25Channel channel2_t;
    P25Channel channel2_r;
    u8 emergency;
    u8 protected_;
    u8 explicit_;
    u8 two_grants;
};

// 0x04, 0x06 unit-to-unit grant (update); 0x05 unit-to-unit answer request (also link control).
struct SigUnitGrant {
    u32 source_id;
    P25Channel channel_t;
    P25Channel channel_r;
    u8 explicit_;
    u8 emergency;
    P25Address source;
    P25Address target;
};

// 0x08, 0x09 telephone interconnect grant (update); 0x0A interconnect answer request.
struct SigTelephone {
    P25Channel channel_t;
    P25Channel channel_r;
    u16 call_timer;
    u8 emergency;
    u8 explicit_;
    u8 digits[10];
};

// 0x14 data channel grant, 0x15 data page request, 0x16 data channel announcement.
struct SigDataChannel {
    P25Channel channel_t;
    P25Channel channel_r;
    u8 service_options;
    u8 emergency;
    u8 explicit_;
    u8 protected_;
    u16 access_control;
    u8 flags[2];
};

// 0x18, 0x19 status update, 0x1A status query, 0x1C message update, 0x1D radio monitor command,
// 0x1F call alert (also from link control).
struct SigUnitService {
    u32 source_id;
    u8 status[2];
    u16 message;
    u8 tx_time;
    u8 tx_multiplier;
    u8 silent;
    u8 spare;  // 0x1D: the trailing 0
    P25Address source;
    P25Address target;
};

// 0x1E (multi-block only).
struct SigUnitData {
    u32 source_id;
    u8 one;       // always 1
    u8 kind;      // o16 with one block to follow, o18 with three
    u8 flag;      // bit 120 / bit 136
    u8 octet;     // o19 / o21
    u16 word;     // be16(o17) / be16(o19)
    u16 word2;    // be16(o8) / be16(o36), when the extension flag is set
    u16 system;
    u32 wacn;
    P25Address source;
    P25Address target;
};

// 0x20 acknowledge, maker 0x20, 0x9008; 0x21 queued, 0x9006; 0x27 deny (trunked), maker 0x27;
// 0x9007.
struct SigResponse {
    u8 service_type;
    u8 reason;
    u8 aiv;
    u8 ex;
    u32 additional_info;
    u32 source_id;
    u16 info_word;
    u8 info_octet;   // 0x21, 0x27 with aiv: o4
    u8 flag_a;       // 0x9007: 1 when bit 17 is clear
    u8 flag_b;       // 0x9007: bit 16
    P25Address source;
    P25Address target;
};

// 0x46: a deny response received on a channel that is not trunked.
struct SigConvDeny {
    u32 target_id;
    u16 info_word;
};

// 0x24 extended function command (also from link control).
struct SigExtFunction {
    u32 function;
    u32 argument;
    u16 argument16;
    u8 alternate;  // 1: the alternate form (a command delivered by key management); air: 0
    P25Address site;
};

// 0x28 affiliation response, 0x2A affiliation query, 0x2B location registration response, 0x2C
// unit registration response, 0x2D registration command (also link control), 0x2F deregistration
// acknowledge.
struct SigRegistration {
    u32 wacn;
    u16 system;
    u16 group;
    u16 announce_group;
    u8 response;
    u8 rfss;
    u8 site_id;
    u32 source_id;
    u32 target_id;
};

// 0x31, 0x32 (authentication exchanges).
struct SigAuthData {
    u32 wacn;
    u16 system;
    u32 source_id;
    u8 octets10[10];
    u8 octets5[5];
    u8 octets4[4];
};

// 0x33, 0x34, 0x3D channel identifier updates.
struct SigIdentifier {
    u32 base_frequency;  // Hz
    u32 spacing;         // Hz
    s32 tx_offset;       // Hz
    u8 identifier;
    u8 slots;
};

// 0x29, 0x39 secondary control channel, 0x3A RFSS status, 0x3B network status, 0x3C adjacent
// status, 0x3E (multi-block adjacent status), 0x4B, 0x4C (link control).
struct SigSite {
    P25Channel channel_t;
    P25Channel channel_r;
    P25Channel channel1;
    P25Channel channel2;
    u32 wacn;
    u16 system;
    u8 lra;
    u8 rfss;
    u8 site_id;
    u8 service_class;
    u8 service_class1;
    u8 service_class2;
    u8 explicit_;
    u8 flags[4];
};

// 0x38 system service broadcast.
struct SigSystemService {
    u8 value;
    u8 priority_level;
    u32 services_available;
    u32 services_supported;
};

// 0x9000, 0x9001 (four words), 0x9004 (two octets, one word).
struct SigWords {
    u16 words[4];
    u8 octets[2];
};

// 0xA422.
struct SigA422 {
    u32 source_id;
    u16 word;
};

// 0xA430.
struct SigA430 {
    u16 word_a;     // be16(o3)
    u8 octet_a;     // o2 & 0x1F
    u32 value;      // be16(o8) or be24(o7)
    u8 octet_b;     // o7 when o2 bit 6 is set
    u16 word_b;     // be16(o5)
    u32 flags[3];   // o2 bit 7, o2 bit 5 clear, o2 bit 6
};

// maker 0x0B (multi-block).
struct SigMakerB {
    u32 source_id;
    u8 flag;
    u8 kind;
    u8 octet;
    u8 one;
    u32 value;
    u16 word;
    u8 octets[2];
};

// maker 0x0C: the single-block form fills source_id, word_b and word; the multi-block form all.
struct SigMakerC {
    u32 value_a;
    u16 word_a;
    u32 source_id;
    u32 value_a2;
    u16 word_b;
    s16 level;
    u16 scaled;
    u16 word;
    u8 small;
    u8 flags[4];
};

// 0x49 voice header, 0x4A LDU2 encryption sync.
struct SigVoice {
    u16 algid;
    u16 key_id;
    u16 group;
    u16 lsd;
};

// Link-control call words: 0x43 group call, 0x9047, 0x44 unit call, 0x45 interconnect, 0x9049,
// 0x1849, maker 0x43; 0x41 the extension word alone (unit in `source`). ext_word is the last word
// of the payload: the extension flag of 0x43, 2 once an extension completed 0x43 or 0x9047.
struct SigLinkControl {
    u32 source_id;
    u16 group;
    u16 call_timer;
    u8 emergency;
    u8 form;       // 0x9049, 0x1849: 0 voice, 1 terminator
    u8 flag;       // 0x9049: o2 bit 7; 0x1849: 1
    u8 spare;
    P25Address source;
    u8 values[8];  // maker 0x43: the 7-bit fields
    u8 reserved[20];
    u32 ext_word;
};

union SigPayload {
    u8 bytes[SIG_PAYLOAD_BYTES];
    SigGroupGrant group_grant;
    SigUnitGrant unit_grant;
    SigTelephone telephone;
    SigDataChannel data_channel;
    SigUnitService unit_service;
    SigUnitData unit_data;
    SigResponse response;
    SigConvDeny conv_deny;
    SigExtFunction ext_function;
    SigRegistration registration;
    SigAuthData auth;
    SigIdentifier identifier;
    SigSite site;
    SigSystemService system_service;
    SigWords words;
    SigA422 a422;
    SigA430 a430;
    SigMakerB maker_b;
    SigMakerC maker_c;
    SigVoice voice;
    SigLinkControl lc;
};
static_assert(sizeof(SigPayload) == SIG_PAYLOAD_BYTES);
static_assert(offsetof(SigLinkControl, ext_word) == SIG_PAYLOAD_BYTES - 4);

struct SignallingMessage {
    u32 key;
    u16 nac;       // the NAC when the block arrived; 0 in records of voice units
    u32 address;   // the unit address the default address test examines; 0 none
    u8 extended;   // 1: a multi-block message carried explicit system identities
    u8 raw[23];    // the received octets
    SigPayload payload;
};
static_assert(sizeof(SignallingMessage) == 92);
static_assert(offsetof(SignallingMessage, nac) == 4 && offsetof(SignallingMessage, address) == 8 &&
              offsetof(SignallingMessage, extended) == 12 && offsetof(SignallingMessage, raw) == 13 &&
              offsetof(SignallingMessage, payload) == 36);

constexpr u32 sig_key(u32 mfid, u32 opcode) { return (mfid & 0xFF) << 8 | (opcode & 0x3F); }
constexpr u32 sig_maker_key(u32 opcode) { return sig_key(MAKER_MFID, opcode); }

// Pseudo keys.
enum : u32 {
    SIG_KEY_LC_NONE = 0x40,        // no link-control message held
    SIG_KEY_LC_EXTENSION = 0x41,
    SIG_KEY_LC_UNIT_ADDR = 0x42,
    SIG_KEY_LC_GROUP = 0x43,
    SIG_KEY_LC_UNIT = 0x44,
    SIG_KEY_LC_TELEPHONE = 0x45,
    SIG_KEY_CONV_DENY = 0x46,
    SIG_KEY_VOICE_HEADER = 0x49,
    SIG_KEY_LDU2_SYNC = 0x4A,
    SIG_KEY_LC_NET_STATUS = 0x4B,
    SIG_KEY_LC_RFSS_STATUS = 0x4C,
    SIG_KEY_LC_CHANNEL = 0x4D,
    SIG_KEY_ALL = 0xFFFF,
};

// ---------------------------------------------------------------------------------------------
// The registry.

using SigHandler = void (*)(const SignallingMessage *message);
using SigAddressFilter = bool (*)(u32 address);
using SigWaitHook = void (*)(u32 arrived);  // 1: a message was dispatched; 0: the time ran out

constexpr u32 SIG_USER_FREE = 0, SIG_USER_ENABLED = 1, SIG_USER_DISABLED = 2;

u16 sig_alloc_user(void);                         // a handle (1-based); no mutex: fatal
void sig_free_user(u16 handle);
u32 sig_enable_user(u16 handle);                  // 1 for a valid handle, else 0
u32 sig_disable_user(u16 handle);
u32 sig_set_user_state(u16 handle, u32 state);
// 1 when added. Through sig_register_handler the default address test applies; a filter given
// to sig_register_filtered decides instead.
u32 sig_register_handler(SigHandler callback, u32 key, u16 handle);
u32 sig_register_filtered(SigHandler callback, u32 key, u16 handle, SigAddressFilter filter);
u32 sig_unregister_handler(u32 key, u16 handle);  // 1 when at least one was removed

// A registry callback (CP task) that hands a copy of the whole message to Handler in the PERS
// task: sig_register_handler(sig_forward_to_pers<handler>, key, user).
template <void (*Handler)(const SignallingMessage *)>
void sig_forward_to_pers(const SignallingMessage *m) {
    if (m == nullptr) {
        return;
    }
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        Handler(static_cast<const SignallingMessage *>(payload));
    }, sizeof(SignallingMessage));
    std::memcpy(p, m, sizeof(SignallingMessage));
    msg_post(TASK_PERS);
}

void sig_post_message(const SignallingMessage *message);      // any task: copy to the CP task
void sig_dispatch_message(const SignallingMessage *message);  // the CP task

void sig_set_own_id(u32 unit_id);
void sig_set_own_address(u32 wacn, u16 system_id, u32 unit_id);
void sig_set_muted(u8 flag);
bool sig_address_is_own(u32 wacn, u16 system_id, u32 unit_id);
// With a hook and a time: the hook runs once, with 1 at the next dispatch or 0 when the time runs
// out first. With either argument 0: cancelled.
void sig_wait_next(u32 timeout_ms, SigWaitHook hook);
// A deny or queue reason as a service result: class 7 with the table's code, else class 1 code 5.
void sig_map_reason(u8 reason, u32 *result_code, u32 *result_class);

// Event lines (aux1, aux2).
enum : s32 {
    SIG_EVLOG_NOT_READY = 6020,     // an operation before the registry exists (operation, handle)
    SIG_EVLOG_HANDLE_ZERO = 6021,   // handle 0 given (operation, key)
    SIG_EVLOG_DUPLICATE = 6022,     // the same callback, key and handle registered again (key, handle)
    SIG_EVLOG_REENTERED = 6023,     // a subscriber called the registry during dispatch (operation, key)
};

// For tests: the registry as it was before its first use; whether it exists.
void sig_registry_reset_for_tests(void);
bool sig_registry_exists(void);
