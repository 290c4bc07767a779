// ui/engine/ui_head_vann.h: what the voice announcements read of the control heads and the
// engine's start: the current head's channel and zone, its alternate selection, its announce
// byte, whether a head blocks, and whether this start resumed an earlier operation (whether a
// head is busy: ui_hs_any_lock_g and ui_hs_any_lock_blocking of ui/engine/ui_head_state.h).
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"

constexpr u16 UI_HEAD_NO_CHANNEL = 0xFFFF;

u16 ui_head_channel_number(void);  // the current head's channel, UI_HEAD_NO_CHANNEL without one
u8 ui_head_zone_number(void);      // the current head's zone index + 1, 0 without one
u8 ui_alt_selection_active(void);
u8 ui_alt_selection_settled(void);
u16 ui_head_alt_number(void);
u8 ui_any_head_blocking(void);
u8 ui_head_announce_byte(void);
u8 ui_start_resumed(void);  // 1 when the first start-up report (0x1C6A) had word 28 at 0
                            // (ui/engine/ui_params.cpp); 0 before it
u8 ui_engine_word_zero(void);
u8 ui_config_entry_byte(u32 n);
