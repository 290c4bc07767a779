// callctl/cp_home.h: the home-site machine of the CP task. On a trunked network the user picks a
// home site from the network's programmed list of frequency entries (record 232: list key,
// values A and B in Hz, kind, name record). The machine finds the entry to use, has the trunking
// layer stop its control-channel hunt and tune to the entry's frequencies, and while the radio
// stays there (state 5) tells the trunking layer which control channel to use. It keeps the
// selected entry and the 8 most recently used entries in NV item 31 and reports its state to the
// PERS task.
//
// NV item 31 (18 bytes, big-endian): the selected entry (0xFFFF none), then the 8 most recently
// used entries (0xFFFF empty). Written only on a change, at most once a minute, and at
// power-down through the deferred writers' flush.
//
// The choice of an entry is bounded: one pass over the choices (the entry whose value A is the
// chosen one, the recently used ones, the first home-site entry of the list); when none passes
// the membership test the machine stops choosing with status 0 and an event.
//
// What the machine needs of the trunking layer comes through CpHomeOps (the wiring sets it).
//
// Calls: the CP task; cp_home_post_* from any task.
#pragma once
#include "platform/types.h"
#include "callctl/p25_air.h"
#include "runtime/message.h"

enum : u32 {
    CP_HOME_OFF = 0,
    CP_HOME_INACTIVE = 1,
    CP_HOME_CHOOSING = 2,
    CP_HOME_STOPPING_HUNT = 3,
    CP_HOME_TUNING = 4,
    CP_HOME_ON_SITE = 5,
    CP_HOME_GIVEN_UP = 6,
    CP_HOME_TUNING_EDGE = 7,
};
enum : u32 { CP_HOME_SUB_STOP = 0, CP_HOME_SUB_RESTART = 1, CP_HOME_SUB_NONE = 2 };

constexpr u16 CP_HOME_NONE = 0xFFFF;
constexpr u32 CP_HOME_RECENT = 8;
constexpr u32 CP_HOME_NV_ITEM = 31;
constexpr u32 CP_HOME_NV_BYTES = 18;
constexpr u32 CP_HOME_SITES_MAX = 4000;

// The NV item's contents.
struct CpHomeNv {
    u16 selected;
    u16 recent[CP_HOME_RECENT];
};
void cp_home_nv_pack(const CpHomeNv &nv, u8 out[CP_HOME_NV_BYTES]);
CpHomeNv cp_home_nv_unpack(const u8 in[CP_HOME_NV_BYTES]);

// One entry of the site list.
struct CpHomeSite {
    u32 value_a;  // Hz
    u32 value_b;  // Hz
    u16 instance; // the record 232 instance
    u8 kind;      // 2: a home-site entry
    u8 source;    // the list flag of the system it came from
};
struct CpHomeSiteList {
    u32 count;
    const CpHomeSite *entries;
};
// The current network's list (rebuilt when the loaded network changed): the network's own list,
// then the lists the trunking layer's system table names, without the entries already present.
CpHomeSiteList cp_get_site_list(void);
// 1 when the entry belongs to the network's own list and is a home-site entry.
u32 cp_home_entry_usable(u16 entry, u16 network);

// A site record handed to the trunking layer: the channel it takes as control channel.
struct CpHomeSiteRecord {
    u32 rx_hz;
    u32 tx_hz;
    u32 wacn;
    u16 system_id;
    u16 rfss_id;
    u16 site_id;
    u16 channel;   // the channel identifier of a maker-specific site message; 0 none
    u8 kind;       // 10: a home-site record
    u8 flags;      // CP_HOME_SITE_FLAG_*
};
enum : u8 {
    CP_HOME_SITE_OPTION_A = 0x01,  // the two option bits kept sticky by the channel check
    CP_HOME_SITE_OPTION_B = 0x02,
    CP_HOME_SITE_FLAGS_MESSAGE = 0x1C,  // a record built from the site's own message: three flags
};
constexpr u8 CP_HOME_SITE_KIND = 10;

// The identity of the site the radio stands on, as the trunking layer reports it.
struct CpHomeIdentity {
    u16 system_id;
    u16 rfss_id;
    u16 site_id;
    u16 values[2];
    u8 options;  // bit 0: the site asks for the periodic refresh
};

