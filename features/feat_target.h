// features/feat_target.h: the radio features' report of a call target that cannot be used: 3 no
// talkgroup is selected, 4 the preset target is the radio itself.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

enum : u32 { FEAT_TARGET_NO_GROUP = 3, FEAT_TARGET_IS_SELF = 4 };
enum : s32 { FEAT_EVLOG_TARGET_ERROR = 7330 };  // a target error reported (code)

void feat_report_target_error(u32 code);
