// callctl/cp_status.h: the trunking status records on the serial data interface: the home system
// with its sites, the current site and the registration record, each built in the CP task when
// its enable flag is set and the serial command interface is open, and written as frames of ident
// '~' followed by one prompt. Texts (lower-case hexadecimal):
//   "S%08lxW%05lxS%03hx"                                 home system: time, WACN, system id
//   "sI%02hhx%02hhxF%09luP%dT%dS%04huD%dR%dA%dV%d"        one per site of the home system
//   "c%08lxI%02hhx%02hhxL%02hhxC%02hhxS%huN%03hxA%d"      current site
//   "c%08lxI0000L00C00S0N000A0"                          current site before any RFSS status
//   "r%08lxU%06lxG%04hxA%04hx"                           registration: time, unit, group, announcement
//
// Calls: the enables and posts from any task; the builders run in the CP task.
#pragma once
#include "platform/types.h"

void cp_status_enable_sites(u8 flag);
void cp_status_enable_site(u8 flag);
void cp_status_enable_reg(u8 flag);

void cp_status_post_sites(void);
void cp_status_post_site(void);
void cp_status_post_reg(void);

// One entry of the trunking layer's site table as the site record prints it.
struct CpStatusSite {
    u8 rfss_id;
    u8 site_id;
    u8 valid;       // 0: S is 9999, R and A 8, V 0
    u32 frequency;  // control channel, Hz
    s32 p;
    s32 t;
    u16 status;
    s32 r;
    s32 a;
    s32 v;
};

// The serial command interface's frame output and the trunking layer's tables, set by the
// start-up wiring (call control reaches neither folder itself). A null operation reads 0 (the
// interface is then closed, the table empty).
struct CpStatusOps {
    u32 (*sci_open)(void);
    void (*send_frame)(u8 ident, u16 length, const u8 *text);
    void (*send_prompt)(void);
    void (*home_system)(u32 *wacn, u16 *system_id);
    u32 (*site_count)(void);
    // 1 when entry index belongs to the home system (out filled).
    u32 (*site_entry)(u32 index, CpStatusSite *out);
    u32 (*site_status_valid)(void);
    u8 (*site_rfss)(void);
    u8 (*site_id)(void);
    u8 (*site_lra)(void);
    u8 (*site_class)(void);
    u16 (*dsp_metric_c)(void);
    u32 (*site_active_net)(void);
};
void cp_status_set_ops(const CpStatusOps *ops);  // borrowed for good

// The longest record: a site record with the widest value in every field.
constexpr u32 CP_STATUS_TEXT_MAX = 128;

// For tests: the flags back to off, no operations.
void cp_status_reset_for_tests(void);
