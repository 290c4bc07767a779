// ui/screens/list_screens.h: the list screens of the screen table that open a list view of their
// own kind (the channel and zone browse lists, the status and message lists, the answer list and
// a few plain lists), and what the home screen's browse reads of them.
//
// Configuration read (database 2): 0x2261A a nonzero value keeps a browse inside the list (the
// item is taken by a key, not after a pause).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u32 LIST_FIELD_BROWSE_IN_LIST = 0x2261A;

// False for list kinds 0 and 255; else field 0x2261A is nonzero. Database 2 is open whenever a
// screen asks (the start order): a closed one stops the unit.
bool scr_browse_in_list(u32 list_kind);
