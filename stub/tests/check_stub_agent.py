"""The auto-update agent from outside: its decision ladder, downloads it must refuse, the update
and inform steps through `stubtool agent` against loopback http and https servers (web_server.py),
placeholders through `stubtool expand`, the information dialog through `stubtool inform`, and
whole cycles run by the real agent (a setup file on build/bin/stub) with a fake setup engine.
Usage: check_stub_agent.py BIN_DIR"""
import configparser
import csv
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import check_stub_roles as roles
from PIL import Image
from package_format import scramble

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = None
CLOCK = 3980000000  # seconds since 30 Dec 1899, in 2026
TOKEN = 'secret'


def read_ini(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding='latin-1')
    return parser


def write_ini(path, sections):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    for name, keys in sections.items():
        parser[name] = {k: str(v) for k, v in keys.items()}
    with open(path, 'w', encoding='latin-1') as f:
        parser.write(f)


def inform_file(text, token=TOKEN):
    return b'|' + scramble(token.encode()) + ('|x|y|%s' % text).encode('latin-1')


def ladder(stdout):
    lines = stdout.splitlines()
    head = lines.index('tick,shot,level,reason,step')
    return [tuple(row[1:]) for row in csv.reader(lines[head + 1:])]


class AgentSandbox(roles.Sandbox):
    """An installed product: the agent, its .original record, a product folder and a test socket."""

    def setUp(self):
        super().setUp()
        self.app = self.path('app')
        self.www = self.path('www')
        os.makedirs(self.www)
        self.target = self.path('product')
        os.makedirs(self.target)

    def tearDown(self):
        self.end_started_programs()
        super().tearDown()

    def end_started_programs(self):
        """Agents the steps started (a restarted plain agent, the restarted product) end here."""
        for pid in [int(d) for d in os.listdir('/proc') if d.isdigit()]:
            try:
                if os.readlink('/proc/%d/exe' % pid).startswith(self.dir):
                    os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def agent(self, base, token=TOKEN):
        return self.pack(os.path.join(self.app, 'agent.exe'), extra=[
            '--auto-update', '--flags', '16', '--h2', '|%s|app.info|agent.exe|token:%s|||' % (base, token)])

    def update_package(self, name='update.exe', token=TOKEN, folder=None):
        path = os.path.join(folder or self.www, name)
        self.pack(path, extra=['--h2', '|||agent.exe|token:%s|||' % token])
        with open(path, 'rb') as f:
            data = f.read()
        return len(data), hashlib.sha256(data).hexdigest()

    def original(self, **keys):
        record = {'ProgramName': 'Product', 'VersionOriginal': 3, 'Stamp': 1, 'ProbeSecondsInterval': 3600,
                  'ProbeSecondsLast': 0, 'ReAskSecondsInterval': 0, 'ReAskSecondsLast': 0}
        record.update(keys)
        write_ini(os.path.join(self.app, 'app.original'), {
            'OriginalSetup': record, 'Directories': {'TargetDir': self.target},
            'AutoUpdate': {'s21': 'Nothing new', 's15': 'Close PROG_NAME', 's11': 'Download PROG_NAME?'}})

    def info(self, base, folder=None, general=None, inform=None, **keys):
        size = os.path.getsize(os.path.join(self.www, 'update.exe')) if os.path.exists(
            os.path.join(self.www, 'update.exe')) else 0
        setup = {'DownloadURL_UPDATE': base, 'NameOfUpdateFile': 'update.exe', 'SizeOfUpdateFile': size,
                 'VersionNew': 4, 'Stamp': 2, 'ProgramName': 'Product', 'ShutDownMethod': "Don't Shut Down"}
        setup.update(keys)
        sections = {'NewSetup': setup, 'General': general or {'AutoInform': 0}}
        if inform:
            sections['AutoInform'] = inform
        write_ini(os.path.join(folder or self.www, 'app.info'), sections)

    def run_agent(self, *args, ticks=1, answers=None, ca=False, env=None):
        options = ['--self', os.path.join(self.app, 'agent.exe'), '--ticks', ticks, '--clock', CLOCK]
        if answers is not None:
            options += ['--answers', self.write_answers(answers)]
        if ca:
            options += ['--ca-file', self.servers.ca]
        p = subprocess.run([os.path.join(BIN, 'stubtool'), 'agent', *map(str, options), '--', '/SleepX=0', *args],
                           capture_output=True, text=True, env=dict(self.env, FAKE_ENGINE_OK='1', **(env or {})),
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        return ladder(p.stdout), p.stderr

    def write_answers(self, text):
        path = self.path('answers-%d.txt' % len(os.listdir(self.dir)))
        with open(path, 'w') as f:
            f.write(text)
        return path

    def record(self):
        return read_ini(os.path.join(self.app, 'app.original'))['OriginalSetup']

    def agent_log(self):
        path = os.path.join(self.app, 'X_agent.log')
        if not os.path.exists(path):
            return ''
        with open(path, encoding='latin-1') as f:
            return f.read()

    def set_test_mode(self, url):
        folder = self.path('data', 'stub', 'registry')
        os.makedirs(folder, exist_ok=True)
        write_ini(os.path.join(folder, 'HKEY_CURRENT_USER.ini'),
                  {'Software\\Wintrope\\Orlisk\\AutoUpdate': {'TestMode': 1, 'TestModeURL': url}})


class Ladder(AgentSandbox):
    def test_levels_and_reasons(self):
        base = self.www
        self.update_package()
        size = os.path.getsize(os.path.join(self.www, 'update.exe'))
        ask_no = {'RequestConfirmationBeforeDownload': 1}  # a passed ladder stops at the question
        cases = [
            # name, .original keys, .info keys (None: no .info), args, expected (shot, level, reason)
            ('no .info file', {}, None, [], ('1', '0', 'Error downloading .INFO file')),
            ('no installed version', {'VersionOriginal': 0}, {}, [], ('1', '1', 'Error reading .ORIGINAL file')),
            ('the same stamp', {'Stamp': 2}, {}, [], ('1', '2', 'Too early for retesting')),
            ('the same stamp, re-ask due', {'Stamp': 2, 'ReAskSecondsInterval': 10, 'ReAskSecondsLast': CLOCK - 11},
             ask_no, [], ('1', '6', 'OK')),
            ('the same stamp, re-ask not yet', {'Stamp': 2, 'ReAskSecondsInterval': 10,
                                                'ReAskSecondsLast': CLOCK - 10}, {}, [],
             ('1', '2', 'Too early for retesting')),
            ('the same stamp, a manual check', {'Stamp': 2}, {'VersionNew': 3}, ['/TEST=2'],
             ('1', '3', 'New version is not higher then old version')),
            ('equal versions', {}, {'VersionNew': 3}, [], ('1', '3', 'New version is not higher then old version')),
            ('valid versions 3,5 with 5', {'VersionOriginal': 5}, dict(ask_no, VersionNew=6, ValidVersions='3,5'), [],
             ('1', '6', 'OK')),
            ('valid versions 3,5 with 35', {'VersionOriginal': 35}, {'VersionNew': 36, 'ValidVersions': '3,5'}, [],
             ('1', '4', '"Valid for version" mismatch')),
            ('size off by 99', {}, dict(ask_no, SizeOfUpdateFile=size + 99), [], ('1', '6', 'OK')),
            ('size off by 100', {}, {'SizeOfUpdateFile': size - 100}, [], ('1', '5', 'Download file size error')),
            ('not due yet', {'ProbeSecondsLast': CLOCK - 3599}, {}, [], ('0', '', '')),
            ('due', {'ProbeSecondsLast': CLOCK - 3600}, ask_no, [], ('1', '6', 'OK')),
            ('interval -1 never checks', {'ProbeSecondsInterval': -1}, {}, [], ('0', '', '')),
            ('interval -1, a forced check', {'ProbeSecondsInterval': -1}, ask_no, ['/TEST=1'], ('1', '6', 'OK')),
        ]
        for name, record, info, args, expected in cases:
            with self.subTest(name):
                self.agent(base)
                self.original(**record)
                info_path = os.path.join(self.www, 'app.info')
                if os.path.exists(info_path):
                    os.remove(info_path)
                if info is not None:
                    self.info(base, **info)
                rows, err = self.run_agent(*args, answers='6\n' if '/TEST=2' in args else None)
                shot, level, reason = expected
                self.assertEqual(rows[0][:3], (shot, level, reason), err)
                if level == '6':
                    self.assertEqual(rows[0][3], 'update:0')
                    self.assertIn('box=Confirm|Download Product?', err)
                if shot == '1':
                    self.assertIn('GetOkToPerformAU = %s - %s' % (level, reason), self.agent_log())
                    self.assertEqual(self.record()['ProbeSecondsLast'], str(CLOCK))

    def test_an_interval_of_zero_checks_once(self):
        self.agent(self.www)
        self.original(ProbeSecondsInterval=0, VersionOriginal=0)
        self.info(self.www)
        rows, _ = self.run_agent(ticks=4)
        self.assertEqual([r[0] for r in rows], ['1', '0', '0', '0'])

    def test_the_start_delay_is_three_ticks(self):
        self.agent(self.www)
        self.original(VersionOriginal=0)
        self.info(self.www)
        p = subprocess.run([os.path.join(BIN, 'stubtool'), 'agent', '--self', os.path.join(self.app, 'agent.exe'),
                            '--ticks', '5', '--clock', str(CLOCK)], capture_output=True, text=True, env=self.env,
                           timeout=60)
        self.assertEqual([r[0] for r in ladder(p.stdout)], ['0', '0', '0', '1', '0'], p.stderr)

    def test_test_mode_reads_a_folder_and_never_the_web(self):
        self.update_package()
        self.agent('http://127.0.0.1:9/nowhere')
        self.original()
        self.info('http://127.0.0.1:9/nowhere', RequestConfirmationBeforeDownload=1)
        self.set_test_mode(self.www)
        rows, err = self.run_agent()
        self.assertEqual(rows[0], ('1', '6', 'OK', 'update:0'), err)
        self.assertIn('TestMode=TRUE', self.agent_log())
        self.set_test_mode('http://127.0.0.1:9/nowhere')
        self.original()
        rows, err = self.run_agent()
        self.assertEqual(rows[0][:3], ('1', '0', 'Error downloading .INFO file'), err)

    def test_a_link_in_place_of_the_package_is_replaced_not_written_through(self):
        self.update_package()
        self.agent(self.www)
        self.original()
        self.info(self.www)
        victim = self.path('victim.txt')
        with open(victim, 'w') as f:
            f.write('keep me')
        os.makedirs(self.app, exist_ok=True)
        os.symlink(victim, os.path.join(self.app, 'update.exe'))
        rows, err = self.run_agent()
        self.assertEqual(rows[0], ('1', '6', 'OK', 'update:1'), err)
        with open(victim) as f:
            self.assertEqual(f.read(), 'keep me')
        self.assertEqual(len(self.engine_runs()), 1)

    def test_manual_checks_report(self):
        self.agent(self.www)
        self.original()
        self.info(self.www, VersionNew=3)
        rows, err = self.run_agent('/TEST=2', answers='6\n')
        self.assertEqual(rows[0][1], '3')
        self.assertIn('box=Attention|Nothing new', err)
        os.remove(os.path.join(self.www, 'app.info'))
        rows, err = self.run_agent('/TEST=2', answers='6\n')
        self.assertEqual(rows[0][1], '0')
        self.assertIn('box=Error|File not Found!', err)


class Offline(AgentSandbox):
    def test_a_manual_check_without_a_network_says_so(self):
        if subprocess.run(['unshare', '-n', 'true'], capture_output=True).returncode != 0:
            self.skipTest('no network namespace can be made here')
        self.agent('http://127.0.0.1:9')
        write_ini(os.path.join(self.app, 'app.original'), {
            'OriginalSetup': {'VersionOriginal': 3}, 'AutoUpdate': {'s2': 'No Internet!'}})
        p = subprocess.run(['unshare', '-n', os.path.join(BIN, 'stubtool'), 'agent', '--self',
                            os.path.join(self.app, 'agent.exe'), '--answers', self.write_answers('6\n'), '--',
                            '/SleepX=0', '/TEST=2'], capture_output=True, text=True, env=self.env, timeout=60)
        self.assertEqual(ladder(p.stdout)[0][1], '0', p.stderr)
        self.assertIn('box=Error|No Internet!<P><P>No network interface is up.', p.stderr)


class WithServers(AgentSandbox):
    """Loopback http and https servers over the published folder, and a product program."""
    @classmethod
    def setUpClass(cls):
        roles.WebStub.setUpClass.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        roles.WebStub.tearDownClass.__func__(cls)

    def setUp(self):
        super().setUp()
        self.env['PRODUCT_LOG'] = self.path('product.log')
        self.www = self.servers.root
        for name in os.listdir(self.www):
            os.remove(os.path.join(self.www, name))

    def cycle(self, info_scheme, update_scheme, sha=None, token=TOKEN, ca=True, **info):
        size, digest = self.update_package(token=token)
        self.agent(self.servers.url(info_scheme))
        self.original()
        keys = dict(info)
        if sha is not None:
            keys['SHA256OfUpdateFile'] = digest if sha == 'right' else '0' * 64
        self.info(self.servers.url(update_scheme), **keys)
        if os.path.exists(os.path.join(self.app, 'X_agent.log')):
            os.remove(os.path.join(self.app, 'X_agent.log'))
        return self.run_agent(ca=ca)

    def product(self, name='product'):
        """A product program inside TargetDir that notes each start in product.log and runs until
        it is ended."""
        path = os.path.join(self.target, name)
        if not os.path.exists(path):
            source = self.path('product.c')
            with open(source, 'w') as f:
                f.write('#include <stdio.h>\n#include <stdlib.h>\n#include <unistd.h>\n'
                        'int main(void) { FILE* f = fopen(getenv("PRODUCT_LOG"), "a"); fputs("start\\n", f);'
                        ' fclose(f); for (;;) pause(); }\n')
            subprocess.run(['cc', '-o', path, source], check=True)
        p = subprocess.Popen([path], env=self.env)
        self.children.append(p)
        self.assertTrue(roles.wait_for(lambda: self.product_starts() == 1))
        return path, p

    def product_starts(self):
        log = self.env['PRODUCT_LOG']
        if not os.path.exists(log):
            return 0
        with open(log) as f:
            return len(f.read().splitlines())


class Steps(WithServers):
    def test_only_verified_updates_run(self):
        cases = [
            # name, .info scheme, update scheme, sha, token, system certificates, refusal
            ('https with the test authority', 'https', 'https', None, TOKEN, False, None),
            ('http with the SHA-256 from an https .info', 'https', 'http', 'right', TOKEN, False, None),
            ('http without a SHA-256', 'https', 'http', None, TOKEN, False, 'Unverified Download!'),
            ('a wrong SHA-256 over https', 'https', 'https', 'wrong', TOKEN, False, 'Unverified Download!'),
            ('the SHA-256 from a plain-http .info', 'http', 'http', 'right', TOKEN, False, 'Unverified Download!'),
            ('a wrong token', 'https', 'https', None, 'other', False, 'Bad Secret Token!'),
            ('the system certificates', 'https', 'https', None, TOKEN, True, 'Error downloading .INFO file'),
        ]
        for name, info_scheme, update_scheme, sha, token, system, refusal in cases:
            with self.subTest(name):
                rows, err = self.cycle(info_scheme, update_scheme, sha, token, ca=not system)
                runs = self.engine_runs()
                version = self.record()['VersionOriginal']
                if refusal is None:
                    self.assertEqual(rows[0], ('1', '6', 'OK', 'update:1'), err)
                    self.assertEqual(len(runs), 1)
                    info_path = os.path.join(self.app, 'app.info')
                    self.assertIn('/OriginalInfoFile=' + info_path, runs[0]['args'])
                    self.assertIn('/AutoUpdateProg', runs[0]['args'])
                    self.assertEqual(version, '4')
                    self.assertIn('/_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|', self.agent_log())
                else:
                    self.assertEqual(runs, [], err)
                    self.assertEqual(version, '3')
                    if system:
                        self.assertEqual(rows[0][1], '0')
                    else:
                        self.assertEqual(rows[0][3], 'update:0')
                        self.assertIn('ERROR: ' + refusal, self.agent_log())
                        self.assertIn(refusal, err)
                self.assertFalse(os.path.exists(os.path.join(self.app, 'update.exe')), 'the package is deleted')
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.end_started_programs()
                for name_ in ('X_agent.log', 'app.info'):
                    if os.path.exists(os.path.join(self.app, name_)):
                        os.remove(os.path.join(self.app, name_))

    def test_the_product_is_shut_down_by_each_method_and_restarted(self):
        for method in ('Using WM_CLOSE', 'Using WM_QUIT', 'Using Terminate Process'):
            with self.subTest(method):
                path, p = self.product()
                self.cycle('https', 'https', RunningProcess='<Application Folder>\\sub\\..\\product',
                           ShutDownMethod=method, RestartProcess=1)
                p.wait(timeout=10)
                self.assertEqual(self.product_starts(), 2, self.agent_log())
                self.assertIn('Shut Down Process() - START  (%s)  Method: %s' % (path, method), self.agent_log())
                self.end_started_programs()
                os.remove(self.env['PRODUCT_LOG'])

    def test_the_message_box_method_asks_until_the_product_has_ended(self):
        path, p = self.product()
        self.update_package()
        self.agent(self.servers.url('https'))
        self.original()
        self.info(self.servers.url('https'), RunningProcess=path, ShutDownMethod='Issue a Message Box')
        errors = self.path('agent.err')
        with open(errors, 'w') as err:
            agent = subprocess.Popen([os.path.join(BIN, 'stubtool'), 'agent', '--self', os.path.join(self.app, 'agent.exe'),
                                      '--clock', str(CLOCK), '--ca-file', self.servers.ca, '--', '/SleepX=0'],
                                     stdout=subprocess.PIPE, stderr=err, text=True, env=dict(self.env, FAKE_ENGINE_OK='1'))
        self.children.append(agent)

        def boxes():
            with open(errors) as f:
                return f.read().count('box=Attention|Close product')
        self.assertTrue(roles.wait_for(lambda: boxes() >= 2, 60))
        self.assertEqual(self.engine_runs(), [], 'nothing runs while the product does')
        p.kill()
        out, _ = agent.communicate(timeout=60)
        self.assertEqual(ladder(out)[0][3], 'update:1')
        self.assertEqual(len(self.engine_runs()), 1)

    def test_a_program_outside_the_install_folders_is_never_shut_down(self):
        for running in ('/bin/sleep', self.path('elsewhere', 'product'), '<Application Folder>\\..\\product'):
            with self.subTest(running):
                sleeper = subprocess.Popen(['/bin/sleep', '600'])
                self.children.append(sleeper)
                rows, err = self.cycle('https', 'https', RunningProcess=running,
                                       ShutDownMethod='Using Terminate Process', RestartProcess=1)
                self.assertEqual(rows[0][3], 'update:1', err)
                time.sleep(0.5)
                self.assertIsNone(sleeper.poll(), 'the sleep survives')
                self.assertIn('RunningProcess outside the install folders', self.agent_log())

    def test_inform_shows_the_text_and_keeps_the_version(self):
        cases = [
            ('with a page', TOKEN, 'http://example.org/new', 'inform=New Version|Download|300x200|'
             'http://example.org/new|Version 4 is out', '4'),
            ('without a page', TOKEN, '', 'inform=New Version|Download|300x200||Version 4 is out', '4'),
            ('a wrong token', 'other', '', 'box=Error|Bad Secret Token!', '3'),
        ]
        for name, token, page, expected, version in cases:
            with self.subTest(name):
                with open(os.path.join(self.www, 'news.txt'), 'wb') as f:
                    f.write(inform_file('Version 4 is out', token))
                size = os.path.getsize(os.path.join(self.www, 'news.txt'))
                self.agent(self.servers.url('https'))
                self.original()
                self.info(self.servers.url('https'), general={'AutoInform': 1},
                          inform={'NameOfInformFile': 'news.txt', 'SizeOfInformFile': size,
                                  'DownloadURL_INFORM': page, 'AutoInformW': 300, 'AutoInformH': 200})
                rows, err = self.run_agent(ca=True)
                self.assertIn(expected, err)
                self.assertEqual(rows[0][3], 'inform:1' if version == '4' else 'inform:0')
                self.assertEqual(self.record()['VersionOriginal'], version)
                self.assertEqual(self.engine_runs(), [])


class RealAgent(WithServers):
    """A whole cycle run by the program: the plain agent started with /DELAY=0 starts its X_ copy,
    which checks at once. The .info file comes from the loopback http server; the package from a
    folder (over plain http the program would need a verified https .info, and only the harness
    trusts the test authority)."""

    def test_a_whole_update_cycle(self):
        packages = self.path('packages')
        os.makedirs(packages)
        self.update_package(folder=packages)
        agent = self.agent(self.servers.url('http'))
        self.original()
        self.info(packages, RunningProcess='<Application Folder>\\product', ShutDownMethod='Using WM_CLOSE',
                  RestartProcess=1, SizeOfUpdateFile=os.path.getsize(os.path.join(packages, 'update.exe')))
        self.product()
        reports = []
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.path('rt', 'stub-%d.sock' % os.getpid()))
        listener.listen(16)

        def serve():
            while True:
                try:
                    conn, _ = listener.accept()
                except OSError:
                    return
                with conn:
                    reports.append(conn.makefile().readline().strip())
        threading.Thread(target=serve, daemon=True).start()
        try:
            p = self.run_stub(agent, '/DELAY=0', '/WM_MSG=%d:777' % os.getpid(),
                              env={'FAKE_ENGINE_OK': '1', 'PRODUCT_LOG': self.env['PRODUCT_LOG']})
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(roles.wait_for(lambda: '.. ReStartAutoUpdateExe() - End' in self.agent_log(), 90),
                            self.agent_log())
            [run] = self.engine_runs()
            self.assertIn('/OriginalInfoFile=' + os.path.join(self.app, 'app.info'), run['args'])
            self.assertIn('/AutoUpdateProg', run['args'])
            record = self.record()
            self.assertEqual((record['VersionOriginal'], record['Stamp']), ('4', '2'))
            for key in ('ProbeSecondsLast', 'ReAskSecondsLast'):
                self.assertGreater(int(record[key]), CLOCK - 400 * 86400)
                self.assertRegex(record['__' + key], r'^\d\d-[A-Z]{3}-\d{4}  \d\d:\d\d:\d\d$')
            log = self.agent_log()
            self.assertIn('GetOkToPerformAU = 6 - OK', log)
            self.assertIn('/_ZZ=99 /WAIT=10 /TRANSIENT=', log)
            self.assertEqual(self.product_starts(), 2, 'the product was shut down and restarted')
            self.assertTrue(roles.wait_for(lambda: {'777 %d %d' % (code, phase) for code in (40, 41, 42)
                                                    for phase in (1, 2)} <= set(reports)), reports)
            # The plain agent waits ten seconds, then starts a fresh X_ copy.
            x_path = os.path.join(self.app, 'X_agent.exe')
            self.assertTrue(roles.wait_for(lambda: log.count('=== START === ' + x_path) <
                                           self.agent_log().count('=== START === ' + x_path), 40))
        finally:
            listener.close()

    def test_a_product_that_ignores_the_request_is_waited_for_until_the_agent_is_stopped(self):
        packages = self.path('packages')
        os.makedirs(packages)
        self.update_package(folder=packages)
        # A script's program is its interpreter: a copy of python inside the product folder.
        python = os.path.join(self.target, 'python3')
        shutil.copy(sys.executable, python)
        stubborn = subprocess.Popen([python, '-c', 'import signal, time\n'
                                     'signal.signal(signal.SIGTERM, signal.SIG_IGN)\ntime.sleep(600)'])
        self.children.append(stubborn)
        agent = self.agent(self.servers.url('http'))
        self.original()
        self.info(packages, RunningProcess=python, ShutDownMethod='Using WM_CLOSE',
                  SizeOfUpdateFile=os.path.getsize(os.path.join(packages, 'update.exe')))
        self.assertEqual(self.run_stub(agent, '/DELAY=0', env={'FAKE_ENGINE_OK': '1'}).returncode, 0)
        self.assertTrue(roles.wait_for(lambda: "Shut Down Process() - START" in self.agent_log(), 60), self.agent_log())
        time.sleep(2)
        self.assertNotIn('Shut Down Process() - END', self.agent_log(), 'the agent waits for the product')
        x_path = os.path.join(self.app, 'X_agent.exe')
        [x_pid] = [int(d) for d in os.listdir('/proc') if d.isdigit() and roles.SpanAndAgent.exe_of(d) == x_path]
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.path('rt', 'stub-%d.sock' % x_pid))
            s.sendall(b'1125 32 0\n')  # the stop flag
            self.assertEqual(s.makefile().readline().strip(), '0')
        self.assertTrue(roles.wait_for(lambda: 'PerformAutoUpdate() - END    Result=FALSE' in self.agent_log(), 30),
                        self.agent_log())
        self.assertEqual(self.engine_runs(), [])
        self.assertEqual(self.record()['VersionOriginal'], '3')
        self.assertIsNone(stubborn.poll())


