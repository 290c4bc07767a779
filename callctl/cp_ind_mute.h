// callctl/cp_ind_mute.h: whether the radio's audible indications are muted, as the indication
// services tell call control.
//
// Calls: cp_post_indication_mute from any task (posted to the CP task); the getter in the CP task.
#pragma once
#include "platform/types.h"

void cp_post_indication_mute(bool muted);
bool cp_indication_muted(void);
