#!/usr/bin/env python3
"""Rewrites old paths of the layout component's core/ files to their layer folders.

core/ was split into core/kit/, core/services/ and core/windows/. A branch made before the split
still spells "Com/Layout/kelGuiLayoutBasic/core/Name.h" (and "core/Name.h" in comments and
CMake lists); after rebasing it, run this from the top of the tree to spell them anew:

    scripts/rewrite-core-paths.py

The layer of each name is read from where the file is now, so the script needs no list.
"""
import os
import re
import subprocess
import sys

CORE = 'Com/Layout/kelGuiLayoutBasic/core'
LAYERS = ('kit', 'services', 'windows')


def main():
    os.chdir(subprocess.check_output(['git', 'rev-parse', '--show-toplevel'], text=True).strip())
    where = {}
    for layer in LAYERS:
        for f in os.listdir(os.path.join(CORE, layer)):
            stem, ext = os.path.splitext(f)
            if ext in ('.h', '.cpp'):
                where[stem] = layer
    names = '|'.join(re.escape(n) for n in sorted(where, key=len, reverse=True))
    ref = re.compile(r'(?<![A-Za-z0-9_])core/(' + names + r')\.(h|cpp)\b')
    cmake_dir = re.compile(r'\$\{layout_core_dir\}/(' + names + r')\.(h|cpp)\b')
    cmake_bare = re.compile(r'(?<![A-Za-z0-9_/])(' + names + r')\.cpp\b')
    changed = []
    for path in subprocess.check_output(['git', 'ls-files'], text=True).splitlines():
        if not os.path.isfile(path):
            continue
        try:
            with open(path, encoding='utf-8') as f:
                text = f.read()
        except UnicodeDecodeError:
            continue
        new = ref.sub(lambda m: f'core/{where[m.group(1)]}/{m.group(1)}.{m.group(2)}', text)
        new = cmake_dir.sub(lambda m: f'${{layout_core_dir}}/{where[m.group(1)]}/{m.group(1)}.{m.group(2)}', new)
        if path == CORE + '/CMakeLists.txt':
            new = cmake_bare.sub(lambda m: f'{where[m.group(1)]}/{m.group(1)}.cpp', new)
        if new != text:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(new)
            changed.append(path)
    stray = [f for f in os.listdir(CORE) if f.endswith(('.h', '.cpp'))]
    for path in changed:
        print(path)
    if stray:
        print('files left at the top of core/ (move each to its layer with git mv): ' + ' '.join(sorted(stray)),
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
