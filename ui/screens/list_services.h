// ui/screens/list_services.h: the list views and list models that the radio services drive: the
// UI's list requests and list notifications, the selected group, and the stored identity names.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/screens/list_browse.h"  // the browse context and the selected group

// The list views' requests and notices are in ui/screens/list_view_service.h; the pair
// requests and answers in ui/screens/list_pairs.h.
