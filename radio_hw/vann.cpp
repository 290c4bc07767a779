// radio_hw/vann.cpp
#include "radio_hw/vann.h"

// MINIMAL BODY until radio_hw/ is built: there is no DSP link to ask, so the radio has no slots.
u16 vann_get_slot_count(void) {
    return 0;
}
