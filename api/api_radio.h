// api/api_radio.h: the radio and network status groups: radio/v0 (signal strength, RF words, a
// level and a status text as pb_RadioStatus) and network/v0 (the current network slot's state as
// pb_RadioNetworkStatus). Both are observable and notify only when a reported value changed;
// after the first RF status change the radio status is sampled once a second. The network slot
// table here is also what the bearer list reports.
//
// Calls: PERS task (11). api_radio_on_rf_status runs in the RF layer's context and only posts.
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "api/proto/api_bodies.pb.h"
#include "platform/types.h"

constexpr u32 API_NETWORK_SLOTS = 4;
constexpr u32 API_RADIO_REFRESH_MS = 1000;
constexpr u32 API_NETWORK_MIN_INTERVAL_MS = 1000;
constexpr u32 API_NETWORK_NAME_MAX = 50;

// One network slot (slot number = index).
struct NetworkSlot {
    u8 local_selection;
    u8 link_flag;
    u8 blocked;
    u8 reserved;
    u32 slot_state;                        // 3, 4, 5, 9 or 10
    u32 type_value;
    char name[API_NETWORK_NAME_MAX + 1];
    char detail[API_NETWORK_NAME_MAX + 1];
    u8 pad[2];
};
static_assert(sizeof(NetworkSlot) == 116);

int api_radio_handler(CoapMessage *request, CoapMessage *response);
int api_radio_observe(CoapObserver *observer, CoapMessage *notification);
int api_network_handler(CoapMessage *request, CoapMessage *response);
int api_network_observe(CoapObserver *observer, CoapMessage *notification);

// The paths, for the bearer's URIs: a copy that does not fit is fatal.
void api_radio_path(char *buffer, u32 size);
void api_network_path(char *buffer, u32 size);

// RF layer context.
void api_radio_on_rf_status(u16 first, u32 second, u32 kind, u32 state);

// The deferred handlers (message bytes as copied by the event handlers).
void api_radio_store_rf_status(u32 event_word, u32 channel_word);
void api_radio_tick(void);
void api_radio_on_status_message(const u8 *message);      // 0x1C83, 48 bytes
void api_network_on_slot_update(const u8 *message);       // 0x1C82, 236 bytes
void api_network_on_channel_status(const u8 *message);    // 0x1C84, 32 bytes
void api_network_on_state(const u8 *message);             // 0x1C86, 24 bytes
void api_network_on_selection_event(const u8 *message);   // 0x1D5F, 84 bytes
void api_network_refresh(u32 slot);

// The signal percent of an RSSI in dBm.
u32 api_radio_signal_percent(s16 rssi);

// Fills status for slot 0..3 (name and detail point into the slot table; detail only with
// with_detail). A slot above 3 is fatal.
void api_network_fill_status(pb_RadioNetworkStatus *status, u32 slot, bool with_detail);
// The slot table, read-only (the bearer list and tests).
const NetworkSlot *api_network_slot(u32 slot);

void api_radio_test_reset(void);

enum : s32 {
    API_EVLOG_RADIO_ENCODE = 14170,    // a body could not be encoded (which: 0 radio, 1 network)
    API_EVLOG_RADIO_NOTIFY = 14171,    // the observers could not be told (result, which)
    API_EVLOG_RADIO_SLOT = 14172,      // a network message for a slot above 3 (id, slot)
};
