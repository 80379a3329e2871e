#!/usr/bin/env python3
"""Holds the README and docs/*.md to the code, so that nothing they say
about files, tests and commands goes stale.

    check_docs.py links [--ctest-dir DIR]...
    check_docs.py commands --mksfx MKSFX --stub SFX.EXE --work DIR

links: every relative link and picture resolves (a file of the repository,
and an anchor to a heading of the document it names); every picture in
docs/ is shown somewhere; every repository path named in backticks exists
(a glob matches, a name without extension has a file of that stem, a bare
source file name has a file of that name); every test named on a line that
starts with "Tests:" is one that CTest lists in one of the given build
folders; every `make TARGET` named is a target of the Makefile, and every
target the Makefile's opening comment lists is named in the README.

commands: every fenced block says what it is. `text` and `ini` blocks are
shown, not run. The others are run in order, each document in a sandbox of
its own that looks like the top of a checkout: build/host/packer/mksfx and
build/win32/sfx.exe are the programs given, examples/ and tools/ the
repository's, and the files a reader brings are at hand (kennwort.txt, a
password file; cert.pem and key.pem, a throwaway code-signing certificate).
- `sh`: each command (lines joined at a trailing backslash) runs in bash
  and must succeed; but a `make` command is not run from here (it would
  rebuild what is under test): its target and every VAR=value it sets must
  be the Makefile's, and `make -n` must accept it. `make test` is the run
  this check is part of; `make demo` runs its recipe script here; a target
  that `test` or `demo` depends on (directly or further down) is run by
  them; any other (benchmarks, fuzzing, screenshots) is checked by the dry
  run alone, and says so.
- `python`: runs with python3 and must succeed.
- `bat`: a Windows command line: the program, made by a command before it,
  runs under Wine (tools/wine-run) in a fresh empty folder and must exit
  with 0.
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(REPO, 'tools', 'wine-run')
SHOWN_ONLY = {'text', 'ini'}
RUN = {'sh', 'python', 'bat'}
# Extensions of names that stand for a file of the repository when named
# without a folder.
SOURCE_EXTENSIONS = ('.cpp', '.h', '.py', '.sh', '.cmake', '.rc', '.md', '.png', '.java', '.manifest')
COMMAND_SECONDS = 300

failures = []


def fail(where, message):
    failures.append('%s: %s' % (where, message))


# ---- Reading Markdown --------------------------------------------------------

class Document:
    """A Markdown file: its fenced blocks, its paragraphs outside them
    (lines joined, so that a span or link broken across lines is whole) and
    its headings' anchors."""

    def __init__(self, path):
        self.path = path
        self.name = os.path.relpath(path, REPO)
        self.blocks = []        # (line number, info string, text)
        self.paragraphs = []    # (line number, text)
        self.anchors = set()
        self._read(open(path, encoding='utf-8').read().split('\n'))

    def _read(self, lines):
        fence = None
        counts = {}
        paragraph, start = [], 0
        for number, line in enumerate(lines, 1):
            if fence is not None:
                if line.strip() == fence[1]:
                    self.blocks.append((fence[0], fence[2], '\n'.join(fence[3])))
                    fence = None
                else:
                    fence[3].append(line[fence[4]:] if line[:fence[4]].strip() == '' else line)
                continue
            opened = re.fullmatch(r'(\s*)(```+)\s*(\S*)\s*', line)
            if opened:
                self._end_paragraph(paragraph, start)
                paragraph = []
                fence = [number, opened.group(2), opened.group(3), [], len(opened.group(1))]
                continue
            heading = re.fullmatch(r'#{1,6}\s+(.*?)\s*#*\s*', line)
            if heading:
                anchor = slug(heading.group(1))
                self.anchors.add(anchor if anchor not in counts else '%s-%d' % (anchor, counts[anchor]))
                counts[anchor] = counts.get(anchor, 0) + 1
            if line.strip() == '':
                self._end_paragraph(paragraph, start)
                paragraph = []
            else:
                if not paragraph:
                    start = number
                paragraph.append(line.strip())
        self._end_paragraph(paragraph, start)
        if fence is not None:
            fail(self.name, 'line %d: a fenced block is never closed' % fence[0])

    def _end_paragraph(self, paragraph, start):
        if paragraph:
            self.paragraphs.append((start, ' '.join(paragraph)))


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped (code
    spans' backticks too), blanks as hyphens."""
    return re.sub(r'[^\w\- ]', '', heading.strip().lower()).replace(' ', '-')


def spans(text):
    return re.findall(r'`([^`]+)`', text)


def documents():
    paths = [os.path.join(REPO, 'README.md')] + sorted(glob.glob(os.path.join(REPO, 'docs', '*.md')))
    return [Document(path) for path in paths]


def makefile_targets():
    text = open(os.path.join(REPO, 'Makefile'), encoding='utf-8').read()
    rules = {}
    for found in re.finditer(r'^([a-z][a-z0-9-]*)\s*:(?!=)([^\n]*)', text, re.M):
        rules[found.group(1)] = found.group(2).split('|')[0].split()
    return text, rules


# ---- links -------------------------------------------------------------------

def check_link(doc, line, target, by_path):
    if re.match(r'[a-z][a-z0-9+.-]*:', target):
        return   # a URL: not this check's
    path, _, anchor = target.partition('#')
    where = '%s:%d' % (doc.name, line)
    full = os.path.normpath(os.path.join(os.path.dirname(doc.path), path)) if path else doc.path
    if not full.startswith(REPO + os.sep) or not os.path.exists(full):
        fail(where, 'the link %s names no file of the repository' % target)
        return
    if anchor:
        named = by_path.get(full)
        if named is None:
            fail(where, 'the link %s has an anchor into a file that is not one of the documents' % target)
        elif anchor not in named.anchors:
            fail(where, 'the link %s names no heading of %s' % (target, named.name))


def named_path_exists(span, top_folders, basenames):
    if '/' in span:
        if span.split('/')[0] not in top_folders:
            return True   # build/ outputs, /dev/shm, ...: not the repository's
        full = os.path.join(REPO, span.rstrip('/'))
        return bool(glob.glob(full) or glob.glob(full + '.*'))
    return span in basenames


def check_links(ctest_dirs):
    docs = documents()
    by_path = {doc.path: doc for doc in docs}
    tracked = subprocess.run(['git', 'ls-files'], cwd=REPO, capture_output=True, text=True).stdout.split()
    top_folders = {name.split('/')[0] for name in tracked if '/' in name}
    basenames = {os.path.basename(name) for name in tracked}
    makefile, rules = makefile_targets()
    tests = ctest_names(ctest_dirs)
    shown_pictures = set()
    for doc in docs:
        for line, text in doc.paragraphs:
            where = '%s:%d' % (doc.name, line)
            for image, target in re.findall(r'(!?)\[[^\]]*\]\(([^)\s]+)\)', text):
                check_link(doc, line, target, by_path)
                if image:
                    shown_pictures.add(os.path.normpath(os.path.join(os.path.dirname(doc.path), target)))
            for span in spans(text):
                looks_like_file = re.fullmatch(r'[\w.\-/*]+', span) and (
                    '/' in span or span.endswith(SOURCE_EXTENSIONS))
                if looks_like_file and not named_path_exists(span, top_folders, basenames):
                    fail(where, '`%s` names no file of the repository' % span)
                words = span.split()
                if len(words) >= 2 and words[0] == 'make' and words[1] not in rules:
                    fail(where, '`%s`: the Makefile has no target %s' % (span, words[1]))
            if text.startswith('Tests:'):
                named = spans(text)
                if not named:
                    fail(where, 'a Tests: line names no test')
                for name in named:
                    if name not in tests:
                        fail(where, 'CTest lists no test %s' % name)
    for picture in sorted(glob.glob(os.path.join(REPO, 'docs', '*.png'))):
        if picture not in shown_pictures:
            fail(os.path.relpath(picture, REPO), 'no document shows this picture')
    # The entry points the Makefile's opening comment lists are the README's to show.
    header = re.match(r'(#[^\n]*\n)+', makefile).group(0)
    readme = by_path[os.path.join(REPO, 'README.md')]
    shown = {word for _, text in readme.paragraphs for span in spans(text) for word in span.split()}
    shown |= {word for _, _, block in readme.blocks for word in block.split()}
    for target in re.findall(r'^#\s+make (\S+)', header, re.M):
        if target not in shown:
            fail('README.md', 'the Makefile lists `make %s`, which the README does not show' % target)
    print('links: %d documents, %d tests listed by CTest' % (len(docs), len(tests)))


def ctest_names(dirs):
    names = set()
    for folder in dirs:
        listing = subprocess.run(['ctest', '--test-dir', folder, '-N'], capture_output=True, text=True)
        found = re.findall(r'^\s*Test\s+#\d+: (.+?)(?:\s+#.*)?$', listing.stdout, re.M)
        if listing.returncode != 0 or not found:
            fail(folder, 'CTest lists no tests there (is the build configured and built?)')
        names.update(found)
    return names


# ---- commands ----------------------------------------------------------------

def logical_lines(block):
    """The commands of a shell block: lines joined where one ends in a
    backslash, blank and comment-only lines left out."""
    commands, current = [], ''
    for line in block.split('\n'):
        if line.endswith('\\'):
            current += line[:-1] + ' '
            continue
        current += line
        if current.strip() and not current.strip().startswith('#'):
            commands.append(current.strip())
        current = ''
    return commands


def prerequisites_of(target, rules, seen=None):
    seen = set() if seen is None else seen
    for name in rules.get(target, []):
        if name in rules and name not in seen:
            seen.add(name)
            prerequisites_of(name, rules, seen)
    return seen


def recipe_of(makefile, target):
    found = re.search(r'^%s\s*:[^\n]*\n((?:\t[^\n]*\n)+)' % re.escape(target), makefile, re.M)
    return [line.strip().lstrip('@') for line in found.group(1).splitlines()] if found else []


def check_make(where, command, log):
    words = shlex.split(command, comments=True)
    makefile, rules = makefile_targets()
    targets = [w for w in words[1:] if '=' not in w]
    settings = [w.split('=', 1)[0] for w in words[1:] if '=' in w]
    if len(targets) != 1 or targets[0] not in rules:
        fail(where, '%s: not one target of the Makefile' % command)
        return
    target = targets[0]
    for name in settings:
        if not re.search(r'\$[({]%s[)}]|^%s\s*\??=' % (name, name), makefile, re.M):
            fail(where, '%s: the Makefile does not read %s' % (command, name))
    # Not the options of a make this check may run under (make test's own).
    env = {k: v for k, v in os.environ.items() if k not in ('MAKEFLAGS', 'MFLAGS', 'MAKELEVEL')}
    dry = subprocess.run(['make', '-n', '-C', REPO] + words[1:], env=env, capture_output=True, text=True)
    if dry.returncode != 0:
        fail(where, '%s: make -n refuses it:\n%s' % (command, dry.stderr))
        return
    if target == 'test':
        log.append('%s: the run this check is part of' % command)
    elif target == 'demo':
        recipe = recipe_of(makefile, 'demo')
        script = os.path.join(REPO, recipe[0]) if len(recipe) == 1 else ''
        if not os.path.isfile(script):
            fail(where, '%s: its recipe is not one script of the repository: %s' % (command, recipe))
            return
        # The demo leaves the Wine session of the tests running.
        env = dict(env, SFX_KEEP_WINE_SESSION='1')
        run = subprocess.run([script], cwd=REPO, env=env, capture_output=True, text=True,
                             timeout=COMMAND_SECONDS)
        if run.returncode != 0:
            fail(where, '%s: %s exits with %d:\n%s%s' % (command, recipe[0], run.returncode, run.stdout, run.stderr))
        log.append('%s: ran %s (exit %d)' % (command, recipe[0], run.returncode))
    elif any(target in prerequisites_of(top, rules) for top in ('test', 'demo')):
        users = [top for top in ('test', 'demo') if target in prerequisites_of(top, rules)]
        log.append('%s: dry run; make %s runs it' % (command, ' and make '.join(users)))
    else:
        log.append('%s: dry run only (long runs are not a test\'s)' % command)


def make_sandbox(folder, mksfx, stub):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, 'build', 'host', 'packer'))
    os.makedirs(os.path.join(folder, 'build', 'win32'))
    os.symlink(os.path.abspath(mksfx), os.path.join(folder, 'build', 'host', 'packer', 'mksfx'))
    os.symlink(os.path.abspath(stub), os.path.join(folder, 'build', 'win32', 'sfx.exe'))
    for name in ('examples', 'tools'):
        os.symlink(os.path.join(REPO, name), os.path.join(folder, name))
    with open(os.path.join(folder, 'kennwort.txt'), 'w') as f:
        f.write('Geheimnis 2.0\n')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'key.pem',
                    '-out', 'cert.pem', '-days', '2', '-subj', '/CN=Beispiel'],
                   cwd=folder, check=True, capture_output=True)