class Placeholders(roles.Sandbox):
    def expand(self, text, *options):
        return self.stubtool('expand', text, *options)[0]['text']

    def test_placeholders(self):
        src = os.path.dirname(os.path.realpath(os.path.join(BIN, 'stubtool')))
        cases = [
            ('a folder, a backslash and a name', '<Application Folder>\\app.exe', ['--suffix', '\\'],
             '/opt/app\\app.exe'),
            ('any case, no suffix at the end', 'x <APPLICATION folder>', ['--suffix', '\\'], 'x /opt/app'),
            ('no suffix before a blank', '<Application Folder> x', ['--suffix', '\\'], '/opt/app x'),
            ('a list takes no suffixes', '|<WinDir>|<SrcDir>|', ['--suffix', '\\'], '|/usr|%s|' % src),
            ('a suffix inside a text', '<Common Folder>x', ['--suffix', '\\'], '/opt/common\\x'),
            ('<Date=9> stays', 'a <Date=9> b', [], 'a <Date=9> b'),
            ('<Date= without > stays', 'a <Date=6', [], 'a <Date=6'),
            ('<InstallDir> goes with <Application Folder>', '<Application Folder>;<InstallDir>', [], '/opt/app;'),
            ('<InstallDir> alone', '<InstallDir>\\bin', ['--suffix', '\\'], '/opt/app\\bin'),
            ('a name that is no placeholder', '<NoSuch> <Auxiliary Folder>', [], '<NoSuch> /opt/aux'),
            ('drives and disks', '<WinDrive>x <InstallDisk>y', [], '/x y'),
            ('dots resolved', '<Application Folder>\\sub\\..\\bin', ['--dots'], '/opt/app/bin'),
            ('a list with dots', '|/a/../b|c|', ['--dots'], '|/b|c|'),
            ('named values', '<Name> <Other>', ['--named', '|<Name>=value|'], 'value <Other>'),
        ]
        for name, text, options, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.expand(text, '--folders', '--install', '/opt/app,/opt/common,/opt/aux',
                                             *options), expected)

    def test_dates(self):
        today = time.localtime()
        months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
                  'October', 'November', 'December']
        self.assertEqual(self.expand('<Date=#>'), '%02d/%s/%d' % (today.tm_mday, months[today.tm_mon - 1],
                                                                 today.tm_year))
        self.assertEqual(self.expand('<Date=6>'), time.strftime('%Y-%m-%d'))
        self.assertEqual(self.expand('<Date=1>'), time.strftime('%d-%m-%y'))
        days = (time.mktime(time.localtime()) - time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, -1))) // 86400
        self.assertIn(int(self.expand('<Date=0>')), (days, days + 1))


