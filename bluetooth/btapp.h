// bluetooth/btapp.h: the Bluetooth application's services that other parts of the radio call:
// the headset audio state and requests, and the accessory commands of a connected device.
//
// Calls: any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId BTAPP_MSG_ACCESSORY_COMMAND = 0x1CCF;  // to the PERS task, 20 bytes
constexpr MessageId BTAPP_MSG_REQUEST = 0x1D61;            // a Bluetooth application request
constexpr u8 BTAPP_REQUEST_HEADSET_AUDIO = 15;
constexpr u32 BTAPP_ACCESSORY_COMMAND_BYTES = 20;

// 1 when a listed, connected, non-LE device holds a headset audio link.
u32 btapp_headset_audio_is_up(void);
// When no headset holds an audio link, posts event 15 (0x1D61) to the PERS task and returns 1;
// else 0.
u32 btapp_request_headset_audio(void);
// Posts the accessory command 0x1CCF to the PERS task: u8 3 at 8, u8 1 at 9, platform code at
// 10, sub-address at 11, u32 code at 12 (big-endian), u8 value at 16.
void btapp_post_accessory_command(u32 value, u32 code);
