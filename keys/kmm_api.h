// keys/kmm_api.h: the key-management session's entry points for other subsystems.
//
// Calls: the PERS task.
#pragma once

// The radio enters its key-load personality: the key-fill device link becomes the key-management
// transport and the session is open for the loader's messages.
void kmm_api_enter_kfd_mode(void);
