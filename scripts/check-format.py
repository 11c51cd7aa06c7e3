#!/usr/bin/env python3
"""Fails, naming the files, when a C++ file is not as .clang-format lays it out.

Usage: check-format.py <clang-format> [source root]
"""
import os
import runpy
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def source_files(root):
    # The same files the include check reads.
    check_includes = runpy.run_path(os.path.join(HERE, "check-includes.py"))
    return list(check_includes["source_files"](root))


def main():
    clang_format = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..")
    files = source_files(root)
    result = subprocess.run([clang_format, "--dry-run", "--Werror", *files], cwd=root,
                            capture_output=True, text=True)
    unformatted = sorted({line.split(":", 1)[0] for line in result.stderr.splitlines()
                          if ": error:" in line})
    for path in unformatted:
        print(f"{path}: not formatted (run: {clang_format} -i {path})")
    if result.returncode != 0 and not unformatted:
        print(result.stderr)
    print(f"{len(files)} files checked, {len(unformatted)} not formatted")
    return 1 if result.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
