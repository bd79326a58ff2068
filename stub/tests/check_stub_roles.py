"""The stub program from outside: setup files made of build/bin/stub with a fake setup engine
(fake_engine.py) run as a user runs them, the span copy, the plain agent and its X_ copy, the web
stub against loopback http and https servers (web_server.py, a certificate authority made with
openssl), downloads and message boxes through stubtool.
Usage: check_stub_roles.py BIN_DIR"""
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = None
DEFAULT_BUTTONS = '|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|'


def wait_for(predicate, seconds=30.0, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def values_of(text):
    return dict(line.split('=', 1) for line in text.splitlines() if '=' in line)


class Sandbox(unittest.TestCase):
    """Private temporary, runtime and data folders for the stub and its engine."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(dir=os.environ.get('TMPDIR'))
        self.dir = self.tmp.name
        for name in ('tmp', 'rt', 'data', 'home'):
            os.makedirs(self.path(name), mode=0o700)
        self.log = self.path('engine.log')
        self.env = dict(os.environ, TMPDIR=self.path('tmp'), XDG_RUNTIME_DIR=self.path('rt'),
                        XDG_DATA_HOME=self.path('data'), HOME=self.path('home'),
                        QT_QPA_PLATFORM='offscreen', FAKE_ENGINE_LOG=self.log)
        self.children = []

    def tearDown(self):
        for p in self.children:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.tmp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def pack(self, out, start='Engine.exe', args='', files=None, extra=()):
        """A setup file: build/bin/stub with the fake engine (and `files`) appended."""
        src = tempfile.mkdtemp(dir=self.dir)
        shutil.copy(os.path.join(HERE, 'fake_engine.py'), os.path.join(src, 'Engine.exe'))
        for name, data in (files or {'readme.txt': b'read me\n'}).items():
            with open(os.path.join(src, name), 'wb') as f:
                f.write(data)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        cmd = [os.path.join(BIN, 'stubtool'), 'pack', '--host', os.path.join(BIN, 'stub'), '--out', out,
               '--start', start, '--args', args, *extra, src]
        subprocess.run(cmd, check=True, capture_output=True, timeout=120)
        if os.path.exists(out):
            os.chmod(out, 0o755)
        return out

    def run_stub(self, setup, *args, env=None, timeout=60):
        return subprocess.run([setup, *args], env=dict(self.env, **(env or {})), capture_output=True,
                              text=True, timeout=timeout)

    def stubtool(self, *args, env=None, timeout=120):
        p = subprocess.run([os.path.join(BIN, 'stubtool'), *map(str, args)], capture_output=True, text=True,
                           env=dict(self.env, **(env or {})), timeout=timeout)
        self.assertEqual(p.returncode, 0, p.stderr)
        return values_of(p.stdout), p.stderr

    def engine_runs(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def leftovers(self):
        """What the stub left in the shared temporary folder."""
        return os.listdir(self.path('tmp'))


class EngineStart(Sandbox):
    def test_engine_line_is_split_by_the_quoting_rules(self):
        cases = [('plain', 'setup', 'tmp'), ('blanks', 'dir with blanks', 'tmp with blanks')]
        for name, folder, tmp in cases:
            with self.subTest(name):
                os.makedirs(self.path(tmp), exist_ok=True)
                setup = self.pack(self.path(folder, 'setup'), args='/x')
                if os.path.exists(self.log):
                    os.remove(self.log)
                p = self.run_stub(setup, '/y', env={'TMPDIR': self.path(tmp)})
                self.assertEqual(p.returncode, 0, p.stderr)
                [run] = self.engine_runs()
                self.assertEqual(os.path.basename(run['program']), 'Engine.exe')
                self.assertTrue(os.path.dirname(run['program']).startswith(self.path(tmp, 'SETUP_')), run)
                self.assertEqual(run['args'][:2], ['/x', '/y'])
                self.assertRegex(run['args'][2], r'^/TH_ID=_\d+$')
                self.assertEqual(run['args'][3:], ['/OriginExe=' + setup])
                self.assertTrue(run['atom_present'])
                self.assertEqual(run['folder_files'], ['Engine.exe', 'readme.txt'])
                self.assertEqual(os.listdir(self.path(tmp)), [], 'the extraction folder is removed')

    def test_switches_the_engine_never_gets_twice_or_at_all(self):
        setup = self.pack(self.path('setup'))
        p = self.run_stub(setup, '/OriginExe=/elsewhere/setup.exe', '/SpanCdLvl=1',
                          '/SpanDiskFName1=' + setup, '/z')
        self.assertEqual(p.returncode, 0, p.stderr)
        [run] = self.engine_runs()
        self.assertEqual([a for a in run['args'] if a.startswith('/OriginExe=')], ['/OriginExe=/elsewhere/setup.exe'])
        self.assertFalse([a for a in run['args'] if a.startswith('/Span')], run['args'])
        self.assertIn('/z', run['args'])

    def test_success_is_the_atom_gone_and_the_exit_code_is_kept(self):
        setup = self.pack(self.path('setup'))
        cases = [({'FAKE_ENGINE_OK': '1'}, '1', '0'), ({'FAKE_ENGINE_EXIT': '5'}, '0', '5'),
                 ({'FAKE_ENGINE_OK': '1', 'FAKE_ENGINE_EXIT': '-9'}, '1', '137')]
        for env, success, code in cases:
            with self.subTest(env=env):
                v, err = self.stubtool('run', setup, '--', '/q', env=env)
                self.assertEqual((v['engine_started'], v['engine_success'], v['last_exit_code'], v['folder_removed']),
                                 ('1', success, code, '1'), err)
                self.assertFalse([n for n in os.listdir(self.path('rt')) if n.startswith('AutoUpdateAtom')])
        self.assertEqual(self.leftovers(), [])

    def test_the_stub_waits_while_the_engine_dialog_lives(self):
        setup = self.pack(self.path('setup'))
        started = time.monotonic()
        v, err = self.stubtool('run', setup, env={'FAKE_ENGINE_OK': '1', 'FAKE_ENGINE_HOLD': '4'})
        self.assertGreaterEqual(time.monotonic() - started, 4.0)
        self.assertEqual(v['engine_success'], '1', err)

    def test_space_box_is_asked_unless_hidden_and_a_refusal_extracts_nothing(self):
        setup = self.pack(self.path('setup'), extra=['--flags', '1'])
        refuse = self.path('refuse.txt')
        with open(refuse, 'w') as f:
            f.write('2\n')
        cases = [('refused', [], refuse, 1, '0'), ('hidden', ['/hide'], refuse, 0, '1'),
                 ('a button the box lacks', [], self.write_answers('6\n'), 1, '0')]
        for name, args, answers, boxes, started in cases:
            with self.subTest(name):
                v, err = self.stubtool('run', setup, '--answers', answers, '--', *args)
                self.assertEqual(err.count('box=Confirm|'), boxes, err)
                if boxes:
                    self.assertIn('Continue with Setup?', err)
                self.assertEqual(v['engine_started'], started)
                self.assertEqual(v['folder_removed'], '1')
        self.assertEqual(self.leftovers(), [])

    def write_answers(self, text):
        path = self.path('answers-%d.txt' % len(os.listdir(self.dir)))
        with open(path, 'w') as f:
            f.write(text)
        return path

    def test_a_second_start_from_the_same_path_ends_at_once(self):
        setup = self.pack(self.path('setup'))
        first = subprocess.Popen([setup], env=dict(self.env, FAKE_ENGINE_HOLD='8'))
        self.children.append(first)
        self.assertTrue(wait_for(self.engine_runs))
        started = time.monotonic()
        second = self.run_stub(setup)
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertIsNone(first.poll(), 'the first still waits for its engine')
        self.assertEqual(second.returncode, 0)
        first.wait(timeout=60)
        self.assertEqual(len(self.engine_runs()), 1)

    def test_a_runtime_folder_that_is_a_link_is_refused(self):
        setup = self.pack(self.path('setup'))
        os.symlink(self.path('rt'), self.path('rt-link'))
        p = self.run_stub(setup, env={'XDG_RUNTIME_DIR': self.path('rt-link')})
        self.assertEqual(p.returncode, 0)
        self.assertIn('is a link', p.stderr)
        self.assertEqual(self.engine_runs(), [])
        # (Qt makes its own runtime folder there when the given one is a link.)
        self.assertEqual([n for n in self.leftovers() if n.startswith('SETUP_')], [])

    def test_a_package_with_a_refused_item_starts_no_engine(self):
        setup = self.pack(self.path('setup'), files={'..\\evil.txt': b'x'})
        v, err = self.stubtool('run', setup)
        self.assertEqual(v['engine_started'], '0', err)
        self.assertEqual(self.engine_runs(), [])


class Closing(Sandbox):
    def test_a_close_during_extraction_starts_nothing_and_removes_the_folder(self):
        setup = self.pack(self.path('setup'), files={'big.bin': os.urandom(4 << 20)})
        for closes in (1, 2):
            with self.subTest(closes=closes):
                stub = subprocess.Popen([setup], env=self.env)
                self.children.append(stub)
                socket_path = self.path('rt', 'stub-%d.sock' % stub.pid)
                # The job makes its folder first, then waits a second before it extracts.
                self.assertTrue(wait_for(lambda: os.path.exists(socket_path) and self.leftovers(), step=0.02))
                for _ in range(closes):
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                        s.connect(socket_path)
                        s.sendall(b'16 0 0\n')
                        s.makefile().readline()
                self.assertEqual(stub.wait(timeout=60), 0)
                self.assertEqual(self.engine_runs(), [])
                self.assertEqual(self.leftovers(), [])


class SpanAndAgent(Sandbox):
    def test_span_copy_runs_the_second_stage_from_the_parts(self):
        big = {'data%d.bin' % i: os.urandom(60000) for i in range(3)}
        self.pack(self.path('disk', 'setup'), files=big, extra=['--span', '70000', '--stored'])
        parts = sorted(os.listdir(self.path('disk')))
        self.assertGreaterEqual(len(parts), 3, parts)
        setup = self.path('disk', 'setup')
        shutil.copy(self.path('disk', 'setup.001'), setup)
        os.chmod(setup, 0o755)
        p = self.run_stub(setup, '/q')
        self.assertEqual(p.returncode, 0, p.stderr)
        runs = wait_for(self.engine_runs)
        [run] = runs
        self.assertEqual(run['args'][0], '/q')
        self.assertRegex(run['args'][1], r'^/TH_ID=_\d+$')
        self.assertEqual(run['args'][2:], ['/OriginExe=' + setup])
        self.assertEqual(run['folder_files'], sorted(['Engine.exe'] + list(big)))
        # The Y_ copy deletes itself and its folder; its own extraction folder goes too.
        self.assertTrue(wait_for(lambda: self.leftovers() == []), self.leftovers())

    def test_plain_agent_starts_its_x_copy_and_forwards_switches(self):
        folder = self.path('app')
        agent = self.pack(os.path.join(folder, 'agent.exe'), extra=['--auto-update', '--flags', '16',
                                                                    '--h2', '|||agent.exe||||'])
        reports = []
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(self.path('rt', 'stub-%d.sock' % os.getpid()))
        server.listen(4)

        def serve():
            for _ in range(2):
                conn, _ = server.accept()
                with conn:
                    reports.append(conn.makefile().readline().strip())
        listener = threading.Thread(target=serve, daemon=True)
        listener.start()
        p = self.run_stub(agent, '/TRANSIENT=1|0|1|0|1|0|1|0', '/DELAY=7', '/WM_MSG=%d:777' % os.getpid(),
                          '/TEST=0', '/STOP=300')
        self.assertEqual(p.returncode, 0, p.stderr)
        x_path = os.path.join(folder, 'X_agent.exe')
        x_pid = wait_for(lambda: next((int(d) for d in os.listdir('/proc') if d.isdigit()
                                       and self.exe_of(d) == x_path), None))
        self.assertTrue(x_pid)
        self.assertEqual(os.stat(x_path).st_mode & 0o777, 0o700)
        with open('/proc/%d/cmdline' % x_pid, 'rb') as f:
            x_args = f.read().split(b'\0')[1:-1]
        self.assertEqual(x_args, [b'/TRANSIENTx=1|0|1|0|1|0|1|0', b'/SleepX=7'])
        listener.join(timeout=15)
        self.assertEqual(sorted(reports), ['777 50 %d' % x_pid, '777 51 1125'])
        with open(os.path.join(folder, 'X_agent.log'), encoding='latin-1') as f:
            log = f.read()
        for line in ('PostProcessMessage(wm_ShutDown) to: ' + x_path,
                     'PostProcessMessage(wm_LocalMsg) to: %s - :%d:777:' % (x_path, os.getpid()),
                     'PostProcessMessage(wm_AgentMsg) to: %s - AU_PerformUpdateCycle (0)' % x_path):
            self.assertIn(line, log)
        self.assertEqual(self.send(x_pid, '1125 7 0'), '0')  # the agent's stage
        # A second plain start while X_ runs makes no new copy but still forwards.
        p = self.run_stub(agent, '/STOP=300')
        self.assertEqual(p.returncode, 0)
        self.assertEqual(log.count('Create X_ File'), 1)
        # A first close only cancels; a second one ends the agent, which deletes itself.
        self.send(x_pid, '16 0 0')
        self.send(x_pid, '16 0 0')
        self.assertTrue(wait_for(lambda: not os.path.exists(x_path)))
        server.close()

    @staticmethod
    def exe_of(pid):
        try:
            return os.readlink('/proc/%s/exe' % pid)
        except OSError:
            return None

    def send(self, pid, line):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.path('rt', 'stub-%d.sock' % pid))
            s.sendall((line + '\n').encode())
            return s.makefile().readline().strip()


class Servers:
    """An http and an https server (a test certificate authority) over one folder."""

    def __init__(self, root):
        self.root = root
        self.ca = os.path.join(root, '..', 'ca.pem')
        cert, key = os.path.join(root, '..', 'server.pem'), os.path.join(root, '..', 'server.key')
        make_certificates(os.path.dirname(self.ca), self.ca, cert, key)
        self.log = os.path.join(root, '..', 'requests.log')
        self.procs = []
        self.http = self.start([])
        self.https = self.start(['--cert', cert, '--key', key])

    def start(self, extra):
        p = subprocess.Popen(['/usr/bin/python3', os.path.join(HERE, 'web_server.py'), '--root', self.root,
                              '--log', self.log, *extra], stdout=subprocess.PIPE, text=True)
        self.procs.append(p)
        return int(p.stdout.readline())

    def url(self, scheme, path=''):
        return '%s://127.0.0.1:%d%s' % (scheme, self.http if scheme == 'http' else self.https, path)

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()


def make_certificates(folder, ca, cert, key):
    def openssl(*args):
        subprocess.run(['openssl', *args], check=True, capture_output=True, cwd=folder)
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', ca, '-days', '2',
            '-subj', '/CN=Stub Test CA')
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', 'server.csr', '-subj', '/CN=127.0.0.1')
    with open(os.path.join(folder, 'san.cnf'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1\n')
    openssl('x509', '-req', '-in', 'server.csr', '-CA', ca, '-CAkey', 'ca.key', '-CAcreateserial', '-out', cert,
            '-days', '2', '-extfile', 'san.cnf')


class WebStub(Sandbox):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.TemporaryDirectory(dir=os.environ.get('TMPDIR'))
        os.makedirs(os.path.join(cls.shared.name, 'www'))
        cls.servers = Servers(os.path.join(cls.shared.name, 'www'))

    @classmethod
    def tearDownClass(cls):
        cls.servers.stop()
        cls.shared.cleanup()

    def real_setup(self, token='secret'):
        """The real setup file on the server: a package with the engine and a setup token."""
        name = 'real-%s.bin' % token
        path = os.path.join(self.servers.root, name)
        if not os.path.exists(path):
            self.pack(path, extra=['--h3', '||%s|1|token:%s|||' % (name, token)])
        with open(path, 'rb') as f:
            return name, hashlib.sha256(f.read()).hexdigest()

    def web_stub(self, source, name, sha='', always='1', token='secret', size='0'):
        return self.pack(self.path('web', 'websetup'), extra=[
            '--web', '--h3', '|%s|%s|%s|token:%s|%s|%s|' % (source, name, always, token, size, sha)])

    def assert_refused(self, err, text):
        self.assertIn('box=Error|', err)
        self.assertIn(text, err)
        self.assertEqual(self.engine_runs(), [])

    def test_downloads_run_only_what_can_be_trusted(self):
        name, sha = self.real_setup()
        wrong_token_name, _ = self.real_setup('other')
        ca = ['--ca-file', self.servers.ca]
        https, http = self.servers.url('https'), self.servers.url('http')
        cases = [
            ('https, the test authority', https, name, '', ca, None),
            ('http with its SHA-256', http, name, sha, [], None),
            ('https, the system certificates', https, name, '', [], 'Unable to open Internet Connection'),
            ('http without a SHA-256', http, name, '', [], 'Unverified Download!'),
            ('a wrong SHA-256', https, name, '0' * 64, ca, 'Bad CRC!'),
            ('a wrong token', https, wrong_token_name, '', ca, 'Bad Secret Token!'),
            ('a 404 page', https, 'missing.bin', '', ca, 'File Not Found !'),
            ('a server killed mid-file', https + '/__cut', name, '', ca, 'Download Aborted'),
            ('redirected from https to http', self.servers.url('https', '/__https/%d' % self.servers.http), name,
             '', ca, 'Unable to open Internet Connection'),
        ]
        for title, source, file, digest, options, refusal in cases:
            with self.subTest(title):
                if os.path.exists(self.log):
                    os.remove(self.log)
                stub = self.web_stub(source, file, digest)
                v, err = self.stubtool('run', stub, *options)
                if refusal:
                    self.assert_refused(err, refusal)
                    self.assertEqual(v['engine_started'], '0')
                else:
                    self.assertEqual(v['engine_started'], '1', err)
                    self.assertEqual(len(self.engine_runs()), 1)
                self.assertEqual(self.leftovers(), [])
                downloads = self.path('rt', 'downloads')
                finished = [n for n in os.listdir(downloads) if n == file] if os.path.isdir(downloads) else []
                self.assertEqual(finished, [], 'the downloaded setup is deleted after use')

    def test_a_neighbouring_setup_file_runs_without_a_download(self):
        name, sha = self.real_setup()
        for digest, runs in ((sha, 1), ('f' * 64, 0)):
            with self.subTest(digest=digest):
                if os.path.exists(self.log):
                    os.remove(self.log)
                stub = self.web_stub(self.servers.url('https'), name, digest, always='0')
                shutil.copy(os.path.join(self.servers.root, name), self.path('web', name))
                before = len(self.servers.requests())
                v, err = self.stubtool('run', stub)
                self.assertEqual(len(self.engine_runs()), runs, err)
                self.assertEqual(len(self.servers.requests()), before)
                self.assertTrue(os.path.exists(self.path('web', name)), 'a neighbouring file is kept')


class Downloads(Sandbox):
    @classmethod
    def setUpClass(cls):
        WebStub.setUpClass.__func__(cls)
        cls.files = {}
        for name, size in (('big.bin', 200000), ('fifty.bin', 50000), ('one.bin', 1), ('nine.bin', 9),
                           ('huge.bin', 1100000)):
            data = os.urandom(size)
            with open(os.path.join(cls.servers.root, name), 'wb') as f:
                f.write(data)
            cls.files[name] = data

    @classmethod
    def tearDownClass(cls):
        WebStub.tearDownClass.__func__(cls)

    def download(self, path, *options):
        return self.stubtool('download', self.servers.url('http', path), *options)[0]

    def progress(self, path, *options):
        p = subprocess.run([os.path.join(BIN, 'stubtool'), 'download', self.servers.url('http', path), *options],
                           capture_output=True, text=True, env=self.env, timeout=60)
        return [line[len('progress='):] for line in p.stdout.splitlines() if line.startswith('progress=')]

    def sha(self, name):
        return hashlib.sha256(self.files[name]).hexdigest()

    def test_chunks_and_tiny_files(self):
        cases = [('fifty.bin', 5000, 11), ('big.bin', 10240, 21), ('nine.bin', 1, 10), ('one.bin', 1, 2)]
        for name, chunk, lines in cases:
            with self.subTest(name):
                target = self.path(name)
                texts = self.progress('/' + name, '--to', target)
                size = len(self.files[name])
                self.assertEqual(texts[0], '0/%d Bytes   ' % size)
                self.assertEqual(len(texts), lines, texts)
                done = [int(t.split('/')[0]) for t in texts[1:]]
                self.assertEqual(done, [min(size, chunk * (k + 1)) for k in range(len(done))])
                with open(target, 'rb') as f:
                    self.assertEqual(f.read(), self.files[name])

    def test_resume_after_an_abort_and_restart_after_a_change(self):
        target = self.path('big.bin')
        source = os.path.join(self.servers.root, 'big.bin')
        v = self.download('/big.bin', '--to', target, '--abort-after', '60000')
        self.assertEqual(v['error'], 'Download Aborted')
        self.assertFalse(os.path.exists(target))
        [partial] = [n for n in os.listdir(self.dir) if n.startswith('big.bin.')]
        kept = os.path.getsize(self.path(partial))
        before = len(self.servers.requests())
        v = self.download('/big.bin', '--to', target)
        self.assertEqual((v['error'], v['bytes'], v['sha256']), ('', '200000', self.sha('big.bin')))
        self.assertIn('GET /big.bin bytes=%d-' % kept, self.servers.requests()[before:])
        # A changed Last-Modified: the old partial file is no use, the download starts over.
        self.download('/big.bin', '--to', self.path('again.bin'), '--abort-after', '60000')
        os.utime(source, (time.time() - 86400, time.time() - 86400))
        before = len(self.servers.requests())
        v = self.download('/big.bin', '--to', self.path('again.bin'))
        self.assertEqual((v['error'], v['sha256']), ('', self.sha('big.bin')))
        self.assertEqual([r for r in self.servers.requests()[before:] if 'bytes=' in r], [])
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith('again.bin.')], [])

    def test_a_partial_file_that_is_a_link_is_removed_not_followed(self):
        source = os.path.join(self.servers.root, 'fifty.bin')
        t = time.localtime(int(os.path.getmtime(source)))
        dos = ((t.tm_year - 1980) << 25 | t.tm_mon << 21 | t.tm_mday << 16 | t.tm_hour << 11 | t.tm_min << 5
               | t.tm_sec // 2)
        victim = self.path('victim.txt')
        with open(victim, 'w') as f:
            f.write('keep me')
        target = self.path('fifty.bin')
        os.symlink(victim, '%s.%d' % (target, 50000 + dos))
        v = self.download('/fifty.bin', '--to', target)
        self.assertEqual((v['error'], v['sha256']), ('', self.sha('fifty.bin')))
        with open(victim) as f:
            self.assertEqual(f.read(), 'keep me')
        self.assertFalse(os.path.islink(target))

    def test_a_server_without_ranges_starts_over(self):
        target = self.path('big.bin')
        self.download('/__norange/big.bin', '--to', target, '--abort-after', '60000')
        v = self.download('/__norange/big.bin', '--to', target)
        self.assertEqual((v['error'], v['bytes'], v['sha256']), ('', '200000', self.sha('big.bin')))

    def test_memory_downloads_and_failures(self):
        cases = [('/fifty.bin', '', '50000', 'fifty.bin'), ('/huge.bin', 'larger than 1 MiB', None, None),
                 ('/missing.bin', 'File Not Found !', '0', None), ('/__cut/big.bin', 'Download Aborted', None, None)]
        for path, error, size, name in cases:
            with self.subTest(path):
                v = self.download(path)
                self.assertIn(error, v['error']) if error else self.assertEqual(v['error'], '')
                if size is not None:
                    self.assertEqual(v['bytes'], size)
                if name:
                    self.assertEqual(v['sha256'], self.sha(name))
        self.assertEqual(sorted(os.listdir(self.dir)), ['data', 'home', 'rt', 'tmp'], 'memory downloads make no files')


class MessageBoxes(Sandbox):
    def box(self, *args):
        return self.stubtool('msgbox', *args)[0]

    def test_boxes(self):
        long_line = 'W' * 400
        cases = [
            # name, arguments, expected values
            ('Yes/No time-out answers No', ['--style', '24', '--timeout', '200'], {'result': '7'}),
            ('OK/Cancel time-out answers Cancel', ['--style', '21', '--timeout', '200'], {'result': '2'}),
            ('OK time-out answers OK', ['--style', '30', '--timeout', '200'], {'result': '1'}),
            ('heading for owner 0', ['--style', '10', '--title', 'Error', '--text', 'x', '--close'],
             {'bold': '0:5', 'caption': 'Error', 'result': '0'}),
            ('no heading for owner 1', ['--style', '10', '--title', 'Error', '--text', 'x', '--owner', '1', '--close'],
             {'bold': '', 'caption': 'Error'}),
            ('default index 1 of two', ['--style', '124', '--close'], {'focus': '1', 'buttons': '&Yes|&No'}),
            ('default index 2 of two wraps', ['--style', '224', '--close'], {'focus': '0'}),
            ('a bold word', ['--style', '0', '--owner', '1', '--text', 'a <b>word</b> b', '--close'], {'bold': '2:4'}),
            ('a lone closing tag', ['--style', '0', '--owner', '1', '--text', 'a </B> b', '--close'], {'bold': ''}),
            ('Alt and the accelerator', ['--style', '24', '--keys', 'Alt+n'], {'result': '7'}),
            ('a letter key', ['--style', '23', '--keys', 'c'], {'result': '2', 'buttons': '&Yes|&No|&Cancel'}),
            ('arrows wrap, Enter chooses', ['--style', '23', '--keys', 'Left,Enter'], {'result': '2', 'focus': '2'}),
            ('Tab moves on', ['--style', '22', '--keys', 'Tab,Tab,Enter'], {'result': '5'}),
            ('a click', ['--style', '21', '--click', '1'], {'result': '2'}),
            ('closed', ['--style', '21', '--close'], {'result': '0'}),
            ('short text: the narrowest box', ['--style', '0', '--owner', '1', '--text', 'x', '--close'],
             {'width': '360'}),
            ('a line wider than 600 pixels', ['--style', '0', '--owner', '1', '--text', long_line, '--close'],
             {'width': str(610 + 8 + 64 + 54)}),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                if '--title' not in args:
                    args = args + ['--title', 'Confirm']
                if '--text' not in args:
                    args = args + ['--text', 'Continue?']
                v = self.box(*args)
                self.assertEqual({k: v[k] for k in expected}, expected, v)

    def test_a_long_line_counts_a_line_height_per_600_pixels(self):
        def height(text):
            return int(self.box('--style', '0', '--owner', '1', '--text', text, '--close', '--title', 't')['height'])
        three, four = height('W<P>W<P>W'), height('W<P>W<P>W<P>W')
        wide = height('W' * 120 + '<P>W<P>W')
        line = four - three
        self.assertGreater(line, 5)
        self.assertGreaterEqual(wide - three, line)  # the wide line takes at least two line heights

    def test_right_to_left_and_a_grab(self):
        png = self.path('box.png')
        v = self.box('--style', '21', '--charset', '177', '--title', 'Confirm', '--text', 'Shalom', '--close',
                     '--png', png)
        self.assertEqual(v['result'], '0')
        with open(png, 'rb') as f:
            self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')


if __name__ == '__main__':
    BIN = sys.argv.pop(1)
    unittest.main()
