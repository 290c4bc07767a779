// ui/engine/uimsg_hooks.cpp: the user interface's client hooks.
#include "ui/engine/uimsg_hooks.h"

// MINIMAL BODY until the UI's client hooks are built: no hook is registered.
u32 uimsg_invoke_client_hook(u32, u32) { return 0; }
