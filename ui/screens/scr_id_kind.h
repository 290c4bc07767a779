// ui/screens/scr_id_kind.h: whether the screens show an identity of a kind through the engine's
// identity texts.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

// 1 for every kind: the screens draw the identity texts as the engine composes them and keep no
// kind of their own, so the engine's plain-kind rule decides the second line.
u8 scr_id_kind_known(u8 kind);
