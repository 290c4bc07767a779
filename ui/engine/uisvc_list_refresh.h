// ui/engine/uisvc_list_refresh.h: the deferred list refresh the device lists ask for when they
// come to the front: the engine task later reads the page of the list screen then in front
// again, unless a dialog is in front or the device status dialog is being shown.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once

void uisvc_post_list_refresh(void);
