// storage/config_get.h: typed getters over database 1: a getter takes the index of a programmed
// object (channel-list entry, channel, network, member list, list item), follows the references
// between records and returns one typed value. 0xFFFF stands for no object wherever an index is
// stored; 0xFFFD and 0xFFFE are special channel indices answered without reading.
//
// Calls: any task (reads run in the caller and hold no state but the level cache and the flag
// byte). A guarded getter with database 1 closed is fatal(0); invalid indices give the getter's
// default. What the programmed configuration holds never stops the radio: a field it lacks reads
// 0 (storage/config_read.h), a network type of a network record 200 does not hold is CFG_NONE,
// a reference to an instance its record does not hold is recorded (CFG_EVLOG_REFERENCE) and
// gives the getter's default. Chain walks (list items of record 73, member items of record 18) stop when they return
// to their first item, at an index outside the record (member chains also at item 0), and after
// as many steps as the record has instances, so a programmed loop cannot hang the caller; nested
// member lists are followed to CFG_LIST_DEPTH_MAX levels. Results are u16 unless stated.
// In the comments below, r.f is field f of record r of database 1; a getter named after a field
// (cfg_radio_option_17_3: 17.3) reads that field.
#pragma once
#include "platform/types.h"

constexpr u16 CFG_NONE = 0xFFFF;
constexpr u16 CFG_CHANNEL_SPECIAL_D = 0xFFFD;
constexpr u16 CFG_CHANNEL_SPECIAL_E = 0xFFFE;
constexpr u32 CFG_LIST_DEPTH_MAX = 4;  // member lists inside member lists

// ---- levels ----------------------------------------------------------------------------------
void cfg_load_kind_levels(void);
s16 cfg_level_for_channel_kind(u32 kind);

// ---- channel-list entries (record 7) ----------------------------------------------------------
u16 cfg_entry_key(u16 entry);
u16 cfg_entry_channel(u16 entry);
u16 cfg_entry_network(u16 entry);
u16 cfg_entry_network_type(u16 entry);
bool cfg_entry_is_type_3(u16 entry);  // the entry's channel is on a network of type 3 (P25 trunked)
u16 cfg_entry_system_index(u16 entry);
u16 cfg_entry_system_kind(u16 entry);
// flag 5.3 of the entry's channel: set keeps it out of searches with exclude
bool cfg_entry_channel_flag_3(u16 entry);
// flag 5.42 of the entry's channel, sent with the entry's name
bool cfg_entry_channel_flag_42(u16 entry);
s16 cfg_entry_level(u16 entry);
void cfg_entry_name(u16 entry, char *buffer, u32 size, u32 *length);
void cfg_entry_list_name(u16 entry, char *buffer, u32 size, u32 *length, u16 *number);
// the key of the list the entry belongs to (field 7.0), sent with the entry's name
u16 cfg_entry_list_index(u16 entry);
u16 cfg_find_entry(u16 list_key, u16 position_key, bool exclude);
bool cfg_find_entry_by_position(u16 position_key, u16 *list_key);
bool cfg_entry_in_own_list(u16 entry);

// ---- channels (record 5) and their network's settings -----------------------------------------
bool cfg_channel_index_valid(u16 index, u16 *out);  // out may be null
u16 cfg_channel_network(u16 channel);
bool cfg_channel_network_index(u16 channel, u16 *network);
u16 cfg_channel_network_type(u16 channel);
u16 cfg_channel_system_index(u16 channel);
u16 cfg_channel_system_kind(u16 channel);
// 1 when the channel's system kind is 6 or its network type is not 1 (NV item 61's option).
u8 cfg_channel_unit_option(u16 channel);
u8 cfg_channel_local_number(u16 channel);
void cfg_channel_local_name(char *buffer, u32 size, u16 channel);
// setting 21.36 of the channel's network
bool cfg_channel_network_setting_36(u16 channel, u16 *out);
u16 cfg_channel_network_setting_77(u16 channel);  // setting 21.77 of the channel's network
// 21.81: unit-folder switch and unit-list position key
u16 cfg_channel_network_setting_81(u16 channel);
u16 cfg_channel_network_setting_116(u16 channel);  // 21.116: the dial list's position key
u16 cfg_channel_profile_value(u16 channel);
bool cfg_channel_network_option_110(u16 channel);  // 21.110: the network offers messages
bool cfg_channel_kind5_option(u16 channel);        // option 110 set on a system of kind 5
bool cfg_channel_option_71(u16 channel);           // flag 21.71 of the channel's network
u8 cfg_channel_kind5_if_option_71(u16 channel);    // option 71 clear: 255; else kind 5: 1, other: 0
u8 cfg_channel_option_71_code(u16 channel);        // option 71 set: kind 5 239, kind 6 99; else 255
u16 cfg_channel_kind4_value(u16 channel);          // 146.3 of a kind-4 system, else 0
// kind-4 system: the record-27 name keyed by 21.63 and cfg_channel_kind4_value
u32 cfg_channel_kind4_text(u16 channel, u32 size, char *buffer);
// The group list's name of a talkgroup: the record-27 entry keyed by the channel's network's
// list (21.63) and value, its text 73; its length, 0 (an empty text) when the list has none.
u32 cfg_channel_group_name(u16 channel, u16 value, u32 size, char *buffer);
u32 cfg_channel_own_unit_id(u16 channel);
u32 cfg_channel_unit_id_max(u16 channel);
int cfg_parse_unit_id(u16 channel, const char *text, u32 *unit_id, bool allow_own);
void cfg_read_short_alias(u16 channel, char *buffer9);  // 9.4 zero-padded into 9 bytes
struct CfgCapability {
    u16 code;
    u16 zero;
    u32 flag_a;
    u32 flag_b;
};
CfgCapability cfg_channel_capability(u16 channel);
bool cfg_channel_is_simplex(u16 channel);
bool cfg_channel_item_value(u16 channel, u32 n, u16 *out);
bool cfg_channel_system_item(u16 channel, u32 n, u16 *out);
u8 cfg_system_kind_to_scheme(u16 channel);

