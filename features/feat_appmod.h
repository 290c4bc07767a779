// features/feat_appmod.h: the words of the PERS application module that other subsystems read.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// The module's mode, state and phase words. At rest the module is in its normal mode (1), idle
// (state 0) and in no phase (0).
struct FeatAppModuleWords {
    u32 mode = 1;
    u32 state = 0;
    u32 phase = 0;
};
FeatAppModuleWords &feat_app_module_words(void);

// 1 while the sentence routes skip event reports: the module's mode word is 0 or its state word
// is not 0, unless its phase word is 7.
u8 feat_reports_suspended(void);
