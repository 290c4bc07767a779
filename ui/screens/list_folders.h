// ui/screens/list_folders.h: the lists of the programmed items that belong to the channel entry a
// list is opened for (the view's key). Each item is a list item (record 0x49) of a folder reached
// through the entry's channel, its network or its network's system; the folder node is the
// folder's first item.
// - Kind 3: the channel folder; kind 4: the system folder (system kinds 1 and 2).
// - Kind 6: the system, channel and network folders one after another (ui/screens/list_composite.h);
//   details answer 0x1C29, the filter passes items of type 14 only while their target is in one
//   of the entry's three per-network lists.
// - Kind 39: the dial strings of the entry's network; a select dials the item's string. The list
//   reopens where the last dial was made while the network's key is the same.
// - Kind 59: the system folder of a network of system kind 5 whose raw kind is 3.
// An invalid entry or an unprogrammed folder gives an empty list; a reference the configuration
// does not hold is recorded and read as no folder.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "ui/screens/list_composite.h"
#include "ui/screens/list_view.h"

constexpr u32 FOLDER_ENTRY_CHANNEL = 0x10701;    // channel of a channel entry
constexpr u32 FOLDER_CHANNEL_NODE = 0x1051C;     // folder node of a channel
constexpr u32 FOLDER_NET_SYSTEM = 0x11523;       // system index of a network
constexpr u32 FOLDER_SYSTEM1_NODE = 0x11D0E;     // folder node of a system of kind 1
constexpr u32 FOLDER_SYSTEM2_NODE = 0x14003;     // folder node of a system of kind 2
constexpr u32 FOLDER_NETSYS_NODE = 0x12512;      // folder node of a system (kind 59)
constexpr u32 FOLDER_NETWORK_NODE = 0x1153A;     // folder node of a network
constexpr u32 FOLDER_DIAL_KEY = 0x11574;         // the key the dial list remembers its place by
constexpr u32 FOLDER_DIAL_DIRECTORY = 0x11575;   // dial-string directory of a network
constexpr u32 FOLDER_DIRECTORY_NODE = 0x1EA01;   // node of a dial-string directory
constexpr u32 FOLDER_DIAL_STRING = 0x1EB00;      // dial string of a dial-string record
constexpr u32 DIAL_STRING_MAX = 34;
constexpr MessageId FOLDER_MSG_DETAIL = 0x1C29;

u16 channel_folder_of(u16 entry);
u16 system_folder_of(u16 entry);
u16 network_folder_of(u16 entry);
u16 network_system_folder_of(u16 entry);
u16 dial_folder_of(u16 entry);

// The network sub-list of kind 6 keeps the entry it was built for.
struct NetworkFolderList {
    ListCursor cursor;
    u32 entry;
};

ListCursor *channel_folder_list_create(u16 entry);          // kind 3
ListCursor *system_folder_list_create(u16 entry);           // kind 4
NetworkFolderList *network_folder_list_create(u16 entry);   // kind 6's network part
ListCursor *network_system_folder_list_create(u16 entry);   // kind 59
CompositeList *composite_folder_list_create(u16 entry);     // kind 6
// Kind 39: attaches the dial list to the view in slot (leading: the open request's value is
// nonzero, an entry with id 1 leads the list).
void dial_list_create(u8 slot, u16 entry, u8 node, u8 sub, u8 wrap, bool leading);
void dial_list_select(u8 slot, u8 node, u8 sub);
void dial_list_reset(void);  // forgets the remembered place (start-up)
// The radio services' dialler of a programmed dial string (entry, text, length). Set by the
// wiring at start; unset, a select dials nothing.
using DialStringSend = void (*)(u16 entry, const char *text, u32 length);
void dial_list_set_sender(DialStringSend send);

void composite_detail(void *provider, u8 slot, u32 request_value, u8 node, u8 sub);
bool composite_filter_accept(void *provider);

extern const ListProvider CHANNEL_FOLDER_OPS;         // kind 3
extern const ListProvider SYSTEM_FOLDER_OPS;          // kind 4
extern const ListProvider NETWORK_FOLDER_OPS;         // kind 6's network part
extern const ListProvider COMPOSITE_FOLDER_OPS;       // kind 6
extern const ListProvider NETWORK_SYSTEM_FOLDER_OPS;  // kind 59
extern const ListProvider DIAL_LIST_OPS;              // kind 39
extern const ListFilterOps COMPOSITE_FOLDER_FILTER;   // kind 6
