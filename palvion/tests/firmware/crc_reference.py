#!/usr/bin/python3
"""The independent reference for crc.asm: reads the words after its "table:" label and prints
their CRC-16 (polynomial 0x1021, initial 0xFFFF, high byte of each word first), computed by
Python's binascii, as "crc=0xXXXX", and the 16-bit sum over the bytes of byte x (low byte of
the CRC before that byte) as "sum=0xXXXX".

usage: crc_reference.py crc.asm
"""
import binascii
import re
import sys


def table_bytes(path):
    words = []
    in_table = False
    for line in open(path):
        code = line.split(';')[0].strip()
        if code == 'table:':
            in_table = True
        elif in_table and code.startswith('data'):
            words += [int(w, 16) for w in re.findall(r'0x([0-9A-Fa-f]+)', code)]
    return b''.join(w.to_bytes(2, 'big') for w in words)


if __name__ == '__main__':
    crc, total = 0xFFFF, 0
    for byte in table_bytes(sys.argv[1]):
        total = (total + byte * (crc & 0xFF)) & 0xFFFF
        crc = binascii.crc_hqx(bytes([byte]), crc)
    print(f'crc=0x{crc:04x}')
    print(f'sum=0x{total:04x}')