// What the machine asks of the trunking layer, the signalling registry and the P25 application
// services. Unset operations do nothing (a test's machine completes them by hand through
// cp_home_after_hunt_stop and cp_home_on_tuned).
struct CpHomeOps {
    // Stops the control-channel hunt; cp_home_after_hunt_stop follows (in the CP task).
    void (*stop_hunt)(void);
    // Tunes receive and transmit; cp_home_on_tuned follows with the result (0: the tuning
    // needs another try). Answers 0 when the tuning was refused.
    u32 (*tune)(u32 rx_hz, u32 tx_hz);
    // The trunking layer takes its own site choice again (the hunt restarts unlocked).
    void (*resume_site_choice)(void);
    // The radio stands on the entry: the trunking layer takes the record's channel as its
    // control channel.
    void (*use_site)(const CpHomeSiteRecord &record);
    // 1 when the trunking layer knows a site at rx_hz; its identity and values go to *known.
    u32 (*known_site)(u32 rx_hz, CpHomeSiteRecord *known);
    // The hunt's site marks are reset; the site table cursor advances.
    void (*site_marks_reset)(void);
    void (*site_cursor_advance)(void);
    // The site table's entries of kind 8 are refreshed.
    void (*refresh_sites)(void);
    // The identity of the current site (0: none known).
    u32 (*site_identity)(CpHomeIdentity *identity);
    // The trunking link's channel type (0, 1, 2) of the site tuned last: 2 on a channel the
    // channel check marked as the home site's.
    u32 (*channel_type)(void);
    // A channel identifier's frequency in Hz, receive (uplink 0) or transmit (1); 0 unknown.
    u32 (*channel_hz)(u16 channel, u32 uplink);
    // The signalling registry: a user handle (0: none), a handler for the key on behalf of the
    // user (1 registered; watcher 1: the link-control watcher), the user's enable.
    u16 (*sig_alloc_user)(void);
    u32 (*sig_register)(u32 key, u16 user, u32 watcher);
    void (*sig_enable)(u16 user, u32 on);
    // The maker-specific services take the kept time of the last answer (ms).
    void (*maker_time)(u64 kept_ms);
    // The P25 application services: the machine's state (on site, the home-site mark) and a
    // change of the site the radio stands on.
    void (*app_report)(u32 on_site, u32 mark);
    void (*app_site_changed)(void);
    // The next entry of the trunking layer's system table that names a home-site list: its
    // list key and flag (1 found, 0 at the end; the cursor starts at 0).
    u32 (*system_list)(u32 *cursor, u16 *key, u8 *flag);
    // The home-site list of the UI opens on the entry in use.
    void (*ui_selection)(u16 entry);
};
void cp_home_set_ops(const CpHomeOps &ops);

void cp_home_start(void);
// CP messages 0x1876 (start) and 0x1877 (stop).
constexpr MessageId CP_MSG_HOME_START = 0x1876;
constexpr MessageId CP_MSG_HOME_STOP = 0x1877;
void cp_home_on_start_msg(void);
void cp_home_on_stop_msg(void);
void cp_home_post_select(u16 entry);  // any task
void cp_home_select(u16 entry);       // the CP task
void cp_home_after_hunt_stop(void);
void cp_home_on_tuned(u32 result);

u32 cp_home_is_active(void);  // 1 when the machine runs (state above 1)
u32 cp_home_on_site(void);    // 1 in state 5 with the home-site mark set
u32 cp_home_recent_lc(void);  // while active: link control was seen within 730 ms

// The signalling keys the machine follows: the answers, then the link-control watcher's.
constexpr u32 CP_HOME_ANSWER_KEYS[] = {
    (u32{MAKER_MFID} << 8) | 0x0B, 0x34, 0x3B, 0x3A, 0x00, (u32{MAKER_MFID} << 8) | 0x00, 0x02,
    (u32{MAKER_MFID} << 8) | 0x02, (u32{MAKER_MFID} << 8) | 0x27};
constexpr u32 CP_HOME_WATCH_KEYS[] = {0x49, 0x43};

// What the machine reads of a signalling message (the wiring copies it from the registry's).
struct CpHomeAnswer {
    u32 key;
    u8 site_flag;     // maker 0x0B: the message names a site
    u16 site_value;   // maker 0x0B: the site
    u32 wacn;         // maker 0x0B: the site's system
    u16 system_id;
    u16 channel;
};
void cp_home_on_answer(const CpHomeAnswer &answer);  // the CP task
void cp_home_post_answer(const CpHomeAnswer &answer);
void cp_home_on_lc(void);  // a link-control key of the watcher

// A channel record of the trunking layer as the channel check reads and marks it: a control
// channel's record as a site's status broadcast gives it, before the trunking layer learns the
// site. The check answers 1 to let the trunking layer take the record, 0 to leave it: while the
// machine is active only the home site's channel is taken, marked with bit 0x100 in its two
// words (the trunking layer's channel type 2 on it).
struct CpHomeChannel {
    u16 rx_channel;
    u16 tx_channel;
    u16 words[2];  // bit 0x100 marks a home-site channel
    u8 options;    // the two option bits (CP_HOME_SITE_OPTION_*)
};
u32 cp_home_check_channel(CpHomeChannel *record);
// The trunking layer calls it when the site identity it hears changed.
void cp_home_check_site(void);

// The DSP home option last sent with command 164 (0xFF none yet).
u8 cp_home_dsp_option(void);
constexpr MessageId PERS_MSG_HOME_MAKER = 0x0C54;  // 8 bytes: the message head only
// The chosen values A and B while active, else 0.
void cp_home_get_values(u32 *value_a, u32 *value_b);
u32 cp_home_state(void);
CpHomeNv cp_home_nv(void);
// The power-down flush of NV item 31 (registered with the deferred writers).
void cp_home_flush(void);

// The status message to the PERS task: 44 bytes, the task message head, u8 with_name, up to 31
// characters of the entry's name and its terminator, the name's length as the last byte.
constexpr MessageId PERS_MSG_HOME_STATUS = 0x0C53;
struct CpHomeStatusMsg {
    TaskMessage head;
    u8 with_name;
    char name[32];
    u8 reserved[2];
    u8 name_length;
};
static_assert(sizeof(CpHomeStatusMsg) == 44);
// The status message of the selected entry (the CP task).
void cp_home_status_build(u8 with_name, CpHomeStatusMsg *out);

// Event lines (aux1, aux2).
enum : s32 {
    CP_HOME_EVLOG_NO_USABLE = 5127,  // a pass over the choices found no usable entry (selected, network)
    CP_HOME_EVLOG_LIST_FULL = 5128,  // the programmed lists hold more entries than kept (count, 0)
    CP_HOME_EVLOG_REGISTER = 5129,   // the signalling registry refused a handler (key, user)
};

// For tests.
void cp_home_reset_for_tests(void);
