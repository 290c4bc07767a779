// callctl/cp_chansel.h: P25 channel selection and the P25 clients of the physical-channel
// session. In the CP task's P25 state a channel selection (CP 0x1800) goes to the P25 layer: a
// trunked channel to the trunked site machine, a conventional one to the call-processing
// services (callctl/cp_svc.h, kind 0), which select it through the channel manager.
//
// Two session clients take the channel exclusively:
//   - the P25 mode client switches the P25 layer between its operating modes: 0 analogue,
//     1 conventional P25 (protocol mode 1), 2 trunked-style digital; it hands the established
//     channel over to the mode (session claim kind 2);
//   - the P25 channel client runs a P25 channel on explicit frequencies (test and serial
//     commands).
// The band option of hardware variants 12 and 15 (DSP command 119, NV item 25) lives here too.
//
// Calls: the cp_post_* operations from any task; everything else in the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId CP_MSG_CHAN_KIND_MODE1 = 0x186A;  // u32 channel kind at 8, then mode 1
constexpr MessageId CP_MSG_MODE_SESSION = 0x186B;     // u32 mode at 8 (0..2)
constexpr u32 NV_ITEM_BAND_OPTION = 25;
constexpr u32 CP_MODES = 3;

using CpSessionDone = void (*)(void);

// 0x1800 in the P25 state. A conventional channel selected while the trunked site machine holds
// (or hunts, or registers on) a site waits until the machine has given the site up, as the PERS
// task's change procedure would have it do; a later selection replaces the waiting one.
void cp_select_p25_channel(TaskMessage *message);
void cp_prepare_conv_request(u16 channel, u8 flag);
u32 cp_request_conv_channel(u16 channel, u8 flag, u8 analogue);
u16 cp_get_selected_p25_channel(void);

// The trunked selection's steps from the site machine: 1 a control channel is held (the selection
// that started the search is settled); 0 the network was held already: the loaded configuration
// takes the channel and its group, a stopped hunt starts again, and the selection is settled.
void cp_post_chan_select_step(u8 step);
void cp_chan_select_step(u8 step);

// The session clients.
void cp_post_channel_session(u32 unit_id, u16 talkgroup, u8 single_frequency, CpSessionDone done);
void cp_post_mode_session(u32 mode, CpSessionDone done);
// The P25 mode change (0..2) in the CP task: a completion still pending from an earlier request
// is dropped; 0 when the session took the request.
u32 cp_request_p25_mode(u32 mode);
u32 cp_start_mode_session(u32 mode, CpSessionDone done);  // the posted call's body
// The channel manager's switch into conventional receive: mode 1 on the loaded channel, whose
// network type stays as configured (a mixed channel stays mixed).
u32 cp_start_mode_session_keep_type(u32 mode, CpSessionDone done);
u32 cp_mode_session_mode(void);                           // the mode last applied (CP_MODES: none)

void cp_subaudible_off(void);
void cp_set_chanstate_talkgroup(const u16 *talkgroup);
void cp_set_chanstate_byte(const u8 *value);

// The band option.
void cp_band_option_init(void);
void cp_band_option_hook(u32 frequency, u32 flag);
void cp_band_option_store(u16 value);

enum : s32 {
    CP_EVLOG_MODE_RANGE = 5250,   // a mode client with a mode above 2 (mode, 0)
    CP_EVLOG_MODE_CLAIM = 5251,   // the session refused the mode client (mode, answer)
    CP_EVLOG_SELECT = 5252,       // a selection of a channel on an unknown network type (channel, type)
};

void cp_chansel_reset_for_tests(void);
