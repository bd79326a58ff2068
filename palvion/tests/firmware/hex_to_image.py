#!/usr/bin/python3
"""Converts gpasm's Intel HEX output into a firmware image and a matching "fwInfo.dat".

Image layout: 16-bit little-endian words; program word index p (bank << 16 | address) is file
word p XOR 0x8000 (in every 64K bank the two 32K halves trade places). Words the program does
not fill read 0xFFFF, as erased program memory does. The identifier written to the record is
computed here independently of the emulator: the 32-bit sum of the high and low bytes of
program words 0-65535 as the emulator holds them after loading.

A second program (--bank1 HEX) is placed in program bank 1: its word w lands at 0x10000 + w.
Record fields: --address N=VALUE (N 0-11 in file order, VALUE hex), --flags, --model, --version.

usage: hex_to_image.py IN.hex OUT.img OUT.fwinfo [--bank1 HEX] [--address N=VALUE]...
                       [--flags N] [--model N] [--version TEXT]
"""
import argparse


def read_hex(path):
    words = {}
    base = 0
    for number, line in enumerate(open(path), 1):
        line = line.strip()
        if not line:
            continue
        if not line.startswith(':'):
            raise SystemExit(f'{path}:{number}: not an Intel HEX record')
        raw = bytes.fromhex(line[1:])
        if sum(raw) & 0xFF:
            raise SystemExit(f'{path}:{number}: bad checksum')
        count, address, kind, data = raw[0], raw[1] << 8 | raw[2], raw[3], raw[4:4 + raw[0]]
        if kind == 0:
            for i in range(count):
                byte_address = base + address + i
                word = words.get(byte_address // 2, 0xFFFF)
                if byte_address % 2:
                    word = (word & 0x00FF) | data[i] << 8
                else:
                    word = (word & 0xFF00) | data[i]
                words[byte_address // 2] = word
        elif kind == 4:
            base = (data[0] << 8 | data[1]) << 16
        elif kind == 1:
            break
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('hex')
    parser.add_argument('image')
    parser.add_argument('fwinfo')
    parser.add_argument('--flags', type=int, default=0)
    parser.add_argument('--version', default='TEST')
    parser.add_argument('--model', type=int, default=0)
    parser.add_argument('--bank1')
    parser.add_argument('--address', action='append', default=[])
    args = parser.parse_args()

    program = read_hex(args.hex)
    if not program:
        raise SystemExit(f'{args.hex}: no program words')
    if args.bank1:
        for w, word in read_hex(args.bank1).items():
            if w >= 0x10000:
                raise SystemExit(f'{args.bank1}: word 0x{w:x} outside one bank')
            program[0x10000 + w] = word
    size = max(p ^ 0x8000 for p in program) + 1
    image = [0xFFFF] * size
    for p, word in program.items():
        image[p ^ 0x8000] = word
    with open(args.image, 'wb') as out:
        out.write(b''.join(w.to_bytes(2, 'little') for w in image))

    identifier = sum((w >> 8) + (w & 0xFF) for w in image[:0x10000]) & 0xFFFFFFFF
    none = '0xffffffff'
    addresses = [none] * 12
    for item in args.address:
        index, value = item.split('=')
        addresses[int(index)] = f'0x{int(value, 16):x}'
    lines = ['1', '----', f'0x{identifier:x}', args.version] + addresses
    lines += [str(args.flags), str(args.model)]
    with open(args.fwinfo, 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
