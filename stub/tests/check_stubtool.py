"""stubtool from outside: packages written by the independent writer (package_format.py) and by
`stubtool pack`, read with `info` and `unpack`; hostile packages; span sets with the disk prompt.
Usage: check_stubtool.py STUBTOOL"""
import os
import re
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_format as pf  # noqa: E402

TOOL = None


def run(*args, answers=None, timed=False):
    cmd = [TOOL, *map(str, args)]
    if answers is not None:
        cmd += ['--answers', answers]
    if timed:
        cmd = ['/usr/bin/time', '-v'] + cmd
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    values = dict(line.split('=', 1) for line in p.stdout.splitlines() if '=' in line)
    return p.returncode, values, p.stderr


def tree(folder):
    """{relative path: (mode bits, bytes)} of every file and link under folder."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if stat.S_ISREG(st.st_mode):
                with open(path, 'rb') as f:
                    found[rel] = (stat.S_IMODE(st.st_mode), f.read())
            elif stat.S_ISLNK(st.st_mode):
                found[rel] = ('link', os.readlink(path))
            else:
                found[rel] = ('dir', None)
    return found


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(dir=os.environ.get('TMPDIR'))
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        return path


class IndependentWriter(Base):
    """Packages of the independent writer: trailer fields, checksum, tree, modes, dates."""

    def make(self, host, pe_length=False, junk=b''):
        self.when = pf.dos_datetime(1700000000)
        self.big = os.urandom(200000)
        items = [
            pf.file_item(b'Engine.exe*/a "b c"', b'#!engine\n', self.when),
            pf.file_item(b'data\\caf\xe9.txt', b'latin one name', self.when, stored=True),
            pf.file_item(b'data\\big.bin', self.big[:70000], self.when),
            pf.file_item(b'DATA\\BIG.BIN', self.big[70000:150000], self.when, stored=True),
            pf.file_item(b'data/big.bin', self.big[150000:], self.when),
            pf.file_item(b'empty.txt', b'', 0),
        ]
        strings = [b'~|English|s0=Setup|~|German|s0=Installation|~',
                   b'|http://example.org/up/|c:\\x\\update.info|setup.exe|' +
                   pf.scramble(b'TOKEN-42') + b'|1|',
                   b'|http://example.org/web/|real.exe|0|' + pf.scramble(b'WEB') + b'|123456|']
        data = pf.package(host, strings, items, pe_length=pe_length, flags=8, web=1, ask=1,
                          agent_copy=1, space=[10 ** 6 + i for i in range(9)], reserved=b'RESERVED')
        return self.write('setup.exe', data + junk), data

    def test_info_reads_every_field(self):
        cases = [('elf host', pf.elf_host(), False, b''),
                 ('program file, stored length 0', pf.pe_host(), False, b''),
                 ('program file, signature appended', pf.pe_host(), True, b'SIGNATURE' * 50)]
        for label, host, pe_length, junk in cases:
            with self.subTest(label):
                setup, data = self.make(host, pe_length, junk)
                rc, v, err = run('info', setup)
                self.assertEqual(rc, 0, err)
                want = {'magic': '4A3B2C1D', 'end': str(len(data)),
                        'header_offset': str(len(host)), 'items': '6', 'strings': '3',
                        'flags': '8', 'web': '1', 'ask': '1', 'agent_copy': '1',
                        'auto_update': '0', 'trailer_length': '74',
                        'space': ','.join(str(10 ** 6 + i) for i in range(9)),
                        'check': 'pass', 'h2_0': 'http://example.org/up/',
                        'h2_1': 'update.info', 'h2_2': 'setup.exe', 'h2_4': '1',
                        'h3_0': 'http://example.org/web/', 'h3_1': 'real.exe', 'h3_2': '0',
                        'h3_4': '123456', 'token2': 'TOKEN-42', 'token2_valid': '1',
                        'token3': 'WEB', 'token3_valid': '1'}
                self.assertEqual({k: v.get(k) for k in want}, want)
                self.assertEqual(v['stored_checksum'], str(pf.checksum(data, 74)))
                self.assertEqual(v['computed_checksum'], v['stored_checksum'])

    def test_unpack_gives_tree_modes_dates_and_program(self):
        setup, _ = self.make(pf.pe_host(), True, b'JUNK' * 10)
        out = self.path('out')
        rc, v, err = run('unpack', setup, out)
        self.assertEqual(rc, 0, err)
        self.assertEqual(v['program'], 'Engine.exe*/a "b c"')
        self.assertEqual((v['check'], v['files'], v['refused'], v['save_failures']),
                         ('pass', '4', '0', '0'))
        self.assertEqual((v['bar1_range'], v['bar1_steps']), ('6', '4'))
        got = tree(out)
        self.assertEqual(got, {'Engine.exe': (0o700, b'#!engine\n'),
                               'data': ('dir', None),
                               'data/caf\u00e9.txt': (0o600, b'latin one name'),
                               'data/big.bin': (0o600, self.big),
                               'empty.txt': (0o600, b'')})
        self.assertEqual(os.stat(os.path.join(out, 'data')).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(os.path.join(out, 'Engine.exe')).st_mtime,
                         pf.unix_from_dos(self.when))

    def test_agent_copy(self):
        setup, data = self.make(pf.pe_host(), True)
        for name in ('setup.exe', 'SETUP.EXE.001'):
            with self.subTest(name):
                os.rename(setup, self.path(name))
                setup = self.path(name)
                out = self.path('out-' + name)
                rc, v, err = run('unpack', setup, out, '--agent', 'agent.exe')
                self.assertEqual(rc, 0, err)
                self.assertIn('New AU-Agent', err)
                agent = open(os.path.join(out, 'agent.exe'), 'rb').read()
                strings_end = len(pf.pe_host()) + sum(
                    4 + len(s) for s in pf.read_package(data)[1])
                self.assertEqual(agent[:248], data[:248])
                self.assertEqual(agent[252:256], b'\0\0\0\0')
                self.assertEqual(agent[256:strings_end], data[256:strings_end])
                fields = pf.read_package(agent)[0]
                self.assertEqual((fields['auto_update'], fields['length'], fields['agent_copy']),
                                 (1, 74, 1))
                self.assertEqual(os.stat(os.path.join(out, 'agent.exe')).st_mode & 0o777, 0o700)
        rc, v, _ = run('unpack', self.path('SETUP.EXE.001'), self.path('o3'), '--agent', '../a')
        self.assertEqual((rc, v['refused']), (0, '1'))

    def test_edge_cases_of_the_format(self):
        host = pf.elf_host()
        one = pf.file_item(b'a.txt', b'A', 0)
        strings = [b'~|English|~', b'||||||']

        def trailer_of(data, length):  # a trailer cut to `length` bytes
            body = data[:-74]
            t = bytearray(data[-74:][:length])
            struct.pack_into('<I', t, length - 4, length)
            return body + bytes(t)

        full = pf.package(host, strings, [one, pf.file_item(b'b.txt', b'B', 0)],
                          fixed_checksum=1234)
        short = trailer_of(full, 70)
        star = pf.package(host, strings,
                          [pf.file_item(b'x*1', b'', 0), pf.file_item(b'y*2', b'', 0)])
        count0 = bytearray(pf.package(host, strings, [one], fixed_checksum=1234))
        count0[-74 + 1] = 0
        # 74 bytes left after an item end the loop (75 read one more item: see the damage table).
        left74 = pf.package(host, strings, [one], fixed_checksum=1234)
        cases = [
            ('trailer of 70 bytes', short, {'trailer_length': '70'}, 'a.txt b.txt'),
            ('two programs: the later wins', star, {}, 'x y'),
            ('string count 0 reads as 2', bytes(count0), {'strings': '2'}, 'a.txt'),
            ('74 bytes left', left74, {}, 'a.txt'),
        ]
        for label, data, info, files in cases:
            with self.subTest(label):
                setup = self.write(label + '.bin', data)
                rc, v, err = run('info', setup)
                self.assertEqual(rc, 0, err)
                self.assertEqual({k: v[k] for k in info}, info)
                out = self.path(label)
                rc, v, err = run('unpack', setup, out)
                self.assertEqual(rc, 0, err)
                self.assertEqual(sorted(os.listdir(out)), files.split())
                if label.startswith('two'):
                    self.assertEqual(v['program'], 'y*2')

    def test_checksum_unchecked_above_50_mib(self):
        big = pf.item(b'|big|0|\0' + b'\0' * (52428800 + 10), stored=True)
        data = pf.package(pf.elf_host(), [b'~|English|~', b'||||||'], [big], fixed_checksum=99)
        rc, v, err = run('info', self.write('big.bin', data))
        self.assertEqual((rc, v['computed_checksum'], v['check']), (0, '1234', 'pass'))

    def test_bad_crc_leaves_folder(self):
        data = bytearray(pf.package(pf.elf_host(), [b'~|English|~', b'||||||'],
                                    [pf.file_item(b'a.txt', b'A' * 100, 0, stored=True)]))
        data[3100] ^= 1
        out = self.path('out')
        rc, v, err = run('unpack', self.write('bad.bin', bytes(data)), out)
        self.assertEqual(rc, 1)
        self.assertIn('Bad CRC!', err)
        self.assertFalse(os.path.exists(out))


class PackedByStubtool(Base):
    def test_pack_read_independently(self):
        src = self.path('src')
        files = {'Setup.bin': os.urandom(5000), 'docs/read me.txt': b'hello ' * 1000,
                 'docs/deep/z.dat': bytes(300000), 'caf\u00e9.txt': b'x'}
        for name, content in files.items():
            self.write(os.path.join('src', name), content)
            os.utime(self.path('src', name), (1600000000, 1600000000))
        host = self.write('host', pf.pe_host())
        for stored in (False, True):
            with self.subTest(stored=stored):
                out = self.path('setup%d.exe' % stored)
                args = ['pack', '--host', host, '--out', out, '--start', 'Setup.bin',
                        '--args', '/q', '--piece', '100000', '--flags', '8',
                        '--h2', '|u|i.info|s.exe|token:T0K|0|', src]
                rc, v, err = run(*(args[:-1] + (['--stored'] if stored else []) + args[-1:]))
                self.assertEqual(rc, 0, err)
                data = open(out, 'rb').read()
                fields, strings, items = pf.read_package(data)
                self.assertEqual(fields['checksum'], pf.checksum(data, 74))
                self.assertEqual((v['items'], v['checksum']), ('6', str(fields['checksum'])))
                self.assertEqual((fields['items'], fields['strings'], fields['flags']), (6, 2, 8))
                self.assertEqual(fields['space'], [sum(map(len, files.values()))] * 9)
                self.assertEqual(items[0][0], b'Setup.bin*/q')
                joined = {}
                for name, dos, content in items:
                    self.assertEqual(dos, pf.dos_datetime(1600000000))
                    key = name.split(b'*')[0].decode('latin-1').replace('\\', '/')
                    joined[key] = joined.get(key, b'') + content
                self.assertEqual(joined, files)
                rc, v, err = run('info', out)
                self.assertEqual((v['token2'], v['token2_valid']), ('T0K', '1'))
                dest = self.path('x%d' % stored)
                rc, v, err = run('unpack', out, dest)
                self.assertEqual(rc, 0, err)
                self.assertEqual({k: c for k, (m, c) in tree(dest).items() if m != 'dir'}, files)


class Hostile(Base):
    strings = [b'~|English|~', b'||||||']

    def pack(self, items, **kw):
        return self.write('hostile.bin', pf.package(pf.elf_host(), self.strings, items, **kw))

    def test_escaping_names_are_refused(self):
        outside = self.path('evil.txt')
        names = [b'..\\evil.txt', b'a/../../evil.txt', b'/' + outside.encode(), b'\\evil.txt',
                 b'C:\\evil.txt', b'c:evil.txt', b'', b'.', b'.\\', b'sub\\..']
        items = [pf.file_item(n, b'bad', 0) for n in names] + [pf.file_item(b'good.txt', b'ok', 0)]
        out = self.path('out')
        rc, v, err = run('unpack', self.pack(items), out)
        self.assertEqual(rc, 0, err)
        self.assertEqual((v['refused'], v['files']), (str(len(names)), '1'))
        self.assertFalse(os.path.exists(outside))
        self.assertEqual(set(tree(out)) - {'sub', 'a'}, {'good.txt'})

    def test_links_in_the_folder_are_not_followed(self):
        out = self.path('out')
        os.makedirs(out)
        target_file = self.write('victim.txt', b'keep')
        os.makedirs(self.path('victim-dir'))
        os.symlink(target_file, os.path.join(out, 'link.txt'))
        os.symlink(self.path('victim-dir'), os.path.join(out, 'linkdir'))
        items = [pf.file_item(b'LINK.TXT', b'overwrite', 0),
                 pf.file_item(b'linkdir\\x.txt', b'escape', 0), pf.file_item(b'ok', b'1', 0)]
        rc, v, err = run('unpack', self.pack(items), out)
        self.assertEqual(rc, 0, err)
        self.assertEqual((v['refused'], v['files']), ('2', '1'))
        self.assertEqual(open(target_file, 'rb').read(), b'keep')
        self.assertEqual(os.listdir(self.path('victim-dir')), [])

    def test_damaged_packages_change_nothing(self):
        good = pf.file_item(b'first.txt', b'1', 0)
        body = b'|x|0|\0' + b'y' * 100
        corrupt = bytearray(pf.item(b'|c.bin|0|\0' + os.urandom(100000)))
        corrupt[2000:2010] = b'\xff' * 10
        cut = pf.package(pf.elf_host(), self.strings,
                         [good, pf.file_item(b'b', os.urandom(5000), 0)],
                         fixed_checksum=1234)
        cut = cut[:len(cut) - 74 - 3000] + cut[-74:]
        cases = [
            ('oversized', [good, struct.pack('<i', 10 ** 6) + body], 'more than the package'),
            ('INT_MIN', [good, struct.pack('<i', -2 ** 31) + body], 'more than the package'),
            ('negative header string', None, 'header string'),
            ('cut file', cut, 'more than the package'),
            ('long head', [good, pf.item(b'|h|0|' + b'h' * 70000 + b'\0x', stored=True)],
             'longer than 64 KiB'),
            ('corrupt stream', [good, bytes(corrupt)], ''),
            ('75 bytes left: one more item, which does not fit', [good, b'\0'],
             'more than the package'),
        ]
        for label, items, message in cases:
            with self.subTest(label):
                out = self.path('out')
                os.makedirs(out, exist_ok=True)
                self.write('out/before.txt', b'before')
                if label == 'negative header string':
                    data = bytearray(pf.package(pf.elf_host(), self.strings, [good]))
                    struct.pack_into('<i', data, 3000 + 4 + len(self.strings[0]), -7)
                    setup = self.write('h.bin', bytes(data))
                elif isinstance(items, bytes):
                    setup = self.write('h.bin', items)
                else:
                    setup = self.pack(items, fixed_checksum=1234)
                rc, v, err = run('unpack', setup, out)
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)
                self.assertEqual(tree(out), {'before.txt': (0o644, b'before')})

    def test_failure_restores_files_that_were_there(self):
        out = self.path('out')
        self.write('out/keep.txt', b'original')
        bad = bytearray(pf.item(b'|z|0|\0' + os.urandom(50000)))
        bad[1000:1010] = b'\0' * 10
        setup = self.pack([pf.file_item(b'KEEP.txt', b' appended', 0),
                           pf.file_item(b'new', b'n', 0),
                           pf.file_item(b'sub\\deeper\\f', b'f', 0), bytes(bad)],
                          fixed_checksum=1234)
        rc, v, err = run('unpack', setup, out)
        self.assertEqual(rc, 1, err)
        self.assertEqual(tree(out), {'keep.txt': (0o644, b'original')})

    def test_bomb_stops_with_bounded_memory(self):
        z = zlib.compressobj(9)
        chunk = bytes(1 << 20)
        packed = [z.compress(b'|bomb.bin|0|\0')]
        packed += [z.compress(chunk) for _ in range(1024)]
        packed.append(z.flush())
        bomb = b''.join(packed)
        self.assertLess(len(bomb), 1_100_000)
        setup = self.write('bomb.bin', pf.package(
            pf.elf_host(), self.strings, [struct.pack('<i', len(bomb)) + bomb],
            space=[1 << 20] * 9))
        out = self.path('out')
        rc, v, err = run('unpack', setup, out, timed=True)
        self.assertEqual(rc, 1, err)
        self.assertIn('inflates to more than 2097152 bytes', err)
        self.assertFalse(os.path.exists(out))
        peak_kib = int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', err).group(1))
        self.assertLess(peak_kib, 64 * 1024)


class SmallCommands(unittest.TestCase):
    def test_switches(self):
        cases = [
            (['/wait=5', '/WAIT=9'], '/WAIT=', {'present': '1', 'value': '5', 'int': '5'}),
            (['/OriginExe=/home/u/hide/setup', '/x'], '/hide', {'present': '0', 'value': ''}),
            (['/OriginExe=/home/u/my setup', '/x'], '/OriginExe=',
             {'value': '/home/u/my setup', 'int': '7'}),
            (['/DELAY=10/hide'], '/DELAY=', {'value': '10', 'int': '10'}),
            (['/a', '/AutoUpdateProg'], '/AutoUpdateProg', {'value': 'TRUE', 'int': '7'}),
        ]
        for args, name, want in cases:
            with self.subTest(args=args):
                rc, v, err = run('switch', name, '--default', '7', '--', *args)
                self.assertEqual(rc, 0, err)
                self.assertEqual({k: v[k] for k in want}, want)

    def test_languages_and_megabytes(self):
        for id_, name in [(9, 'ENGLISH'), (26, 'CROATIAN'), (10, 'SPANISH'),
                          (52, 'CHINESE(SIMPLIFIED)'), (99, '')]:
            self.assertEqual(run('lang', id_)[1], {'name': name})
        for size, text in [(524288, '0.500'), (5242880, '5.00'), (52428800, '50.0')]:
            self.assertEqual(run('megabytes', size)[1], {'text': text})
        self.assertEqual(run('info', '/nonexistent/setup.exe')[0], 1)
        self.assertEqual(run('lang', 'x')[0], 1)


class SpanSets(Base):
    def make(self):
        src = self.path('src')
        for i in range(6):
            self.write('src/f%d.bin' % i, os.urandom(30000))
        host = self.write('host', pf.elf_host())
        rc, v, err = run('pack', '--host', host, '--out', self.path('setup.exe'), '--start',
                         'f0.bin', '--span', '70000', '--stored', src)
        self.assertEqual(rc, 0, err)
        parts = sorted(n for n in os.listdir(self.dir) if n.startswith('setup.exe.'))
        self.assertGreaterEqual(len(parts), 3)
        return parts

    def test_prompts(self):
        parts = self.make()
        # Every part but the last says another disk follows.
        flags = [pf.read_package(open(self.path(p), 'rb').read())[0]['flags'] for p in parts]
        self.assertEqual([f & 2 for f in flags], [2] * (len(parts) - 1) + [0])
        answers = self.write('ok.txt', b'# every disk\n1\n1\n1\n')
        cases = [
            ('all present', [], False, None, 0, 6, 'f0.bin*'),
            ('present, forced prompt answered', [], True, answers, len(parts) - 1, 6, 'f0.bin*'),
            ('part missing, prompt cancelled', [parts[-1]], False, None, 1, None, ''),
        ]
        for label, hidden, force, ans, boxes, files, program in cases:
            with self.subTest(label):
                for h in hidden:
                    os.rename(self.path(h), self.path(h + '.away'))
                out = self.path('out-' + label)
                args = ['unpack', self.path(parts[0]), out] + (['--force-prompt'] if force else [])
                rc, v, err = run(*args, answers=ans)
                self.assertEqual(rc, 0, err)
                self.assertEqual(err.count('box='), boxes, err)
                if boxes:
                    self.assertIn('DISK #%d' % (len(parts) if hidden else 2), err)
                self.assertEqual(v['program'], program)
                if files is not None:
                    self.assertEqual(v['files'], str(files))
                    self.assertEqual(sorted(os.listdir(out)), ['f%d.bin' % i for i in range(6)])
                for h in hidden:
                    os.rename(self.path(h + '.away'), self.path(h))


if __name__ == '__main__':
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
