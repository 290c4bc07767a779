// api/api_comms.h: the comms group: comms/v0 (observable GET: the Location of the current
// selector) and the selector "comms/v0/<id>" (observable GET: a summary, or with index= and
// blocks= one entry or a block of up to five; PUT with index=: select that entry).
//
// The group reads the channels of the current zone (comms mode 1) or the zone and workgroup
// entries (mode 46) through a list view that it opens at the radio services as the virtual
// control head 6, and mirrors the selection the radio reports. The selector's id enciphers the
// mode and the list id under a key kept in NV item 22, so it stays the same across restarts for
// the same list and changes when the list changes.
//
// Calls: PERS task (11).
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u8 API_COMMS_HEAD = 6;               // the list views' client sub-address
constexpr u32 API_COMMS_NV_KEY = 22;           // the selector id's key, 16 bytes
constexpr u32 API_COMMS_SELECT_SPACING_MS = 999;  // a PUT this soon after the last is refused
constexpr u32 API_COMMS_BLOCK_MAX = 5;

enum : u32 {
    API_COMMS_IDLE = 0,
    API_COMMS_OPENING = 1,
    API_COMMS_READY = 2,
    API_COMMS_WAITING = 3,
};

int api_comms_handler(CoapMessage *request, CoapMessage *response);
int api_comms_observe(CoapObserver *observer, CoapMessage *notification);
int api_comms_selector_handler(CoapMessage *request, CoapMessage *response);
int api_comms_selector_observe(CoapObserver *observer, CoapMessage *notification);

// Opens the list view when there is a mode and none is open.
void api_comms_open(void);

// The selector path of mode and list id under key (four words), "comms/v0/%lx%08lx".
void api_comms_selector_path(const u32 key[4], u32 mode, u32 list_id, char *out, u32 size);

// For tests: the group's state, its selector path ("" when none), the selected index and the
// item count (-1 when not known).
u32 api_comms_state(void);
const char *api_comms_path(void);
s32 api_comms_selected(void);
s32 api_comms_count(void);
void api_comms_test_reset(void);

enum : s32 {
    API_EVLOG_COMMS_ENCODE = 14230,   // a body could not be encoded (which)
    API_EVLOG_COMMS_CHANGED = 14231,  // observers could not be told (result)
};
