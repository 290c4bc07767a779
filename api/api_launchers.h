// api/api_launchers.h: the launchers group: launchers/v0 (POST registers a launcher under a uid
// of the program's choosing), one resource per launcher, "launchers/v0/<uid>" (PUT renews the
// lease and may change the label, DELETE gives it up), and the observable
// launchers/v0/selection, which tells the program which launcher the user picked on the panel
// (GET) and takes the program's confirmation (DELETE with the uid).
//
// A launcher lives 60 s after its creation or last PUT; nothing is created, changed or removed
// while the user has a launcher list open. The user's choice waits 5 s for the confirmation, then
// the UI hears that the launch was not taken.
//
// The panel's launcher list (list kind 58) is built around api_launcher_list_open's provider,
// and the user's choice in it arrives at api_launcher_list_select; the group registers both with
// the list kinds when it is created.
//
// Uids: 1 to 255 letters, digits, '-', '_' and '.', and never "selection" (the uid becomes the
// last segment of the launcher's path).
//
// Calls: PERS task (11): the handlers, the list provider, the cleanup and the selection.
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 API_LAUNCHERS_MAX = 20;
constexpr u32 API_LAUNCHER_LABEL_MAX = 32;
constexpr u32 API_LAUNCHER_UID_MAX = 255;
constexpr u32 API_LAUNCHER_LEASE_MS = 59999;     // older than this: removed
constexpr u32 API_LAUNCHER_CLEANUP_MS = 10000;
constexpr u32 API_LAUNCHER_CONFIRM_MS = 5000;    // the program's confirmation of a choice
constexpr u32 API_LAUNCHER_LIST_KIND = 58;
constexpr u32 API_LAUNCHER_UI_EVENT = 22;        // 0x1C5C kind: the list became non-empty (0) or empty (1)

int api_launchers_handler(CoapMessage *request, CoapMessage *response);
int api_launcher_handler(CoapMessage *request, CoapMessage *response);
int api_launcher_selection_handler(CoapMessage *request, CoapMessage *response);
int api_launcher_selection_observe(CoapObserver *observer, CoapMessage *notification);

// The list of kind 58: a new provider object (the cursor on the active selection, else 0), and
// the user's choice (0x1C56: slot at 12, s16 steps at 14 from the cursor, u32 0 at 16).
void *api_launcher_list_open(void);
void api_launcher_list_select(const TaskMessage *request);

// Removes the launchers whose lease ran out or that were deleted, unless a list is open.
void api_launcher_cleanup(void);

// True for a uid a launcher may carry.
bool api_launcher_uid_ok(const char *uid);

// For tests: the live launchers, the label of the one with uid (null when none), the open
// lists, the index of the active selection (0xFFFF when none).
u32 api_launchers_count(void);
const char *api_launcher_label(const char *uid);
u32 api_launchers_open_lists(void);
u32 api_launchers_selected(void);
void api_launchers_test_reset(void);

enum : s32 {
    API_EVLOG_LAUNCHER_SELECT = 14220,   // a choice that does not fit (slot, word at 16)
    API_EVLOG_LAUNCHER_CHANGED = 14221,  // the selection's observers could not be told (result)
};
