#!/usr/bin/env python3
"""The two stubs of a build differ in their manifest's execution level only.

    stub_manifests.py --machine x86|x64 SFX.EXE SFX_ADMIN.EXE

Reads each file's manifest out of its resources and checks its
requestedExecutionLevel (asInvoker, and requireAdministrator for the
elevated stub, neither with uiAccess), that both are programs for the
machine named, that every section but the resources holds the same bytes
in both, that every other resource is the same, and that the two manifests
are the same text but for the level."""
import argparse
import sys

import pe_file

LEVELS = ('asInvoker', 'requireAdministrator')


def check(machine, paths):
    stubs = [pe_file.read(path) for path in paths]
    problems = []
    manifests = []
    for path, stub, wanted in zip(paths, stubs, LEVELS):
        if stub.machine != machine:
            problems.append('%s: a program for %s, not %s' % (path, stub.machine, machine))
        manifest = stub.manifest()
        manifests.append(manifest)
        level, ui_access = pe_file.execution_level(manifest)
        if (level, ui_access) != (wanted, 'false'):
            problems.append('%s: level %s, uiAccess %s; expected %s, false' % (path, level, ui_access, wanted))
        print('%s: %s, %s, %d bytes' % (path, stub.machine, level, len(stub.data)))

    invoker, elevated = stubs
    if [s.name for s in invoker.sections] != [s.name for s in elevated.sections]:
        problems.append('other sections: %s and %s' % ([s.name for s in invoker.sections],
                                                       [s.name for s in elevated.sections]))
    else:
        resources = invoker.resource_section().name
        for one, other in zip(invoker.sections, elevated.sections):
            if one.name != resources and invoker.section_bytes(one) != elevated.section_bytes(other):
                problems.append('section %s differs' % one.name)
    others = [{k: v for k, v in s.resources().items() if k[0] != pe_file.RT_MANIFEST} for s in stubs]
    if others[0] != others[1]:
        problems.append('resources besides the manifest differ: %s' % sorted(
            set(others[0].items()) ^ set(others[1].items()), key=str)[:4])
    if manifests[0].replace('"%s"' % LEVELS[0], '"%s"' % LEVELS[1]) != manifests[1]:
        problems.append('the manifests differ in more than the level')
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--machine', required=True)
    parser.add_argument('stubs', nargs=2)
    args = parser.parse_args()
    problems = check(args.machine, args.stubs)
    for problem in problems:
        print('FAILED: ' + problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
