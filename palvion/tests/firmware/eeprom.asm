; EEPROM on both paths. Synchronous serial port: writes 0x55 0x66 at 0x0123, reads them back.
; Port B bit path (bit 7 clock, bit 6 data): writes 0x77 at 0x0200 and reads it back. The
; bytes read go to the PC port in that order; then it waits for ever.
  #include <p17c756a.inc>
  errorlevel -302, -306

tmp      equ 0x20
count    equ 0x21

  #include "pc_port_main.inc"
  movlb 6
  movlw 0x01             ; start
  movwf SSPCON2
  call ssp_address
  movlw 0x55
  movwf SSPBUF
  movlw 0x66
  movwf SSPBUF
  movlw 0x04             ; stop
  movwf SSPCON2
  movlw 0x01
  movwf SSPCON2
  call ssp_address
  movlw 0x02             ; repeated start
  movwf SSPCON2
  movlw 0xA1
  movwf SSPBUF
  movfp SSPBUF, WREG
  call to_host
  movfp SSPBUF, WREG
  call to_host

  movlb 0                ; bit path
  clrf PORTB, F
  bcf DDRB, 7
  bcf DDRB, 6
  call bb_address
  movlw 0x77
  call bb_send
  call bb_address
  call bb_start
  movlw 0xA1
  call bb_send
  call bb_read
  movfp tmp, WREG
  call to_host
halt:
  goto halt

ssp_address:             ; write command, address 0x0123
  movlw 0xA0
  movwf SSPBUF
  movlw 0x01
  movwf SSPBUF
  movlw 0x23
  movwf SSPBUF
  return

to_host:                 ; W to the PC port, back in bank 6
  movlb 4
  movwf TXREG2
  movlb 6
  return

bb_address:              ; start, write command, address 0x0200
  call bb_start
  movlw 0xA0
  call bb_send
  movlw 0x02
  call bb_send
  movlw 0x00
  call bb_send
  return

bb_start:                ; data falls while the clock is high
  bsf PORTB, 6
  bsf PORTB, 7
  bcf PORTB, 6
  bcf PORTB, 7
  return

bb_send:                 ; W, most significant bit first, then the acknowledge clock
  movwf tmp
  movlw 8
  movwf count
bb_bit:
  bcf PORTB, 6
  btfsc tmp, 7
  bsf PORTB, 6
  bsf PORTB, 7
  bcf PORTB, 7
  rlcf tmp, F
  decfsz count, F
  goto bb_bit
  bsf DDRB, 6
  bsf PORTB, 7
  bcf PORTB, 7
  bcf DDRB, 6
  return

bb_read:                 ; eight clocks with the data pin an input; the byte in tmp
  bsf DDRB, 6
  movlw 8
  movwf count
bb_rbit:
  bsf PORTB, 7
  movfp PORTB, WREG
  bcf PORTB, 7
  bcf ALUSTA, C
  btfsc WREG, 6
  bsf ALUSTA, C
  rlcf tmp, F
  decfsz count, F
  goto bb_rbit
  bcf DDRB, 6
  return

  end
