; Bank 1 of the tour firmware: its code again, with the bank's glyph table and text.
#define BANK1
#include "tour.asm"
