// services/p25app_reg.h: the last unit registration and group affiliation that call control
// reported on a trunked P25 network, as the PERS task keeps them: which unit id the radio uses,
// on which system it is registered, with which talkgroup it is affiliated.
//
// Call control posts (p25app_post_*), each a deferred call to the PERS task with a copy of its
// record. The getters read one consistent copy (a sequence-counted snapshot the PERS task
// publishes), so the request builders may call them from any task.
//
// Calls: posts from any task; handlers in the PERS task; getters from any task.
#pragma once
#include "callctl/chan_ctx.h"      // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

struct RegistrationRecord {
    u16 status;             // the registration status word (0: none)
    u16 registration_word;
    u16 system_id;
    u32 wacn;
    u32 assigned_unit_id;   // the working unit id the network assigned
    P25Address unit_address;
    u16 network_index;
    u32 system_class;       // 0: the channel's own system
};
static_assert(sizeof(RegistrationRecord) == 36);

struct GroupAffiliationRecord {
    u16 talkgroup;          // 0: none
    u16 secondary_group;
    P25GroupAddress group_address;
};
static_assert(sizeof(GroupAffiliationRecord) == 12);

// Posts (any task).
void p25app_post_registration(const RegistrationRecord &record);
void p25app_post_deregistration(u8 clear);
void p25app_post_affiliation(const GroupAffiliationRecord &record);
void p25app_post_affiliation_clear(void);
void p25app_post_affiliation_failed(void);
void p25app_post_link_lost(void);

// Getters (any task).
bool p25app_registration_valid(void);
// The registration-assigned identity is in use: a valid registration on a trunked network.
bool p25app_use_assigned_id(void);
u32 p25app_get_working_unit_id(void);
u16 p25app_get_working_talkgroup(void);
u16 p25app_get_affiliated_talkgroup(void);
P25Address p25app_get_registered_address(void);
P25GroupAddress p25app_get_affiliated_group_address(void);
u16 p25app_get_reg_system_id(void);
u32 p25app_get_reg_wacn(void);
bool p25app_reg_fresh(void);
bool p25app_reg_held(void);

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_EVLOG_AFF_FAILED = 329,  // an affiliation failed while one was held (talkgroup, 0)
};

// For tests (PERS task): no registration, no affiliation.
void p25app_reg_reset_for_tests(void);
