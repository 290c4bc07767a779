// services/p25app.h: two small services of the P25 application in the PERS task, and its handlers
// of the UI's indication requests.
//
// Data access client slots: at most two packet-data clients (a primary and a secondary one) ask
// for access to the P25 data channel through the service-request manager and get the outcome
// through their DataAccessClientOps; only the most recently registered client is served.
// access_state: 0 idle, 1 requested, 2 started, 3 releasing.
//
// Hooks: parts of the P25 application attach functions to the hook points 0..5 that the
// application fires: 0 and 1 when the ID history view is shown and hidden, 2..5 on call
// processing's notices 0x0C4F..0x0C52 (2 the radio starts transmitting on the channel, 3 the
// call on the channel ends).
//
// Calls: the PERS task; p25app_add_hook and p25app_fire_hook post to it from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Event lines of the data access client slots.
enum : s32 {
    DACC_EVLOG_PRIMARY_AGAIN = 330,     // the primary client registered again
    DACC_EVLOG_RELEASE_REFUSED = 339,   // the manager did not take the release (token)
    DACC_EVLOG_SECONDARY_AGAIN = 341,   // the secondary client registered again
    DACC_EVLOG_THIRD_CLIENT = 342,      // a third client: refused (its ops)
    DACC_EVLOG_NO_CLIENT = 343,         // a request or release with no client
    DACC_EVLOG_BAD_STATE = 364,         // a manager callback in a state that does not expect it
    DACC_EVLOG_START_TOKEN = 592,       // start with a wrong token
    DACC_EVLOG_COMPLETE_TOKEN = 610,    // complete with a wrong token
    DACC_EVLOG_REFUSED_TOKEN = 645,     // refused with a wrong token
    DACC_EVLOG_RELEASE_TOKEN = 661,     // release completion with a wrong token
};

constexpr u32 DACC_TOKEN_NONE = 5;
constexpr MessageId DACC_MSG_CHANNEL_PAIR = 0x1874;  // one byte (0) to call control

struct DataAccessClientOps {
    void (*on_result)(u32 busy, u32 code);
    void (*on_released)(void);
    void (*on_ended)(u32 a, u32 b);
};

void dacc_register(const DataAccessClientOps *ops);
void dacc_unregister(const DataAccessClientOps *ops);
void dacc_request(bool use_channel, u16 channel);
void dacc_release(void);
void dacc_reset(void);
void dacc_set_busy(bool flag);
void dacc_notify_channel_pair(u32 a, u32 b);
u32 dacc_access_state(void);
u32 dacc_token(void);

// Hooks.
constexpr u32 P25APP_HOOK_POINTS = 6;
using P25AppHookFn = void (*)(void);
void p25app_hooks_create(void);  // the list must exist before the first hook is added
void p25app_add_hook(u32 point, P25AppHookFn fn);  // posted to the PERS task
void p25app_remove_hook(P25AppHookFn fn);
void p25app_fire_hook(u32 point);                  // posted to the PERS task
u32 p25app_hook_count(void);

// Call processing's notices 0x0C4F..0x0C52 fire the hook points 2..5.
void p25app_on_cp_notice(MessageId id);

// The start-up resets of the P25 services: the ID history and the list views' 21-entry list.
void p25app_startup_reset(void);
struct P25AppListEntry {
    u32 id;  // all ones: none
    u32 value;
};
constexpr u32 P25APP_LIST_ENTRIES = 21;
const P25AppListEntry *p25app_list_entries(u32 *index);

// The dial operations: text to digit codes (36-byte record {length, 34 codes padded with 255}); a
// text of more than 34 digits gives length 35, a number the telephone call refuses.
constexpr u32 P25APP_DIAL_DIGITS = 34;
struct P25AppDialRecord {
    u8 length;
    u8 codes[P25APP_DIAL_DIGITS];
    u8 pad;
};
static_assert(sizeof(P25AppDialRecord) == 36);
P25AppDialRecord p25app_dial_record(const char *text);

// The UI's indication requests.
// 0x1C6E (ui/engine/uimsg_panel.h uimsg_1c6e), the UI's settings report, sets the whole indication
// word: ready → tones on, setting 91 → level set, setting 92 → mode-4 tones on, setting 93 → word
// mode, A → restricted, B → quiet. A report shorter than its layout is dropped with an event.
void p25ind_on_1c6e(TaskMessage *message);
// 0x1CA0 (ui/engine/uimsg_head.h uimsg_1ca0): class 1 requests (or, with STOP, cancels) the tone
// of that code, class 2 the numbered indication of that kind for its two values, through the
// indication queue; the end comes back as 0x1CA2 {12 the first value, 16 8, 20 the class}. A
// request shorter than 28 bytes or of another class is dropped with an event.
void p25ind_on_1ca0(TaskMessage *message);
// 0x1CA1 (uimsg_1ca1), one setting changed: its change code 0..11 is the indication event of the
// same number (B on/off → quiet, A → restricted, ready → tones on, 92 → mode-4 tones on, 93 → the
// mode-4 level set, 91 → the level set). A short message is dropped with an event; another code
// is recorded by the indication word.
void p25ind_on_1ca1(TaskMessage *message);
// The UI's radio status (0x1CC5 byte 12): 1 dark, 0 normal. Dark holds the indications (the
// hold word's low byte: only the codes that must sound in any state sound); normal releases
// them. Another value is recorded and changes nothing.
void p25ind_set_option(u8 option);

void p25app_reset_for_tests(void);

enum : s32 {
    P25IND_EVLOG_BAD_REQUEST = 1600,  // a 0x1CA0 of another class or too short (class, length)
    P25IND_EVLOG_SHORT = 1601,        // a 0x1CA1 or 0x1C6E shorter than its layout (id, length)
    P25IND_EVLOG_BAD_OPTION = 1602,   // a 0x1CC5 status other than 0 and 1 (status)
};