def run_shell(where, sandbox, command, log):
    run = subprocess.run(['bash', '-euo', 'pipefail', '-c', command], cwd=sandbox, capture_output=True,
                         text=True, timeout=COMMAND_SECONDS)
    if run.returncode != 0:
        fail(where, '%s\nexits with %d:\n%s%s' % (command, run.returncode, run.stdout, run.stderr))
    log.append('ran: %s' % (command if len(command) < 100 else command[:97] + '...'))


def run_windows(where, sandbox, line, number, log):
    words = line.split()
    program = os.path.join(sandbox, words[0])
    if not os.path.isfile(program):
        fail(where, '%s: no command before it made %s' % (line, words[0]))
        return
    folder = os.path.join(sandbox, 'run-%d' % number)
    os.makedirs(folder)
    env = dict(os.environ, SFX_WINE_TIMEOUT='120')
    run = subprocess.run([WINE_RUN, program] + words[1:], cwd=folder, env=env, capture_output=True, text=True,
                         timeout=COMMAND_SECONDS)
    if run.returncode != 0:
        fail(where, '%s: exit code %d under Wine:\n%s%s' % (line, run.returncode, run.stdout, run.stderr))
    made = sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)
    log.append('ran under Wine: %s (exit %d; made %s)' % (line, run.returncode, ', '.join(made) or 'nothing'))


