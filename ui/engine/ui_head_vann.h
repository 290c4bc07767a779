// ui/engine/ui_head_vann.h: what the voice announcements read of the control heads and the
// engine's start: the current head's channel and zone, whether a head blocks, and whether this
// start resumed an earlier operation (whether a head is busy: ui_hs_any_lock_g and
// ui_hs_any_lock_blocking of ui/engine/ui_head_state.h). The alternate selection is selector 1's
// (ui/engine/ui_selectors.h), the announce byte the head record's (ui/engine/ui_head.h), the
// overlay test the engine's (ui/engine/ui_engine.h) and the configuration entries the engine
// configuration's (ui/engine/ui_config.h).
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"

constexpr u16 UI_HEAD_NO_CHANNEL = 0xFFFF;

u16 ui_head_channel_number(void);  // the current head's channel, UI_HEAD_NO_CHANNEL without one
u8 ui_head_zone_number(void);      // the current head's zone index + 1, 0 without one
u8 ui_any_head_blocking(void);
u8 ui_head_announce_byte(void);
u8 ui_start_resumed(void);  // 1 when the first start-up report (0x1C6A) had word 28 at 0
                            // (ui/engine/ui_params.cpp); 0 before it
