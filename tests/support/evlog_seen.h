// tests/support/evlog_seen.h: whether the event log took a record of an event line among the
// records this process keeps for tests (the most recent EVLOG_TEST_KEEP since the last clear).
#pragma once
#include "storage/evlog.h"

inline bool evlog_test_seen(s32 line) {
    for (u32 back = 0; back < EVLOG_TEST_KEEP; ++back) {
        const EvlogTestRecord *r = evlog_test_last(back);
        if (r == nullptr) {
            return false;
        }
        if (r->line == line) {
            return true;
        }
    }
    return false;
}
