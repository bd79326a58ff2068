"""An independent writer and reader of the stub's setup files, for the checks: written from the
format's description, sharing no code with the C++ side."""
import random
import struct
import time
import zlib

MAGIC = 0x4A3B2C1D
TRAILER = 74


def dos_datetime(unix_seconds):
    t = time.localtime(unix_seconds)
    date = (t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday
    clock = t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2
    return date << 16 | clock


def unix_from_dos(dos):
    date, clock = dos >> 16, dos & 0xFFFF
    return time.mktime(((date >> 9) + 1980, (date >> 5) & 15, date & 31,
                        clock >> 11, (clock >> 5) & 63, (clock & 31) * 2, 0, 0, -1))


def item(payload, stored=False, size=None):
    """One item: i32 size, then the bytes (zlib level 9 unless stored, with a negative size)."""
    data = payload if stored else zlib.compress(payload, 9)
    if size is None:
        size = -len(data) if stored else len(data)
    return struct.pack('<i', size) + data


def file_item(name, content, dos=0, stored=False):
    head = b'|' + name + b'|' + str(dos).encode() + b'|'
    return item(head + b'\0' + content, stored)


def is_program_file(data):
    return data[0:2] == b'MZ' and data[256:258] == b'PE'


def checksum(data, trailer_length):
    """The package checksum, summed as the format describes, over the bytes of a file."""
    if len(data) > 52428800:
        return 1234
    stored = struct.unpack_from('<I', data, 252)[0] if is_program_file(data) else 0
    remaining = (stored if stored > 0 else len(data)) - trailer_length
    position = 0
    if stored > 0:
        position, remaining = 512, remaining - 512
    total = 0
    while True:
        block = data[position:position + 4096]
        for i in range(0, len(block) - 3, 4):
            remaining -= 4
            if remaining > 4:
                total += struct.unpack_from('<I', block, i)[0]
        if remaining > 4:
            total += 1234
        if len(block) < 4096:
            break
        position += 4096
    return total & 0xFFFFFFFF


def trailer(header_offset, items, strings=2, flags=0, space=None, web=0, ask=0,
            agent_copy=0, auto_update=0, reserved=b'\0' * 8, checksum_value=0):
    space = space if space is not None else [0] * 9
    return (struct.pack('<BBHIIII', 1, strings, 0, header_offset, items, MAGIC, checksum_value) +
            reserved + struct.pack('<9I', *space) +
            struct.pack('<BBBBBBI', 0, flags, web, ask, agent_copy, auto_update, TRAILER))


def package(host, strings, items, pe_length=False, fixed_checksum=None, **fields):
    """host + header strings + items + trailer, with the checksum filled in (or `fixed_checksum`).
    With pe_length the host must be a program file and gets the total length at 248/252."""
    body = bytearray(host)
    for s in strings:
        body += struct.pack('<i', len(s)) + s
    for it in items:
        body += it
    t = bytearray(trailer(len(host), sum(1 for _ in items), strings=len(strings), **fields))
    data = bytearray(body + t)
    if pe_length:
        struct.pack_into('<II', data, 248, len(data) >> 32, len(data) & 0xFFFFFFFF)
    value = checksum(bytes(data), TRAILER) if fixed_checksum is None else fixed_checksum
    struct.pack_into('<I', data, len(body) + 16, value)
    return bytes(data)


def pe_host(size=4096):
    """A program file whose stored length (248/252) is 0 until package() fills it."""
    host = bytearray(random.Random(7).randbytes(size))
    host[0:2], host[256:258], host[248:256] = b'MZ', b'PE', bytes(8)
    return bytes(host)


def elf_host(size=3000):
    return b'\x7fELF' + random.Random(5).randbytes(size - 4)


def scramble(token, key=77, n1=3, n2=2):
    raw = bytearray([0, key, n1, n2]) + bytes(range(n1)) + token + bytes(range(n2))
    raw[0] = (key + sum(token)) & 0xFF
    for i in range(2, len(raw)):
        raw[i] ^= (key + i) & 0xFF
    return ''.join(chr(65 + (b >> 4)) + chr(65 + (b & 15)) for b in raw).encode()


def read_package(data):
    """(trailer fields, header strings, [(name, dos, content)]) of a whole, unspanned file."""
    end = len(data)
    if is_program_file(data):
        stored = struct.unpack_from('<II', data, 248)
        end = (stored[0] << 32 | stored[1]) or end
    length = struct.unpack_from('<I', data, end - 4)[0]
    t = data[end - length:end]
    keys = ('marker', 'strings', 'pad', 'header_offset', 'items', 'magic', 'checksum')
    fields = dict(zip(keys, struct.unpack_from('<BBHIIII', t)))
    fields['space'] = list(struct.unpack_from('<9I', t, 28))
    (fields['reserved2'], fields['flags'], fields['web'], fields['ask'], fields['agent_copy'],
     fields['auto_update'], fields['length']) = struct.unpack_from('<BBBBBBI', t, 64)
    pos, strings, files = fields['header_offset'], [], []
    while end - pos >= 75:
        size = struct.unpack_from('<i', data, pos)[0]
        raw = data[pos + 4:pos + 4 + abs(size)]
        pos += abs(size) + 4
        if len(strings) < fields['strings']:
            strings.append(raw)
            continue
        payload = zlib.decompress(raw) if size > 0 else raw
        head, _, content = payload.partition(b'\0')
        parts = head.split(b'|')
        files.append((parts[1], int(parts[2]), content))
    return fields, strings, files
