// otap/install/otap_verify.h: whether a received manifest fits this radio (its hardware-id and
// version checks against the platform table's identity texts), and whether the SUFI of an
// activation request may be activated now (the full check: also every listed unit's file present
// and meant for this board's platform type).
//
// Log lines go to the OTAP log at level 0. Nothing is changed on storage.
//
// Calls: the caller's task (FS_CLIENT for the entity); the file reads are synchronous.
#pragma once
#include "platform/types.h"

struct OtapActivationRecord;

// Verification results.
enum : u32 {
    OTAP_VERIFY_OK = 0,
    OTAP_VERIFY_CONTENT = 1,  // no usable manifest, or a unit's file missing
    OTAP_VERIFY_SYSTEM = 2,   // a check failed
};

// Event lines.
enum : s32 {
    // A version check passed because no identity text of its platform begins with its name (the
    // texts may not be filled yet) (platform code, 0).
    OTAP_VERIFY_EVLOG_NO_TEXT = 17121,
};

// Activation check reasons.
enum : u32 {
    OTAP_ACT_MAY_ACTIVATE = 0,
    OTAP_ACT_CONTENT = 1,
    OTAP_ACT_SYSTEM = 2,
    OTAP_ACT_ALREADY_ACTIVATED = 3,
    OTAP_ACT_NOT_CURRENT = 4,
    OTAP_ACT_NOT_READY = 5,
    OTAP_ACT_PREPATCH_FAILED = 6,
};

// The manifest held in the SUFI's transfer file ("ru/t/%08X.dat"); full: the listed units too.
u32 otap_verify_manifest(u32 sufi, bool full);
bool otap_manifest_usable(u32 sufi);
u32 otap_check_activation(const OtapActivationRecord *record, u32 manifest_sufi, u32 sufi);
