// ui/screens/scr_id_kind.h: whether the screens know how to show an identity of a kind.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

u8 scr_id_kind_known(u8 kind);
