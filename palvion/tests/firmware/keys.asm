; Display and key echo: writes "HELLO" on display line 1 through the port G shift register,
; then scans the keypad for ever. Each key's scan code (column pattern | row pattern) goes to
; the PC port (TXREG2) and as a data byte to the display; each change of the arrow bits goes to
; the PC port as 0xA0 | bits; bytes from the PC port are echoed back. Timer 0 counts its overflows (every 65536 cycles) in the slew-rate variable `ticks`.
  #include <p17c756a.inc>
  errorlevel -302, -306

tmp      equ 0x20        ; general bank 0
count    equ 0x21
scan_code     equ 0x22
arrows   equ 0x23            ; arrow bits last seen
ticks    equ 0x30        ; the record's slew-rate variable (address 0x030)
save_alu equ 0x1A        ; unbanked

  org 0
  goto main

  org 0x10               ; timer 0
  movpf ALUSTA, save_alu
  incf ticks, F
  clrf TMR0L, 1          ; timer 0 waits at its overflow until restarted
  clrf TMR0H, 1
  movfp save_alu, ALUSTA
  retfie

  org 0x20
  retfie

main:
  clrf ticks, F
  movlw 0x0F
  movwf arrows
  clrf T0STA, 1          ; instruction cycles, prescale 1
  bsf INTSTA, T0IE
  bcf CPUSTA, GLINTD
  movlb 4
  movlw 0x90             ; PC port reception on
  movwf RCSTA2
  movlb 5
  movlw 0x14             ; shift register reset line and clock high
  movwf PORTG
  bcf PORTG, 2
  bsf PORTG, 2
  movlw 0x01             ; clear
  call lcd_command
  movlw 'H'
  call lcd_data
  movlw 'E'
  call lcd_data
  movlw 'L'
  call lcd_data
  movlw 'L'
  call lcd_data
  movlw 'O'
  call lcd_data
  movlw 0xC0             ; line 2, column 0
  call lcd_command

scan:
  movlb 4                ; PC port: echo what the host sent
  btfss PIR2, 0
  goto arrow_scan
  movfp RCREG2, WREG
  movwf TXREG2
arrow_scan:
  movlb 1                ; arrows: port E bit 3 low
  bcf PORTE, 3
  movlb 5
  movfp PORTF, WREG
  andlw 0x0F
  cpfseq arrows
  goto arrow_changed
  goto keys
arrow_changed:
  movwf arrows
  iorlw 0xA0
  movlb 4
  movwf TXREG2
keys:
  movlb 1
  bsf PORTE, 3           ; scan keys, not arrows
  movlb 5
  movlw 0xEF
  call probe
  movlw 0xDF
  call probe
  movlw 0xBF
  call probe
  movlw 0x7F
  call probe
  goto scan

; W = column pattern | 0x0F; bank 5 selected.
probe:
  movwf PORTF
  movfp PORTF, WREG
  movwf scan_code
  andlw 0x0F
  xorlw 0x0F
  btfsc ALUSTA, Z
  return
  movlb 4
  movfp scan_code, TXREG2
  movlb 5
  movfp scan_code, WREG
  call lcd_data
release:                 ; until the column reads no row
  movfp scan_code, WREG
  iorlw 0x0F
  movwf PORTF
  movfp PORTF, WREG
  andlw 0x0F
  xorlw 0x0F
  btfss ALUSTA, Z
  goto release
  movlw 0x0F             ; all columns driven: the key is done
  movwf PORTF
  movfp PORTF, WREG
  return

lcd_data:
  bsf PORTG, 3
  goto lcd_send
lcd_command:
  bcf PORTG, 3
lcd_send:                ; W, most significant bit first, shifted on bit 4 falling
  movwf tmp
  movlw 8
  movwf count
lcd_bit:
  bsf PORTG, 4
  bcf PORTG, 5
  btfsc tmp, 7
  bsf PORTG, 5
  bcf PORTG, 4
  rlcf tmp, F
  decfsz count, F
  goto lcd_bit
  return

  end
