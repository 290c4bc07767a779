// api/api_voice.h: the voice group of the application interface: the voice sessions
// (voice/v0/sessions/NN with its membership and talker, voice/v0/sessions/active), the talk
// state and the talk intent (voice/v0/talk, voice/v0/talk/intent), which press and release the
// radio's push-to-talk for an outside program and follow its transmission.
//
// Each call the radio starts or receives (0x1C13) becomes a numbered session; a session that a
// newer one replaces is saved with its resources, at most four, the oldest dropped first. On a
// channel without call signalling a session is made from voice activity or from the radio's
// own transmission.
//
// Calls: PERS task (11); the intent timer's expiry and the voice-activity observer (CP task)
// only post to the PERS task.
#pragma once
#include "api/coap/coap_resource.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 API_TALK_INTENT_MS = 5000;  // a requested talk waits this long for its transmission

// Talk states.
enum : u32 {
    API_TALK_IDLE = 1,
    API_TALK_REQUESTED = 2,
    API_TALK_TALKING = 3,
    API_TALK_ENDED = 4,
};

// The push-to-talk messages an intent sends to the PERS task (20 bytes each, UI header to and
// from this node, sub-address 1): the request 0x1CE0 {u32 3, u16 1}, then the input
// indication 0x1D5D {u32 0 press / 1 release, u32 1}.
enum : MessageId {
    API_TALK_MSG_REQUEST = 0x1CE0,
    API_TALK_MSG_INPUT = 0x1D5D,
};
constexpr u32 API_TALK_MSG_BYTES = 20;
constexpr u8 API_TALK_SUB_ADDRESS = 1;

// The radio messages the talk state follows (big-endian words from byte 12).
enum : MessageId {
    API_TALK_MSG_HEAD = 0x1C6A,       // word 1: the channel needs a connection
    API_TALK_MSG_SERVICE = 0x1C17,    // a non-zero word ends the intent
    API_TALK_MSG_DIAL = 0x1C3D,       // result code (second word)
    API_TALK_MSG_TX = 0x1C72,         // kind (second word): 1 transmitting, 0 and 2 not
    API_TALK_MSG_ROUTE = 0x1CCB,      // the audio route's kind word
    API_TALK_MSG_CALL_STATE = 0x1C70, // fourth word 1 ends the intent
};

// The radio messages the sessions follow.
enum : MessageId {
    API_VOICE_MSG_CALL_REQUEST = 0x1C13,  // 892 bytes: a call started or received
    API_VOICE_MSG_CALL_ENDED = 0x1C14,    // 16 bytes: call id byte at 12
    API_VOICE_MSG_CALL_EVENT = 0x1C0F,    // 32 bytes: kind 12, code 16, call id byte at 28
    API_VOICE_MSG_TALKER = 0x1C20,        // 580 bytes: the talker's identity at 20
    API_VOICE_MSG_CHANNEL = 0x1C84,       // 32 bytes: the current channel (u16 at 12)
    API_VOICE_MSG_MODE = 0x1C89,          // 28 bytes: mode word at 12 (0, 1 set; 2 clears)
    API_VOICE_MSG_ACTION = 0x1C15,        // 20 bytes, sent: action, u16 0, call id
};
enum : u32 {
    API_VOICE_ACTION_ANSWER = 0,
    API_VOICE_ACTION_END = 1,
    API_VOICE_ACTION_CANCEL = 3,
};
constexpr u32 API_VOICE_ACTION_BYTES = 20;
constexpr u32 API_VOICE_SAVED_MAX = 4;
constexpr u32 API_VOICE_PATH_MAX = 81;
constexpr u32 API_VOICE_NO_CALL = 0xFFFFFFFF;
// 0x1C20: the talker's identity (140 bytes), its mode byte and channel.
constexpr u32 API_VOICE_TALKER_IDENTITY_AT = 20;
constexpr u32 API_VOICE_TALKER_MODE_AT = 560;
constexpr u32 API_VOICE_TALKER_CHANNEL_AT = 576;
constexpr u32 API_VOICE_TALKER_BYTES = 580;

// Copies "voice/v0" into buffer (bounded, terminated).
void voice_group_name(char *buffer, u32 size);
// The voice-activity observer (CP task): posts its values to the PERS task.
void api_voice_activity_observer(u32 active, const u16 *sources, const u16 *blockers);

// The session resources' handlers.
int api_voice_session_handler(CoapMessage *request, CoapMessage *response);
int api_voice_session_observe(CoapObserver *observer, CoapMessage *notification);
int api_voice_membership_handler(CoapMessage *request, CoapMessage *response);
int api_voice_talker_handler(CoapMessage *request, CoapMessage *response);
int api_voice_talker_observe(CoapObserver *observer, CoapMessage *notification);
int api_voice_active_handler(CoapMessage *request, CoapMessage *response);

// The talk resources (from the voice group's creation) and the talk share of its event hook.
void api_voice_talk_create(void);
void api_voice_talk_event(const TaskMessage *message);
int api_talk_status_handler(CoapMessage *request, CoapMessage *response);
int api_talk_status_observe(CoapObserver *observer, CoapMessage *notification);
int api_talk_intent_handler(CoapMessage *request, CoapMessage *response);
// The talk state now (1 to 4).
u32 api_talk_state(void);
// The voice session's links: its status reached 200; its call session ended.
void api_talk_session_connected(void);
void api_talk_session_ended(void);

enum : s32 {
    API_EVLOG_TALK_REFRESH = 14142,  // the talk observers could not be told (result, message id)
    API_EVLOG_VOICE_NOTIFY = 14143,  // the session observers could not be told (result, line)
    API_EVLOG_VOICE_SHORT = 14144,   // a session message shorter than its layout (id, length)
};

// For tests: the sessions as before the group's creation; the session in progress's call id
// (API_VOICE_NO_CALL when none), status, answer state and path; the saved sessions' count; the
// shared flags.
void api_voice_test_reset(void);
u32 api_voice_call_id(void);
u32 api_voice_status(void);
u32 api_voice_answer(void);
const char *api_voice_path(void);
u32 api_voice_saved_count(void);
bool api_voice_remote_talk(void);
bool api_voice_local_talk(void);

// For tests: the talk state as before its creation; whether the intent timer exists.
void api_voice_talk_test_reset(void);
bool api_talk_timer_for_tests(void);