// ---- networks (200, 21, 230), profiles (67, 68, 72) and systems (29, 31, 32, 64) ---------------
u16 cfg_network_type(u16 network);
u16 cfg_network_system_index(u16 network);
u16 cfg_network_system_kind(u16 network);
u16 cfg_network_system_kind_raw(u16 network);
bool cfg_network_is_special(u16 network);
u16 cfg_network_setting_81(u16 network);  // 21.81 by network (see the channel getter)
u16 cfg_network_value_by_type(u16 network, u32 type);
u8 cfg_network_option_83(u16 network);   // 21.83: location report profile key; 0 unless 21.84
u16 cfg_network_option_85(u16 network);  // 21.85: location profile; 0xFFFF when option 83 is 0
u64 cfg_network_suid(u16 network);       // WACN bits 36-55, system id 24-35, unit id 0-23
bool cfg_system_kind_flag(u16 network);
u8 cfg_network_kind2_mode(u16 network);  // 2 for system kind 2 with 64.5 equal to 1, else 1
bool cfg_network_system_item(u16 network, u32 n, u16 *out);
bool cfg_system_flag_29_19(u16 system);  // flag 29.19 of a system of kind 1
char cfg_system_digit_char(u32 field_id, u16 system, char fallback);
char cfg_network_digit_char(u16 network);
struct CfgSchemeEntry {
    u32 value;
    u8 flag_a;
    u8 flag_b;
};
void cfg_lookup_scheme_entry(u16 system, u16 code, CfgSchemeEntry *out);
bool cfg_network_profile_entry(u16 network, u16 *entry);
bool cfg_netprofile_flag_3(u16 network);  // flag 67.3 of the network's profile; 0 without one
bool cfg_netprofile_flag_6(u16 network);  // flag 67.6 of the network's profile; 0 without one
bool cfg_netprofile_limit_ok(u16 network);
u8 cfg_netprofile_mode_4(u16 network);   // 1 when 67.4 is 0; 2 otherwise and without a profile
u8 cfg_netprofile_value_5(u16 network);  // 67.5 of the network's profile; 0 without one
bool cfg_find_profile_list(u16 selector, u16 network, u16 *out);
u32 cfg_profile_list_field(u32 which);
u16 cfg_profile_list_count(u16 channel, u16 selector, u32 which);
bool cfg_member_in_any_list(u16 channel, u16 selector);
// The member is in per-network list n (0, 1 or 2) of the channel's network.
bool cfg_member_in_list(u16 channel, u16 member, u32 list);

// ---- member lists (16, 18) and list items (73, 79) ----------------------------------------------
u16 cfg_list_key(u16 list);
void cfg_list_name(u16 list, char *buffer, u32 size, u32 *length, u16 *number);
u16 cfg_list_find(u16 key33, u16 key32);             // the list whose keys 16.33 and 16.32 match
bool cfg_find_list_by_key32(u16 key32, u16 *key33);  // first key-33 group holding key 32
bool cfg_list_type(u16 list, u16 *out);
bool cfg_list_flag_49(u16 list);  // 16.49: trunked (type-3) members may be added, removed
u16 cfg_list_first_target(u16 list);
u16 cfg_list_member_count(u16 list);
u16 cfg_list_total_members(u16 list);
bool cfg_list_find_member(u16 list, u16 target, u16 *item);
u16 cfg_list_member_info(u16 item, bool *on_type_3, u16 *size);
u16 cfg_list_member_stats(u16 list, u16 *count, u16 *sum);
u16 cfg_list_usable_member_count(u16 list);
bool cfg_list_first_usable_member(u16 list, u16 *target);
bool cfg_list_all_same_network(u16 list, u16 type);
bool cfg_list_primary_target(u16 list, u16 *target);
bool cfg_list_for_entry(u16 entry, u16 *list);
bool cfg_list_first_channel_item(u16 item, u16 *channel);
bool cfg_list_first_type3_item(u16 item, u16 *channel);  // first kind-2 item on a type-3 network
u16 cfg_item_text_substitute(u16 item, u32 count, const char *const *arguments, u32 size,
                             char *destination);

