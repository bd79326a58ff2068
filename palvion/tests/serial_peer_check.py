#!/usr/bin/python3
"""The emulator's serial line against a peer on a pseudo-terminal.

usage: serial_peer_check.py PVHOST LIBRARY FIRMWARE_DIR SCENARIO_DIR [CASES...]
(CASES: some of mount_bus pass_through single_byte failure cycle; all by default)

Each case runs pvhost with the relay firmware, serialMode 3 and PALVION_COM3 naming the slave
of an os.openpty() pair. The peer holds the master through every open and close of the slave,
reads the line speed the emulator set with tcgetattr on the master (Linux reports the slave's
settings), answers only at its model's speed, and keeps a transcript of what it heard. The
mount-bus model is the independent one of scenarios/mount_model.py.
"""
import errno
import fcntl
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

PVHOST, LIBRARY, FIRMWARE, SCENARIOS = map(os.path.abspath, sys.argv[1:5])
CASES = sys.argv[5:]
sys.path.insert(0, SCENARIOS)
from mount_model import Mount, packet  # noqa: E402

SPEEDS = {termios.B4800: 4800, termios.B9600: 9600, termios.B19200: 19200,
          termios.B38400: 38400}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


class Peer(threading.Thread):
    """Reads the master; `model.heard(peer, speed, data)` answers."""

    def __init__(self, model):
        super().__init__(daemon=True)
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.model = model
        self.transcript = []  # (time, speed, bytes)
        self.closed_at = []   # times the slave was seen closed after being open
        self.stopping = False
        self.hung_up = False

    def run(self):
        was_open = False
        while not self.stopping and not self.hung_up:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.master, 512)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                if was_open:
                    self.closed_at.append(time.monotonic())
                was_open = False
                time.sleep(0.002)
                continue
            was_open = True
            speed = SPEEDS.get(termios.tcgetattr(self.master)[5], 0)
            self.transcript.append((time.monotonic(), speed, data))
            self.model.heard(self, speed, data)

    def write(self, data):
        os.write(self.master, data)

    def hang_up(self):
        self.hung_up = True
        self.join()
        os.close(self.master)

    def stop(self):
        self.stopping = True
        self.join()
        if not self.hung_up:
            os.close(self.master)

    def heard_at(self, speed):
        return b''.join(d for _, s, d in self.transcript if s == speed)

    def segments(self):
        """The transcript as runs of one speed: [(speed, bytes)]."""
        runs = []
        for _, s, d in self.transcript:
            if runs and runs[-1][0] == s:
                runs[-1] = (s, runs[-1][1] + d)
            else:
                runs.append((s, d))
        return runs


class Silent:
    def heard(self, peer, speed, data):
        pass


class MountBus:
    """Echoes every packet as the bus does and answers as the mount does, at 19200 baud."""

    def __init__(self, answer_device_01=True):
        self.mount = Mount()
        self.answer_device_01 = answer_device_01
        self.buffer = b''

    def heard(self, peer, speed, data):
        if speed != 19200:
            return
        self.buffer += data
        while True:
            start = self.buffer.find(b'\x3b')
            if start < 0 or len(self.buffer) < start + 2:
                return
            end = start + self.buffer[start + 1] + 3
            if len(self.buffer) < end:
                return
            request, self.buffer = self.buffer[start:end], self.buffer[end:]
            src, dst, cmd, data_bytes = request[2], request[3], request[4], list(request[5:-1])
            reply = None
            if dst != 0x01 or self.answer_device_01:
                reply = self.mount.reply(src, dst, cmd, data_bytes)
            peer.write(request + (reply or b''))


