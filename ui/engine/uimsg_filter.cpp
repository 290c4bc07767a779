// ui/engine/uimsg_filter.cpp
#include "ui/engine/uimsg_filter.h"



// MINIMAL BODY until this component is built: does nothing.
u8 UiMessageFilter(const UiMessage *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
UiFilterOutcome uimsg_filter_pass(const UiMessage *) { return UiFilterOutcome::DROP_UNKNOWN; }
