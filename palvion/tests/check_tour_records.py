#!/usr/bin/env python3
"""Tour files read back through the library equal records packed here from the file format alone.

check_tour_records.py PVHOST LIBRARY FIRMWARE_DIR: for each tour file below, pvhost starts the
table-read relay firmware (tour.img), loads the file, and reads through the PC port the tour
count word, the record window and the selected name and description texts; every word read must
equal what this independent packer makes of the file.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

MAX_ENTRIES = 200
MAX_LINE = 9999  # characters of a line; the rest of a longer line is dropped
WINDOW_WORDS = 2000  # record window: 200 records of 20 bytes
NAME_SELECT, NAME_TEXT = 0x10000, 0x10100
DESCRIPTION_SELECT, DESCRIPTION_TEXT = 0x10800, 0x10900
TEXT_WINDOW_WORDS = 0x700
BATCH = 40  # table reads per exchange: 120 bytes out, 80 back, within the 128-byte rings

SCANF_INT = rb'\s*[+-]?\d+'
INT_MIN, INT_MAX = -2**31, 2**31 - 1


def rounded(value):
    return math.floor(value + Fraction(1, 2))


def pack_entry(line, index, reference_base):
    """The 20-byte record, name and description of one line, or None when it does not parse."""
    fields = line.split(b'#')[:-1]  # every field ends with '#'; what follows the last is ignored
    if len(fields) < 12:
        return None
    ra = re.fullmatch(rb'(%s):(%s):(%s)\.(%s)' % ((SCANF_INT,) * 4), fields[0])
    dec = re.fullmatch(rb'(.)(%s):(%s):(%s)' % ((SCANF_INT,) * 3), fields[1], re.S)
    if not ra or not dec:
        return None
    numbers = []
    for field in fields[4:12]:
        if field and not re.fullmatch(SCANF_INT, field):
            return None
        numbers.append(int(field) if field else None)
    # Every number is a C int: one outside its range does not parse.
    values = [int(g) for g in ra.groups() + dec.groups()[1:]] + [n for n in numbers if n is not None]
    if any(not INT_MIN <= v <= INT_MAX for v in values):
        return None
    h, m, s, tenths = (int(g) for g in ra.groups())
    ra_word = rounded(Fraction((((h * 60 + m) * 60 + s) * 10 + tenths) * 65536, 864000))
    d, dm, ds = (int(g) for g in dec.groups()[1:])
    dec_word = rounded(Fraction(((d * 60 + dm) * 60 + ds) * 65536, 1296000))
    if dec.group(1) == b'-':
        dec_word = -dec_word
    name, description = fields[2], fields[3]
    name_ref = 0xFFFF if not name else reference_base - index
    description_ref = 0xFFFF if not description else reference_base - index - 2048
    wide = [0xFFFF if n is None else n & 0xFFFF for n in numbers[:3]]
    narrow = [0xFF if n is None else n & 0xFF for n in numbers[3:]]
    record = struct.pack('<7H6B', ra_word & 0xFFFF, dec_word & 0xFFFF, name_ref & 0xFFFF,
                         description_ref & 0xFFFF, *wide, *narrow, 0xFF)
    return record, name, description


def pack_tour(text, reference_base):
    entries = []
    for line in text.split(b'\n'):
        if len(entries) == MAX_ENTRIES:
            break
        entry = pack_entry(line[:MAX_LINE], len(entries), reference_base)
        if entry is None:
            break
        entries.append(entry)
    return entries


def text_word(text, offset):
    data = text + b'\0'
    low = data[offset] if offset < len(data) else 0
    high = data[offset + 1] if offset + 1 < len(data) else 0
    return low | high << 8


def expected_reads(entries, record, reads):
    """(program address, word) for every table read the check makes, in order."""
    window_bytes = b''.join(r for r, _, _ in entries).ljust(2 * WINDOW_WORDS, b'\0')
    out = [(record['count_word'], (record['count_base'] + len(entries)) & 0xFFFF)]
    for i in range(reads['record_words']):
        out.append((record['window'] + i, window_bytes[2 * i] | window_bytes[2 * i + 1] << 8))
    for select, first, which in ((NAME_SELECT, NAME_TEXT, 1),
                                 (DESCRIPTION_SELECT, DESCRIPTION_TEXT, 2)):
        for index in reads['texts']:
            # Selecting a number beyond the loaded entries selects none: its text reads 0.
            text = entries[index][which] if index < len(entries) else b''
            out.append((select + index + 1, 0x0100 if which == 1 else 0x0900))
            words = min(TEXT_WINDOW_WORDS, (len(text) + 1) // 2 + 2)
            out.extend((first + k, text_word(text, 2 * k)) for k in range(words))
    return out


def read_through_library(pvhost, library, folder, addresses):
    """Start result, setTourFile result and the words the table reads of `addresses` gave."""
    lines = ['enable 1 tour.img seep.bin 0', 'setTourFile tour.txt', 'sleep 50']
    for start in range(0, len(addresses), BATCH):
        batch = addresses[start:start + BATCH]
        lines.append('send ' + ''.join('%02X%04X' % (a >> 16, a & 0xFFFF) for a in batch))
        lines.append('recv %d 10000' % (2 * len(batch)))
    lines.append('enable 0')
    with open(os.path.join(folder, 'script.pvh'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    run = subprocess.run([pvhost, library, 'script.pvh'], cwd=folder, capture_output=True,
                         text=True, timeout=300)
    if run.returncode != 0:
        sys.exit('pvhost failed (%d): %s\n%s' % (run.returncode, run.stderr, run.stdout[-2000:]))
    values = dict(line.split('=', 1) for line in run.stdout.splitlines()[:2])
    received = bytes.fromhex(''.join(line[5:] for line in run.stdout.splitlines()
                                     if line.startswith('recv=')))
    words = [received[i] | received[i + 1] << 8 for i in range(0, len(received), 2)]
    return int(values['enable']), int(values['setTourFile']), words


def tour_line(h, m, s, t, sign, d, dm, ds, name, description, numbers):
    return b'%d:%d:%d.%d#%c%d:%d:%d#%s#%s#' % (h, m, s, t, sign, d, dm, ds, name, description) + \
        b''.join(b'%s#' % n for n in numbers)


def cases():
    digits = [b'%d' % n for n in range(1, 9)]
    yield 'entries', [
        b'6:00:00.0#+45:00:00#M31#Andromeda Galaxy#1#2#3#4#5#6#7#8#',
        b'23:59:59.9#-89:59:59#Near the pole##65535#-1#0#255#256#-1#12#7#',
        b'0:00:00.0#+0:00:00##Only a description#########',
        b'12:34:56.7#-0:30:00#Caf\xe9 \xb0#x#100#200#300#40#50#60#70#80#',
        b'5:35:17.3#-5:23:28#M42#Orion Nebula#1#2#3#4#5#6#7#8#and a comment',
        b'1:00:00.0#+1:00:00#Bad#number#1#2#x#4#5#6#7#8#',  # ends the parse
        b'2:00:00.0#+2:00:00#After#the end#1#2#3#4#5#6#7#8#',
    ], {'record_words': 60, 'texts': [0, 1, 2, 3, 4, 5, 254]}
    many = [tour_line(i % 24, i * 7 % 60, i * 13 % 60, i % 10, b'+-'[i % 2], i % 90, i * 11 % 60,
                      i * 17 % 60, b'Star %d' % i, b'Entry %d of many' % i,
                      [b'%d' % (i * 301), b'%d' % -i, b'', b'%d' % i, b'', b'7', b'%d' % (i * 3),
                       b'0'])
            for i in range(250)]
    yield 'full', many, {'record_words': WINDOW_WORDS, 'texts': [0, 199, 200]}
    def of_length(length, h, sign, name):  # its description fills the line to `length`
        line = tour_line(h, 0, 0, 0, ord(sign), h, 0, 0, name, b'', digits)
        return line.replace(b'##', b'#' + b'd' * (length - len(line)) + b'#', 1)
    kept = tour_line(3, 0, 0, 0, ord('+'), 3, 0, 0, b'Kept', b'kept', digits)
    rest = tour_line(2, 0, 0, 0, ord('+'), 2, 0, 0, b'Rest', b'never an entry', digits)
    yield 'long lines', [
        of_length(MAX_LINE, 1, '+', b'N' * 3000),  # the longest line
        kept + b'z' * (MAX_LINE - len(kept)) + rest,  # cut: the rest is no entry of its own
        tour_line(4, 0, 0, 0, ord('-'), 4, 0, 0, b'Next', b'next', digits),
        of_length(MAX_LINE + 1, 6, '-', b'Over'),  # its last '#' is cut off: the parse ends
        tour_line(7, 0, 0, 0, ord('+'), 7, 0, 0, b'Late', b'late', digits),
    ], {'record_words': 40, 'texts': [0, 1, 2, 3]}


def main():
    pvhost, library, firmware = (os.path.abspath(a) for a in sys.argv[1:4])
    with open(os.path.join(firmware, 'tour.fwinfo')) as f:
        lines = f.read().split('\n')
    address = [int(a, 16) for a in lines[4:16]]  # addresses 1-12 of the one record
    record = {'count_word': address[1], 'count_base': address[2], 'window': address[4],
              'reference_base': address[8]}
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(firmware, 'tour.img'), folder)
        shutil.copy(os.path.join(firmware, 'tour.fwinfo'), os.path.join(folder, 'fwInfo.dat'))
        for name, tour, reads in cases():
            text = b'\n'.join(tour) + b'\n'
            with open(os.path.join(folder, 'tour.txt'), 'wb') as f:
                f.write(text)
            entries = pack_tour(text, record['reference_base'])
            expected = expected_reads(entries, record, reads)
            started, result, words = read_through_library(pvhost, library, folder,
                                                          [a for a, _ in expected])
            wrong = [(a, w, got) for (a, w), got in zip(expected, words) if w != got]
            if started != 0 or result != 0 or len(words) != len(expected) or wrong:
                failures += 1
                print('%s: start %d, setTourFile %d, %d of %d words, %d differ' %
                      (name, started, result, len(words), len(expected), len(wrong)))
                for a, w, got in wrong[:10]:
                    print('  0x%05X: expected %04X, read %04X' % (a, w, got))
            else:
                print('%s: %d entries, %d table reads agree' % (name, len(entries), len(words)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
