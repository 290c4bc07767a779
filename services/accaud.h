// services/accaud.h: the accessory audio of the PERS task: the accessory-route flag (set by UI
// message 0x1C08, never cleared), the 16-bit accessory route mask (bit 0 line function 37, bit 1
// the Bluetooth audio-route events) whose turns between empty and non-empty reach the CP task, the
// accessory audio output mode with its toggle, and audio client 3, which switches audio route
// element 26 (its work runs in the CP task).
//
// Calls: the PERS task (11), except the audio-client callbacks (the audio client machine) and
// the release timer (its own context), which only post calls to the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 ACCAUD_CLIENT = 3;
constexpr u32 ACCAUD_ROUTE_ELEMENT = 26;
constexpr u32 ACCAUD_RELEASE_MS = 50;
constexpr u32 ACCAUD_BIT_LINE = 0;  // line function 37
constexpr u32 ACCAUD_BIT_BT = 1;    // Bluetooth audio-route events
constexpr u32 ACCAUD_UI_EVENT_OUTPUT = 27;

void accaud_on_route_enable(const TaskMessage *message);  // 0x1C08
u8 accaud_route_enabled(void);
void accaud_route_bt_set(u32 on);
void accaud_route_bit_set(u32 on, u32 bit);
void accaud_set_output_mode(u32 on);
u32 accaud_toggle_output_mode(void);  // 0 on a type-1 output configuration, else 1

// Audio client 3: registered by the CP task at its start.
void accaud_register_audio_client(void);
void accaud_apply_route26(u32 on);  // CP task

// Empty hooks of the PERS handlers (0x1C71, and the 0x1D40 configuration refresh).
void pers_empty_hook_a(const TaskMessage *message);
void pers_empty_hook_b(void);
struct AccaudView {
    u8 route_enabled;
    u16 mask;
    u8 output_mode;
};
AccaudView accaud_view(void);
void accaud_reset_for_tests(void);
