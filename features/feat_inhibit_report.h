// features/feat_inhibit_report.h: the radio features' inhibit report to call control (an
// 8-octet record {u32 kind, u16 code, ...}: kind 0 the radio was inhibited, 1 uninhibited).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct FeatInhibitReport {
    u32 kind;
    u16 code;
    u16 spare;
};
static_assert(sizeof(FeatInhibitReport) == 8);

void feat_post_inhibit_report(const FeatInhibitReport *record);
