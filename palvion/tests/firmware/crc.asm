; CRC-16 (polynomial 0x1021, initial value 0xFFFF, no reflection) over the bytes of a table in
; program memory, high byte of each word first, with a running sum of byte x (CRC low byte) for
; the multiplier. The table is first copied through FSR0 into general RAM bank 1, then fed byte
; by byte to nested subroutines, while timer 0 (every 256 cycles) and timer 1 (every 200 cycles)
; interrupt; the handlers save and restore what they touch.
; Results: crc_hi:crc_lo and sum_hi:sum_lo in bank 0, done = 0xA5 when finished, ticks =
; interrupts taken. Assembled with REPEAT defined it starts over forever (the benchmark's load).
  #include <p17c756a.inc>
  errorlevel -302, -306

crc_lo   equ 0x20        ; bank 0
crc_hi   equ 0x21
done     equ 0x22
sum_lo   equ 0x23
sum_hi   equ 0x24
byte     equ 0x25
ticks    equ 0x1A        ; unbanked general registers, reachable from every bank
save_alu equ 0x1B
save_w   equ 0x1C
save_bsr equ 0x1D
count    equ 0x1E
bits     equ 0x1F
buffer   equ 0x40        ; bank 1
WORDS    equ .48

  org 0
  goto main

  org 0x10               ; timer 0: count, and interrupt again 256 cycles on
  movpf ALUSTA, save_alu
  movpf WREG, save_w
  movpf BSR, save_bsr
  incf ticks, F
  movlw 0x00
  movwf TMR0L
  movlw 0xFF
  movwf TMR0H
  movfp save_bsr, BSR
  movfp save_w, WREG
  movfp save_alu, ALUSTA
  retfie

  org 0x20               ; peripherals: timer 1
  movpf ALUSTA, save_alu
  movpf BSR, save_bsr
  movlb 1
  bcf PIR1, TMR1IF
  incf ticks, F
  movfp save_bsr, BSR
  movfp save_alu, ALUSTA
  retfie

main:
  clrf T0STA, 1          ; instruction cycles, prescale 1
  movlw 0xFF
  movwf TMR0H
  movlb 2
  movlw .200
  movwf PR1
  movlb 3
  movlw 0x01
  movwf TCON2            ; timer 1 on
  movlb 1
  bsf PIE1, TMR1IE
  movlb 0
  bsf INTSTA, T0IE
  bsf INTSTA, PEIE
  bcf CPUSTA, GLINTD

loop:
  ; Copy the table into bank 1 from `buffer` on, FSR0 incrementing.
  movlw HIGH table
  movwf TBLPTRH
  movlw LOW table
  movwf TBLPTRL
  movlw buffer
  movwf FSR0
  bcf ALUSTA, FS1
  movlw WORDS
  movwf count
  movlr 1
  tablrd 0, 1, WREG      ; latch the first word
copy:
  tlrd 1, INDF0          ; its high byte
  tablrd 0, 1, INDF0     ; its low byte, and latch the next word
  decfsz count, F
  goto copy

  ; CRC over the copied bytes.
  movlr 0
  setf crc_lo, 1
  setf crc_hi, 1
  movlw buffer
  movwf FSR0
  movlw WORDS * 2
  movwf count
next:
  movlr 1
  movfp INDF0, WREG
  movlr 0
  movwf byte
  mulwf crc_lo
  movfp PRODL, WREG
  addwf sum_lo, F
  movfp PRODH, WREG
  addwfc sum_hi, F
  movfp byte, WREG
  call crc_byte
  decfsz count, F
  goto next
  movlw 0xA5
  movwf done
#ifdef REPEAT
  goto loop
#endif
halt:
  goto halt

; crc ^= W << 8, then eight shifts.
crc_byte:
  xorwf crc_hi, F
  movlw 8
  movwf bits
crc_bit:
  call shift
  decfsz bits, F
  goto crc_bit
  return

; crc = crc << 1, XOR the polynomial when bit 15 fell out.
shift:
  bcf ALUSTA, C
  rlcf crc_lo, F
  rlcf crc_hi, F
  btfss ALUSTA, C
  return
  movlw 0x21
  xorwf crc_lo, F
  movlw 0x10
  xorwf crc_hi, F
  return

table:
  data 0x005A, 0xB0C5, 0x6130, 0x119B, 0x7936, 0x29A1, 0xDA0C, 0x8A77
  data 0xF212, 0xA27D, 0x52E8, 0x0353, 0x6AEE, 0x1B59, 0xCBC4, 0x7C2F
  data 0xE3CA, 0x9435, 0x44A0, 0xF50B, 0x5CA6, 0x0D11, 0xBD7C, 0x6DE7
  data 0xD582, 0x85ED, 0x3658, 0xE6C3, 0x4E5E, 0xFEC9, 0xAF34, 0x5F9F
  data 0xC73A, 0x77A5, 0x2810, 0xD87B, 0x4016, 0xF081, 0xA0EC, 0x5157
  data 0xB8F2, 0x695D, 0x19C8, 0xCA33, 0x31CE, 0xE239, 0x92A4, 0x430F

  end
