# The file equals a blank image with the written bytes; the start-up clock bytes 325-332 come
# from the current time and are taken over as they stand.
/usr/bin/python3 - <<'PY'
import sys
actual = open('seep.bin', 'rb').read()
expected = bytearray(b'\xff' * 8192)
expected[0x123:0x125] = b'\x55\x66'
expected[0x200] = 0x77
expected[8191] = 171
expected[325:333] = actual[325:333]
sys.exit(0 if actual == bytes(expected) else f'seep.bin differs: {len(actual)} bytes')
PY