def check_commands(mksfx, stub, work):
    for doc in documents():
        sandbox = os.path.join(work, doc.name.replace('/', '_'))
        sandbox_made = False
        log = []
        for index, (line, info, block) in enumerate(doc.blocks):
            where = '%s:%d' % (doc.name, line)
            if info in SHOWN_ONLY:
                continue
            if info not in RUN:
                fail(where, 'a fenced block must say what it is (%s to run, %s to show)'
                     % (', '.join(sorted(RUN)), ', '.join(sorted(SHOWN_ONLY))))
                continue
            if not sandbox_made:
                make_sandbox(sandbox, mksfx, stub)
                sandbox_made = True
            if info == 'python':
                run = subprocess.run([sys.executable, '-'], input=block, cwd=sandbox, capture_output=True,
                                     text=True, timeout=COMMAND_SECONDS)
                if run.returncode != 0:
                    fail(where, 'the Python block exits with %d:\n%s' % (run.returncode, run.stderr))
                log.append('ran the Python block of line %d' % line)
            for number, command in enumerate(logical_lines(block) if info != 'python' else []):
                if info == 'bat':
                    run_windows(where, sandbox, command, index * 100 + number, log)
                elif command.split()[0] == 'make':
                    check_make(where, command, log)
                else:
                    run_shell(where, sandbox, command, log)
        for entry in log:
            print('%s: %s' % (doc.name, entry))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=['links', 'commands'])
    parser.add_argument('--ctest-dir', action='append', default=[])
    parser.add_argument('--mksfx')
    parser.add_argument('--stub')
    parser.add_argument('--work')
    args = parser.parse_args()
    if args.mode == 'links':
        check_links(args.ctest_dir)
    else:
        if not (args.mksfx and args.stub and args.work):
            parser.error('commands needs --mksfx, --stub and --work')
        check_commands(args.mksfx, args.stub, args.work)
    for failure in failures:
        print('FAILED ' + failure, file=sys.stderr)
    print('%d failure(s)' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