class OlderController:
    """Pass-through at 9600 baud: 'V' gives the version, 'T' 00 a '#', 'P' frames and 'm'
    their answers from `answers` (keyed by the frame)."""

    def __init__(self, version, answers):
        self.version = version
        self.answers = answers
        self.buffer = b''

    def heard(self, peer, speed, data):
        if speed != 9600:
            return
        self.buffer += data
        while self.buffer:
            head = self.buffer[0]
            size = {ord('V'): 1, ord('T'): 2, ord('P'): 8, ord('m'): 1, 0x70: 6}.get(head, 1)
            if len(self.buffer) < size:
                return
            frame, self.buffer = self.buffer[:size], self.buffer[size:]
            if frame == b'V':
                peer.write(bytes(self.version) + b'#')
            elif frame == b'T\x00':
                peer.write(b'#')
            elif frame in self.answers:
                answer = self.answers.pop(frame)
                delay = 0.0
                if isinstance(answer, tuple):
                    answer, delay = answer
                if delay:
                    threading.Timer(delay, peer.write, (answer,)).start()
                else:
                    peer.write(answer)


class SingleByteLine:
    """4800 baud: 0x15 is answered with three bytes."""

    def heard(self, peer, speed, data):
        if speed == 4800 and 0x15 in data:
            peer.write(b'\x01\x02\x03')


def run(lines, model, firmware='', hang_up_after=None, env=None):
    """Runs pvhost on `lines` against a peer playing `model`, which hangs up `hang_up_after`
    seconds after pvhost's first result; returns (output lines, peer, log, seconds, end time).
    run.line_times holds when each output line came."""
    folder = tempfile.mkdtemp(prefix='pvserial.')
    source = os.path.join(FIRMWARE, firmware)
    for name in os.listdir(source):
        if name.endswith('.img'):
            shutil.copy(os.path.join(source, name), folder)
    records = [os.path.join(source, n) for n in os.listdir(source) if n.endswith('.fwinfo')]
    with open(os.path.join(folder, 'fwInfo.dat'), 'w') as out:
        out.write(f'{len(records)}\n')
        for record in records:
            out.write(''.join(open(record).readlines()[1:]))
    with open(os.path.join(folder, 'script.pvh'), 'w') as out:
        out.write('\n'.join(lines) + '\n')
    peer = Peer(model)
    peer.start()
    environment = dict(os.environ, PALVION_COM3=peer.path)
    environment.update(env or {})
    started = time.monotonic()
    process = subprocess.Popen([PVHOST, LIBRARY, 'script.pvh'], cwd=folder, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # pvhost flushes each result: note when each line came.
    output, times = [], []
    for line in process.stdout:
        output.append(line.rstrip('\n'))
        times.append(time.monotonic())
        if hang_up_after is not None and len(output) == 1:
            threading.Timer(hang_up_after, peer.hang_up).start()
    errors = process.stderr.read()
    process.wait(timeout=600)
    ended = time.monotonic()
    peer.stop()
    log = open(os.path.join(folder, 'debug.txt'), encoding='latin-1').read()
    shutil.rmtree(folder)
    if process.returncode != 0:
        failures.append(f'pvhost failed: {errors.strip()}')
        print(output, errors)
    run.line_times = times
    return output, peer, log, ended - started, ended


def closed_after_disable(peer, ended):
    """The slave was closed (the master read EIO) before pvhost ended."""
    return bool(peer.closed_at) and peer.closed_at[-1] < ended - 0.1


def mount_bus_cases():
    query = packet(0x0D, 0x10, 0x01)
    probes = [packet(0x0D, 0x10, 0xFE), packet(0x0D, 0x01, 0xFE),
              packet(0x0D, 0x10, 0x06, [0, 0, 0]), packet(0x0D, 0x11, 0x06, [0, 0, 0])]
    check(probes[0].hex() == '3b030d10fee2' and probes[3].hex() == '3b060d1106000000d6',
          'probe packets as the issue spells them')
    reply = Mount().reply(0x0D, 0x10, 0x01, [])
    status = [packet(0x0D, 0x10, 0x13), packet(0x0D, 0x11, 0x13)]
    lines = ['serialMode 3', 'enable 1 relay.img seep.bin 0', 'getSlewInfo',
             'send ' + query.hex(), f'recv {len(query) + len(reply)} 2000']
    for request in status:
        lines += ['send ' + request.hex(), f'recv {len(request) + 7} 2000']
    lines += ['sleep 50', 'getSlewInfo', 'enable 0', 'sleep 300']
    output, peer, log, _, ended = run(lines, MountBus())
    check(output[0] == 'enable=0', f'mount bus: start gives {output[0]}')
    check(output[1:4] == ['altSlewDone=0', 'azmSlewDone=0', 'altLevelDone=0'],
          'mount bus: nothing snooped before the replies')
    check(output[4] == 'send=1' and output[5] == 'recv=' + (query + reply).hex().upper(),
          f'mount bus: echo and reply through the relay: {output[5]}')
    check(output[10:13] == ['altSlewDone=1', 'azmSlewDone=1', 'altLevelDone=0'],
          f'mount bus: getSlewInfo follows the 0x13 replies: {output[10:13]}')
    runs = peer.segments()
    check(runs[0] == (9600, b'V' * 10), f'mount bus: ten unanswered V at 9600: {runs[0]}')
    check(runs[1][0] == 19200 and runs[1][1] == b''.join(probes + [query] + status),
          f'mount bus: probes, then the query unchanged: {runs[1][1].hex()}')
    check('using short RTS mode' in log, 'mount bus: device 0x01 answers: short RTS')
    check(closed_after_disable(peer, ended), 'mount bus: the port is closed after disable')

    output, peer, log, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0', 'enable 0'],
                                  MountBus(answer_device_01=False))
    check(output[:2] == ['enable=0', 'enable=0'], f'long RTS: {output}')
    check('using long RTS mode' in log, 'mount bus: device 0x01 silent: long RTS')

    # The peer hangs up while the line runs: disable still returns at once.
    output, peer, log, seconds, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0',
                                         'sleep 1000', 'send ' + query.hex(), 'sleep 100',
                                         'enable 0'], MountBus(), hang_up_after=0.5)
    check(output[0] == 'enable=0' and output[2] == 'enable=0',
          f'hang-up: start and stop: {output}')
    check('serial line lost' in log, 'hang-up: "serial line lost" logged')
    if len(run.line_times) == 3:
        stop = run.line_times[2] - run.line_times[1] - 0.1  # less the script's sleep
        check(stop < 1.0, f'hang-up: disable took {stop:.2f} s')


