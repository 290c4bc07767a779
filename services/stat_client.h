// services/stat_client.h: the status send client of the PERS task: a status value or text the
// user sends is handed to the data-service providers and then sent on the active selection's
// channel. Only what the call machines ask of it is here.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// 1 while a data-service request of the status client waits for its provider.
u8 stat_service_pending(void);