// ---- texts, digit strings and radio options -----------------------------------------------------
char cfg_digit_char(u32 code);
u32 cfg_digits_to_text(const u8 *codes, u32 n, char *buffer, u32 position, u32 size);
u32 cfg_pad_dashes(u32 n, char *buffer, u32 position, u32 size);
u32 cfg_digit_field_text(u32 field_id, u16 instance, char *buffer, u32 position, u32 size);
// 49.2..49.10 codes with dash counts
void cfg_dial_string_49(u16 instance, char *buffer, u32 size);
u32 cfg_digit_ref_text(u16 instance, u32 field_id, u8 *buffer, u32 size);
// 76.0..76.3 digit strings joined by "-"
void cfg_dial_string_76(u16 instance, char *buffer, u32 size);
bool cfg_decode_code_digits(u32 *out, const u8 *codes, u32 type);
bool cfg_radio_option_17_3(void);   // 17.3, read by scan start and scan-list browsing
bool cfg_radio_option_9_7(void);    // radio settings flag 9.7
bool cfg_radio_option_34_12(void);  // 34.12: NV item 82 (the cadence enable) is kept
bool cfg_radio_option_34_21(void);  // 34.21 is 1: zone selection wraps
bool cfg_radio_option_145_3(void);  // 145.3: restore the last selection; 1 with db 1 closed
u32 cfg_radio_time_ms(void);
bool cfg_radio_time_set(void);
u8 cfg_nv_item_82_get(void);      // the stored cadence enable; 0 unless 34.12 is set
u8 cfg_nv_item_82_set(u8 value);  // stores the cadence enable when 34.12 is set
bool cfg_levels_default(void);
void cfg_set_suppress_flag_b(u8 value);
u8 cfg_get_suppress_flag_b(void);

// ---- fixed answers ------------------------------------------------------------------------------
u32 cfg_map_index_identity(u32 index);
u32 cfg_map_index_passthrough(u32 index);
u32 cfg_noop_hook_a(u32 value);
u32 cfg_noop_hook_b(u32 value);
u32 cfg_noop_hook_c(u32 value);
u32 cfg_stub_zero(void);
bool cfg_stub_false_a(void);
bool cfg_stub_false_b(void);
bool cfg_stub_false_c(void);
bool cfg_stub_true(void);
u32 cfg_stub_clear_outputs(u32 *out_a, u32 *out_b);
u32 cfg_stub_clear_flag(u32 value, u8 *flag);
bool cfg_stub_channel_false(u16 channel);

// Event lines of the getters (aux1, aux2); each getter goes on with the result stated above.
enum : s32 {
    CFG_EVLOG_LEVELS_NOT_LOADED = 106,    // a level is still unset after the load (kind, 0)
    CFG_EVLOG_CHANNEL_KIND = 123,         // a channel kind above 2: the kind-0 level (kind, 0)
    CFG_EVLOG_ENTRY_LEVEL_NONE = 158,     // cfg_entry_level of entry 0xFFFF (entry, 0)
    CFG_EVLOG_VALUE_TYPE = 576,           // an unknown network value type: field 44 (type, network)
    CFG_EVLOG_LIST_NO_FIRST_ITEM = 1299,  // cfg_list_find_member: no first item (list, target)
    CFG_EVLOG_ENTRY_WITHOUT_LIST = 1463,  // cfg_list_for_entry: no list holds it (entry, head)
    CFG_EVLOG_OPTION_71_SPECIAL = 1716,   // cfg_channel_option_71 of 0xFFFD (channel, 0)
    CFG_EVLOG_LIST_NO_FIRST_MEMBER = 2045,  // cfg_list_first_usable_member: no first item (list)
    CFG_EVLOG_OWN_UNIT_ID_SPECIAL = 2182,   // cfg_channel_own_unit_id of 0xFFFD (channel, 0)
    CFG_EVLOG_SCHEME_SPECIAL = 2416,        // cfg_system_kind_to_scheme of 0xFFFD (channel, 0)
    CFG_EVLOG_REFERENCE = 5410,  // a programmed reference its record does not hold (id, index)
};

// 1 when the network's system kind is 6 or its type is not 1.
u32 cfg_network_kind6_or_not_type1(u16 network);
// The unit text of a selection (the radio's own address on it, as text) into buffer (size
// bytes, terminated). This configuration holds none: the text is empty.
void cfg_selection_unit_text(u16 selection, char *buffer, u32 size);
