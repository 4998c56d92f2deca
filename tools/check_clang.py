#!/usr/bin/env python3
"""Every source of the build compiles under clang as it does under gcc: each compile of the build's
compile_commands.json runs again through clang, with the build's own flags (warnings as errors when the
build has them), as far as LLVM code: no optimisation, no machine code, nothing written.

    check_clang.py BUILD_DIR [FOLDER...]

FOLDERs (below the source root, e.g. sdk) narrow it to the compiles of their sources and of their targets'
batches of sources; without them every compile of the build.

The code generation is what holds a vector intrinsic to the instruction sets of the function it is
inlined into: clang's syntax check alone passes an SSSE3 intrinsic in a function built for SSE2. The
flags the build gives gcc alone are left out, as a clang build would. CLANGXX and CLANG name the
compilers (default clang++ and clang).

Prints each failing compile with clang's messages and exits 1 when any fails, or when clang is missing.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# What the top-level CMakeLists.txt adds under gcc only (clang warns of warning options it lacks).
GCC_ONLY = {"-Wno-subobject-linkage", "-Wno-maybe-uninitialized"}
# Options followed by a value that names an output of the build's own compile.
OUTPUT_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def clang_command(entry, clangxx, clang):
    """The clang command of one compile_commands.json entry."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    compiler = clang if entry["file"].endswith(".c") else clangxx
    out = [compiler]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
        elif a in OUTPUT_OPTIONS:
            skip = True
        elif a not in DROPPED and a not in GCC_ONLY and a != entry["file"]:
            out.append(a)
    return out + ["-O0", "-S", "-emit-llvm", "-o", os.devnull, entry["file"]]


def compile_one(entry, clangxx, clang):
    command = clang_command(entry, clangxx, clang)
    run = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], command, run.returncode, run.stderr


def in_folders(entry, build_dir, folders):
    """Whether the entry compiles a source of one of the folders, or a batch of their targets."""
    file = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    source_root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    for top in (os.path.realpath(build_dir), source_root):
        relative = os.path.relpath(file, top)
        if not relative.startswith(".."):
            return any(relative == f or relative.startswith(f + os.sep) for f in folders)
    return False


def main(build_dir, folders):
    clangxx = os.environ.get("CLANGXX", "clang++")
    clang = os.environ.get("CLANG", "clang")
    for program in (clangxx, clang):
        if not shutil.which(program):
            print(f"check_clang: {program} not found (./test installs clang)", file=sys.stderr)
            return 1
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path) as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        print(f"check_clang: cannot read {path}: {e}", file=sys.stderr)
        return 1
    if folders:
        entries = [e for e in entries if in_folders(e, build_dir, folders)]
    if not entries:
        print(f"check_clang: {path} lists no compile of {' '.join(folders) or 'any source'}", file=sys.stderr)
        return 1
    # A source that several targets compile with the same flags (the fuzz targets' sources under test,
    # the library's entry file) is compiled once.
    unique = {}
    for e in entries:
        unique.setdefault(tuple(clang_command(e, clangxx, clang)), e)
    entries = list(unique.values())
    jobs = len(os.sched_getaffinity(0))
    failed = 0
    with ThreadPoolExecutor(jobs) as pool:
        for file, command, status, messages in pool.map(lambda e: compile_one(e, clangxx, clang), entries):
            if status != 0:
                failed += 1
                print(f"FAILED under clang: {file}\n  {shlex.join(command)}\n{messages}", flush=True)
    print(f"check_clang: {len(entries) - failed} of {len(entries)} compiles pass under clang")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], [f.rstrip(os.sep) for f in sys.argv[2:]]))
