// bluetooth/btapp.h: the Bluetooth application's services that the board layer calls: the
// headset audio state and requests, and the remote events
// of a serial-port device.
//
// Calls: any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId BTAPP_MSG_REMOTE_EVENT = 0x1CCF;     // to the PERS task, 20 bytes
constexpr MessageId BTAPP_MSG_REQUEST = 0x1D61;          // a Bluetooth application request
constexpr u8 BTAPP_REQUEST_HEADSET_AUDIO = 15;
constexpr u32 BTAPP_REMOTE_EVENT_BYTES = 20;
// 1 when a device of the Bluetooth device list holds a headset audio link.
u32 btapp_headset_audio_is_up(void);
// When no headset holds an audio link, posts request 15 (0x1D61) to the PERS task and returns 1;
// else 0.
u32 btapp_request_headset_audio(void);
// Posts the remote event 0x1CCF to the PERS task: u8 3 at 8, u8 1 at 9, platform code at 10,
// sub-address at 11, u32 code at 12, u8 flag at 16.
void btapp_post_remote_event(u32 flag, u32 code);

// For tests: whether a headset holds an audio link.
void btapp_set_headset_audio_for_tests(u32 up);
