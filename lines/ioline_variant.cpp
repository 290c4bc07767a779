// lines/ioline_variant.cpp
#include "lines/ioline_variant.h"

// MINIMAL BODY until the input variants are built: variant 0.
u32 ioline_input_variant(void) { return 0; }
// MINIMAL BODY until the output line functions take posted changes: the change is dropped.
void ioline_post_line_change(u32, u32) {}
