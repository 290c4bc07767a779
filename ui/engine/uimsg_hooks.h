// ui/engine/uimsg_hooks.h: the user interface's client hooks that the radio services ask.
#pragma once
#include "platform/types.h"

// Calls client hook `which` (1..3) with argument; hook 1 answers whether the UI's call lock is
// held. 0 when no hook is registered.
u32 uimsg_invoke_client_hook(u32 argument, u32 which);
