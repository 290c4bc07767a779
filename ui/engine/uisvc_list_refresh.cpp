// ui/engine/uisvc_list_refresh.cpp
#include "ui/engine/uisvc_list_refresh.h"

#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_device_dialogs.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

// The list in front, if it still is one, reads its page again.
void refresh(void *) { list_client_search(scr_focus_window_get(), 0); }

}  // namespace

void uisvc_post_list_refresh(void) {
    if (scr_dialog_of(scr_focus_window_get()) != nullptr || scr_device_status_busy() != 0) {
        return;
    }
    msg_post_call(TASK_UIMMI_ENGINE, refresh);
}
