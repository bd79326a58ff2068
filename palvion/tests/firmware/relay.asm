; Relay: bytes from the PC port go to the mount bus (TXREG1), bytes from the mount bus
; (RCREG1) go to the PC port. With WAIT_TXSTA defined it writes TXREG1 only once TXSTA1 reads
; the transmit register empty (TRMT, bit 1).
  #include <p17c756a.inc>
  errorlevel -302, -306

  #include "pc_port_main.inc"
loop:
  movlb 4
  btfss PIR2, 0
  goto from_mount
  movfp RCREG2, WREG
  movlb 0
#ifdef WAIT_TXSTA
wait_tx:
  btfss TXSTA1, 1
  goto wait_tx
#endif
  movwf TXREG1
from_mount:
  movlb 1
  btfss PIR1, 0
  goto loop
  movlb 0
  movfp RCREG1, WREG
  movlb 4
  movwf TXREG2
  goto loop

  end
