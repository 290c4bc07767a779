// net/pdnet_link.h: the users of the packet-data link in the CP task. A user (1 or 2) registers
// its three callbacks, which run in the PERS task: event (type 0 to 5), open result (0 success)
// and closed. Opening makes the user the current one and opens the link; stopping closes it when
// the user is current, else reports closed at once; a command (0 to 3) reaches the link when the
// user is current.
#pragma once
#include "platform/types.h"

using PdnetLinkEventFn = void (*)(u32 type);
using PdnetLinkOpenFn = void (*)(u32 result);
using PdnetLinkClosedFn = void (*)(void);

// 1 on success.
u8 pdnet_link_user_register(u32 user, PdnetLinkEventFn on_event, PdnetLinkOpenFn on_open_result,
                            PdnetLinkClosedFn on_closed);
void pdnet_link_user_unregister(u32 user);
void pdnet_link_user_open(u32 user);
void pdnet_link_user_stop(u32 user);
void pdnet_link_user_command(u32 user, u32 command);

// For tests: the last operations (newest last) as {operation, user, argument}; operation 1
// register, 2 unregister, 3 open, 4 stop, 5 command. A held link answers nothing by itself.
struct PdnetLinkTraceEntry {
    u8 operation;
    u8 user;
    u8 argument;
};
constexpr u32 PDNET_LINK_TRACE = 16;
u32 pdnet_link_trace_for_tests(PdnetLinkTraceEntry *out, u32 max);
void pdnet_link_hold_for_tests(u8 held);
void pdnet_link_reset_for_tests(void);
