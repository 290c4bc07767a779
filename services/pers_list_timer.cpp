// services/pers_list_timer.cpp
#include "services/pers_list_timer.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "services/rsvc_main.h"

void pers_list_timer_create(MessageId id1, MessageId, u32) { rsvc_activity_timer_init(id1); }

void pers_list_timer_kick(u32 step) {
    switch (step) {
    case 1: rsvc_activity_notice_1(); break;
    case 2: rsvc_activity_flush(); break;
    default: evlog_record(PERS_LIST_TIMER_EVLOG_STEP, SYS_HERE(), step, 0); break;
    }
}
