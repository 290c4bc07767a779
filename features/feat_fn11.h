// features/feat_fn11.h: the exclusive session mode of user function 11. The PERS task keeps the
// on/off flag, reports it to the UI (event 11, value 0 while on) and asks the CP task to enter or
// leave the mode; the CP task reports with 0x0C0F when it left the mode on its own.
//
// The CP task is reached through FeatFn11Ops, wired at start by system/ (a missing entry does
// nothing).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId FEAT_FN11_MSG_CP_ENDED = 0x0C0F;  // byte 8: notify flag
constexpr MessageId FEAT_FN11_MSG_RESTORED = 0x2C31;  // one byte, 0
constexpr u32 FEAT_FN11_UI_EVENT = 11;

struct FeatFn11Ops {
    void (*enter)(void);  // posts the entering of the mode to the CP task
    void (*leave)(void);  // posts the leaving of it
};
void feat_fn11_set_ops(const FeatFn11Ops *ops);  // kept

u8 feat_fn11_active(void);  // 0 off, 1 on
void feat_fn11_set(u8 on);
u32 feat_fn11_toggle(void);  // always 0
// At PERS start-up: on set enters the mode and sends 0x2C31; no UI event.
void feat_fn11_restore(u8 on);
// 0x0C0F: the CP task left the mode; notify is byte 8 != 0.
void feat_fn11_on_cp_ended(u8 notify);
