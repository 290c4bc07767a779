// features/feat_userfn.h: the user-function feature's assignments: which function a numbered
// position (a key or a mode) is programmed to run.
//
// Calls: any task; database 1 must be open (fatal otherwise).
#pragma once
#include "platform/types.h"
#include "storage/db_image.h"

constexpr u32 FEAT_FIELD_FUNCTION_SELECT = db_field_id(1, 0x19, 0x0B);  // instance n -> entry
constexpr u32 FEAT_FIELD_FUNCTION = db_field_id(1, 0x3B, 0x01);         // u16 function of entry

// The u16 field 0x13B01 of the entry that field 0x1190B of instance n selects.
u16 feat_assigned_function(u32 n);
