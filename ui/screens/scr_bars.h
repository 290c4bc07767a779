// ui/screens/scr_bars.h: the status bar and the soft-key label bar, as the UI engine asks them.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"
