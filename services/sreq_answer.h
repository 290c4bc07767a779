// services/sreq_answer.h: the requester answers and the start report of the radio-state services
// that the visit requests use besides sreq_answer_active and sreq_answer_failed
// (services/svc_glue.h), and the entry selection of the channel context.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

void sreq_answer_stopped(u32 slot, u32 word1, u32 word2);
void sreq_answer_waiting_flagged(u32 word1, u32 word2, u32 slot);
void sreq_report_request_started(u32 slot, u32 word1, u32 word2, u16 target);
// Makes entry the current selection (apply nonzero): the entry's channel is refreshed.
void chan_select_entry(u16 entry, u16 selection, u8 apply);
