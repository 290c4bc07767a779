// lines/ioline_variant.cpp
#include "lines/ioline_variant.h"

#include "lines/ioline_out.h"

// The change travels as the output request 0x1C9C that the PERS task's line module carries out.
void ioline_post_line_change(u32 id, u32 level) { ioline_post_output_request(id, level); }
