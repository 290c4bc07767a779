// features/feat_inhibit.h: the radio-inhibit state, as other components read it.
//
// Calls: any task.
#pragma once

bool feat_inhibit_active(void);     // the radio is inhibited
bool feat_inhibit_permanent(void);  // the inhibit is permanent

// ---------------------------------------------------------------------------------------------
// For tests: the inhibit state the queries answer.
void feat_inhibit_set_for_tests(bool active, bool permanent);
