// bluetooth/acc_match.h: the accessory command matcher: the text a connected accessory sends over
// its accessory link (a headset's commands) is taken from the link's byte pipe, cut into lines
// (carriage return or line feed) and matched against the commands the radio knows:
//   "AT+CKPD=200"   the headset's button: asks for the headset audio when no audio link is up
//   "AT+VGS=<n>"    the headset's speaker gain: accessory command 1 with value n (0..255)
//   "AT+VGM=<n>"    the headset's microphone gain: accessory command 2 with value n (0..255)
// A line that matches nothing, a value out of range and a line longer than ACC_LINE_MAX are
// recorded (outside input) and dropped. Matching runs for at most ACC_MATCH_PEERS peers, from
// acc_match_start to acc_match_end; bytes of a peer that is not matched are consumed unread.
//
// Calls: the PERS task.
#pragma once
#include "BaseLibrary/bytepipe.h"
#include "platform/types.h"

constexpr u32 ACC_MATCH_PEERS = 2;
constexpr u32 ACC_LINE_MAX = 64;

enum : u32 { ACC_COMMAND_SPEAKER_GAIN = 1, ACC_COMMAND_MIC_GAIN = 2 };

void acc_match_start(u64 address);
void acc_match_end(u64 address);
// 1 while a matched command's action runs.
u32 acc_match_busy(void);
// Takes every byte waiting in the pipe (its consumer side) and matches the lines of the peer.
void acc_feed(u64 address, BytePipe *pipe);
// 1 while the peer is matched (tests and diagnosis).
u32 acc_match_active(u64 address);
void acc_match_reset_for_tests(void);

enum : s32 {
    ACC_EVLOG_UNKNOWN = 5439,  // a line that matches no command, or a bad value (length, value)
    ACC_EVLOG_TOO_LONG = 5440,  // a line longer than ACC_LINE_MAX was dropped (0, 0)
};
