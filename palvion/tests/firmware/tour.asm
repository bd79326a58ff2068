; Table-read relay: for every three bytes from the PC port (program bank, TBLPTRH, TBLPTRL) it
; selects the bank through port G, reads that program word with a table read and sends its low
; and high bytes to the PC port. The same code stands in bank 1 (tour_bank1.asm), so it runs on
; whichever bank is selected. Bank 1 also holds a glyph table and a status text.
  #include <p17c756a.inc>
  errorlevel -302, -306, -220

bank     equ 0x20
address_high equ 0x21
word_low equ 0x22
word_high equ 0x23

  #include "pc_port_main.inc"
loop:
  call next_byte
  movwf bank
  call next_byte
  movwf address_high
  call next_byte
  movwf TBLPTRL
  movfp address_high, WREG
  movwf TBLPTRH
  movlb 5
  movfp bank, WREG
  andlw 0x03
  movwf PORTG            ; the program bank changes here; the same code runs on
  tablrd 0, 0, WREG
  tlrd 0, word_low
  tlrd 1, word_high
  movlb 4
  movfp word_low, TXREG2
  movfp word_high, TXREG2
  goto loop

next_byte:               ; waits for a PC-port byte; returns it in W (bank 4 selected)
  movlb 4
  btfss PIR2, 0
  goto next_byte
  movfp RCREG2, WREG
  return

#ifdef BANK1
  org 0xA000             ; status text "STAR" (low byte first), pointed to from 0xF000
  dw 0x5453, 0x5241, 0x0000
  org 0xF000
  dw 0xA000
  org 0xF447 - 0x41      ; glyph of 'A'
  dw 0x1000
  org 0xF447 - 0x42      ; 'B': a record at the very end of bank 1
  dw 0xFFFE
  org 0x1000             ; rows 4 14 17 31 17 17 17 0, code point 0041
  dw 0x3E34, 0x4F41, 0x4141, 0x3041, 0x3030, 0x3134
  org 0xFFFE
  dw 0x3231, 0x3433
#endif

  end