def pass_through_cases():
    query = packet(0x0D, 0x10, 0x01)
    frame = bytes.fromhex('5001100100000003')
    model = OlderController((3, 4), {frame: bytes.fromhex('12345623')})
    output, peer, log, _, ended = run(['serialMode 3', 'enable 1 relay.img seep.bin 0',
                                       'send ' + query.hex(), 'recv 9 2000', 'enable 0',
                                       'sleep 300'], model)
    check(output[:3] == ['enable=0', 'send=1', 'recv=3B06100D0112345640'],
          f'pass-through 3.4: {output[:3]}')
    check(peer.heard_at(9600) == b'VT\x00' + frame, f'pass-through: {peer.heard_at(9600)}')
    check('Got version 3.04' in log, 'pass-through: version logged')
    check(closed_after_disable(peer, ended), 'pass-through: the port is closed after disable')

    model_query = packet(0x0D, 0x10, 0x05)
    model = OlderController((2, 2), {b'm': bytes([0x07, 0x23])})
    output, peer, log, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0',
                                   'send ' + model_query.hex(), 'recv 7 2000', 'enable 0'],
                                  model)
    check(output[:3] == ['enable=0', 'send=1',
                         'recv=' + packet(0x10, 0x0D, 0x05, [0x07]).hex().upper()],
          f'pass-through 2.2: {output[:3]}')
    check(peer.heard_at(9600) == b'VT\x00m', f'pass-through 2.2: {peer.heard_at(9600)}')


