# A 100-byte file is not a whole EEPROM: the start replaces it with a blank one.
head -c 100 /dev/zero > seep.bin