class Inform(roles.Sandbox):
    def inform(self, *args, env=None):
        return self.stubtool('inform', '--title', 'New Version', '--text', 'Version 4', *args, env=env)[0]

    def test_the_button_and_its_band(self):
        cases = [
            ('with an address', ['--url', 'https://example.org/'], '100,327,160,25'),
            ('without one', [], 'none'),
            ('a blank address', ['--url', '   '], 'none'),
            ('a file address', ['--url', 'file:///etc/passwd'], 'none'),
            ('resized', ['--url', 'http://example.org/', '--resize', '500x300'], '170,267,160,25'),
        ]
        for name, args, button in cases:
            with self.subTest(name):
                png = self.path('inform.png')
                v = self.inform('--width', '360', '--height', '360', '--png', png, *args)
                self.assertEqual((v['result'], v['button']), ('1', button))
                with Image.open(png) as grab:
                    image = grab.convert('RGB')
                # The band under the text: button face below a shadow line, 43 pixels high.
                w, h = image.size
                top, band, line = image.getpixel((1, 5)), image.getpixel((1, h - 5)), image.getpixel((1, h - 43))
                if button == 'none':
                    self.assertEqual(band, top)
                else:
                    self.assertNotEqual(band, top)
                    self.assertNotIn(line, (band, top))

    def test_the_button_opens_the_page_in_the_browser(self):
        tools = self.path('tools')
        os.makedirs(tools)
        record = self.path('opened.txt')
        with open(os.path.join(tools, 'xdg-open'), 'w') as f:
            f.write('#!/bin/sh\necho "$1" >> %s\n' % record)
        os.chmod(os.path.join(tools, 'xdg-open'), 0o755)
        env = {'PATH': tools + os.pathsep + os.environ['PATH']}
        v = self.inform('--url', ' https://example.org/new ', '--click', env=env)
        self.assertEqual(v['opened'], 'https://example.org/new')
        self.assertTrue(roles.wait_for(lambda: os.path.exists(record)))
        with open(record) as f:
            self.assertEqual(f.read(), 'https://example.org/new\n')
        v = self.inform('--url', 'file:///etc/passwd', '--click', env=env)
        self.assertEqual(v['opened'], '')


if __name__ == '__main__':
    BIN = sys.argv.pop(1)
    roles.BIN = BIN
    unittest.main()