def single_byte_cases():
    # After the probe's commands, the firmware's: unknown command 04 is dropped, 06 takes three
    # data bytes, 05 none.
    output, peer, log, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0',
                                   'sleep 500', 'send 04 06 010203 05', 'sleep 300',
                                   'enable 0'], SingleByteLine(), firmware='kx')
    check(output[0] == 'enable=0', f'single-byte 4800: {output}')
    check(peer.heard_at(4800) == bytes.fromhex('15 05 06000000 03 19 1A000000 17 06010203 05'),
          f'single-byte 4800: {peer.heard_at(4800).hex()}')

    # Flag bit 5, deaf at 4800: the controller line at 9600. The first command's answer comes
    # 300 ms late and holds the second back; the second gets none, so the third waits for the
    # hold's 1 s. (Each command is read before the firmware waits, so no host byte waits long
    # enough to lift the pacing.)
    first = bytes.fromhex('700100000003')
    model = OlderController((4, 3), {b'm': bytes([0x0A, 0x23]),
                                     first: (bytes.fromhex('11223323'), 0.3)})
    output, peer, log, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0',
                                   'send 01', 'send 01', 'recv 3 2000', 'send 01',
                                   'sleep 1500', 'enable 0'], model, firmware='hold')
    check(output[:5] == ['enable=0', 'send=1', 'send=1', 'recv=112233', 'send=1'],
          f'single-byte 9600: {output[:5]}')
    check('Got version 4.03' in log, 'single-byte 9600: version logged')
    heard = [(t, d) for t, s, d in peer.transcript if s == 9600]
    check(b''.join(d for _, d in heard) == b'VmT\x00' + first * 3,
          f'single-byte 9600: {b"".join(d for _, d in heard).hex()}')
    times = [t for t, d in heard if d == first]
    check(len(times) == 3 and times[1] - times[0] >= 0.28 and times[2] - times[1] >= 0.95,
          f'single-byte 9600: the hold spaces the commands: {times}')

    model = OlderController((4, 3), {b'm': bytes([0x0B, 0x23])})
    output, peer, log, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0'], model,
                                  firmware='hold')
    check(output[0] == 'enable=6', f'single-byte 9600, model 0B: {output[0]}')


def failure_cases():
    output, peer, log, seconds, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0'],
                                        Silent())
    check(output[0] == 'enable=6' and seconds < 8, f'silent: {output[0]} in {seconds:.1f} s')
    runs = peer.segments()
    check([s for s, _ in runs] == [9600, 19200, 9600], f'silent: speeds {runs}')
    if len(runs) == 3:
        check(runs[0][1] == b'V' * 10 and runs[1][1] == packet(0x0D, 0x10, 0xFE) * 3 and
              runs[2][1] == b'V' * 150, 'silent: 10 V, 3 mount tries, 150 V')

    output, _, _, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0'], Silent(),
                             env={'PALVION_COM3': '/nonexistent/tty'})
    check(output[0] == 'enable=4', f'missing path: {output[0]}')

    holder = Peer(Silent())
    held = os.open(holder.path, os.O_RDWR | os.O_NOCTTY)
    fcntl.flock(held, fcntl.LOCK_EX)
    output, _, log, _, _ = run(['serialMode 3', 'enable 1 relay.img seep.bin 0'], Silent(),
                               env={'PALVION_COM3': holder.path})
    os.close(held)
    os.close(holder.master)
    check(output[0] == 'enable=4', f'held port: {output[0]}')
    check(log.count('Error opening serial: ') == 11, 'held port: 11 attempts')


def cycle_cases():
    lines = ['serialMode 3', 'threads']
    lines += ['enable 1 relay.img seep.bin 0', 'enable 0'] * 200
    lines += ['threads']
    model = OlderController((3, 4), {})
    output, _, _, _, _ = run(lines, model)
    counts = [line for line in output if line.startswith(('threads=', 'fds='))]
    check(len(counts) == 4 and counts[:2] == counts[2:], f'200 cycles leave: {counts}')
    check(output.count('enable=0') == 400, 'every cycle starts and stops')


for case in (mount_bus_cases, pass_through_cases, single_byte_cases, failure_cases,
             cycle_cases):
    if not CASES or case.__name__[:-len('_cases')] in CASES:
        case()
if failures:
    sys.exit(f'{len(failures)} failures')
print('serial line: all cases passed')
