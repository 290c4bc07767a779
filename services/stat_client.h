// services/stat_client.h: the status send client of the PERS task. It sends one status (a 16-bit
// value, or a text of at most 4 characters) as a call-processing request of call type 15,
// optionally after asking the data-service providers for their service, and reports its progress
// to the user with call events. The supplementary services start it with a value, the serial
// interface's requests with a text.
//
// Pending status: -1 none, -2 an any-request, -3 a text request, else the value to send.
//
// Calls: the PERS task; the data-service completion reaches it as a deferred call.
#pragma once
#include "platform/types.h"

constexpr s16 STAT_NONE = -1;
constexpr s16 STAT_ANY = -2;
constexpr s16 STAT_TEXT = -3;
constexpr u32 STAT_TEXT_MAX = 4;

void stat_request(s16 value, u8 with_service);
void stat_request_text(const char *text);
void stat_request_any(void);
// 1 while a data-service request of the status client waits for its provider.
u8 stat_service_pending(void);
// 1 when posted (the registry's slot in *slot); 0 and slot 0xFF while nothing is pending.
u32 stat_send(u8 *slot, u16 channel);

// For tests (PERS task).
s16 stat_pending(void);
const char *stat_text(void);
void stat_reset_for_tests(void);
