// callctl/cp_chansel.cpp
#include "callctl/cp_chansel.h"

// MINIMAL BODY until P25 channel selection is built: nothing is selected or claimed.
void cp_select_p25_channel(TaskMessage *) {}
void cp_prepare_conv_request(u16, u8) {}
u32 cp_request_conv_channel(u16, u8, u8) { return 0; }
u16 cp_get_selected_p25_channel(void) { return 0xFFFF; }
void cp_post_chan_select_step(u8) {}
void cp_chan_select_step(u8) {}
void cp_post_channel_session(u32, u16, u8, CpSessionDone) {}
void cp_post_mode_session(u32, CpSessionDone) {}
u32 cp_claim_mode_session(u32) { return 0; }
u32 cp_start_mode_session(u32, CpSessionDone) { return 0; }
u32 cp_mode_session_mode(void) { return CP_MODES; }
void cp_subaudible_off(void) {}
void cp_set_chanstate_talkgroup(const u16 *) {}
void cp_set_chanstate_byte(const u8 *) {}
void cp_band_option_init(void) {}
void cp_band_option_hook(u32, u32) {}
void cp_band_option_store(u16) {}
// MINIMAL BODY until the trunked site machine is built: the select is dropped.
void cp_post_site_select(u16, u16) {}
void cp_chansel_reset_for_tests(void) {}
