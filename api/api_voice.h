// api/api_voice.h: the voice group of the application interface: the talk state and the talk
// intent (voice/v0/talk, voice/v0/talk/intent), which press and release the radio's
// push-to-talk for an outside program and follow its transmission.
//
// Calls: PERS task (11); the intent timer's expiry only posts to the PERS task.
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
};

// For tests: the talk state as before its creation; whether the intent timer exists.
void api_voice_talk_test_reset(void);
bool api_talk_timer_for_tests(void);
