// lines/ioline_variant.cpp
#include "lines/ioline_variant.h"

#include "lines/ioline_out.h"

// MINIMAL BODY until the input variants are built: variant 2, the one whose start report carries
// no emergency (variants 0 and 1 map to an emergency and a silent emergency at start).
u32 ioline_input_variant(void) { return 2; }
// The change travels as the output request 0x1C9C that the PERS task's line module carries out.
void ioline_post_line_change(u32 id, u32 level) { ioline_post_output_request(id, level); }
