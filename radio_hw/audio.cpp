// radio_hw/audio.cpp
#include "radio_hw/audio.h"

#include "hooks/fatal.h"

// MINIMAL BODY until radio_hw/ is built: there is no table of keyed values yet.
void audio_clear_keyed_values(void) {}

// MINIMAL BODY until radio_hw/ is built: there is no table of keyed values yet; every value is
// taken and nothing is kept.
int audio_store_keyed_value(u32 kind, u32 key, const void *data, u32 length) {
    if (length == 0 || length > 72) {
        fatal(length, 72, SYS_HERE());
    }
    return 1;
}
