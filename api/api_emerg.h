// api/api_emerg.h: the emergency group of the application interface: emergency/v0 mirrors the
// emergency feature's status message and the channel display message's "emergency available"
// bit; emergency/v0/intent sends the emergency request (raise, cancel) to the PERS task.
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap_resource.h"
#include "platform/types.h"
#include "runtime/message.h"

// The requests and status messages are the emergency feature's (features/feat_emerg.h), the
// channel display the UI engine's (ui/engine/uimsg_head.h).
constexpr u8 API_EMERG_SUB_ADDRESS = 1;
enum : u32 { API_EMERG_RAISE = 0, API_EMERG_CANCEL = 2 };

enum : s32 {
    API_EVLOG_EMERG_ENCODE = 14140,  // the emergency state could not be encoded
    API_EVLOG_EMERG_NOTIFY = 14141,  // the observers could not be notified (result)
};

int api_emerg_status_handler(CoapMessage *request, CoapMessage *response);
int api_emerg_status_observe(CoapObserver *observer, CoapMessage *notification);
int api_emerg_intent_handler(CoapMessage *request, CoapMessage *response);
// The re-posted reports, in the PERS task.
void api_emerg_on_status(u32 code);
void api_emerg_on_channel(u32 flags);
void api_emerg_send_request(bool raise);

// For tests: the group as before its creation.
void api_emerg_test_reset(void);
