#!/usr/bin/env python3
"""The C and C++ sources follow .clang-format: clang-format --dry-run --Werror over the files a change
touches, or over every source when there is no base to compare with.

    check_format.py SOURCE_DIR

With ZECAM_FORMAT_BASE set to a commit (a branch name, origin/main, a hash) the files checked are those
that differ between the merge base of that commit and HEAD and the working tree, plus untracked ones;
without it (a clean clone, CI) every tracked and untracked source of the checkout. Outside a git
checkout every source under SOURCE_DIR. CLANG_FORMAT names the program (default clang-format).

Prints clang-format's findings and exits 1 when a file is not formatted, or when clang-format is missing
or cannot read .clang-format.
"""
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")
# Outside a git checkout: the folders that hold no sources of ours.
SKIPPED_DIRS = {".git", "build", "node_modules"}
BATCH = 40


def git(root, *args):
    """The output lines of a git command in root, or None when it fails."""
    try:
        out = subprocess.run(["git", "-C", root, *args], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return [line for line in out.splitlines() if line]


def changed_files(root, base):
    """The files a change touches against base (None when base does not resolve)."""
    merge_base = git(root, "merge-base", base, "HEAD")
    if not merge_base:
        return None
    diff = git(root, "diff", "--name-only", "--diff-filter=ACMR", merge_base[0])
    untracked = git(root, "ls-files", "--others", "--exclude-standard")
    if diff is None or untracked is None:
        return None
    return diff + untracked


def all_files(root):
    tracked = git(root, "ls-files", "--cached", "--others", "--exclude-standard")
    if tracked is not None:
        return tracked
    found = []
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        found += [os.path.relpath(os.path.join(top, f), root) for f in sorted(files)]
    return found


def main(root):
    root = os.path.abspath(root)
    program = os.environ.get("CLANG_FORMAT", "clang-format")
    if not shutil.which(program):
        print(f"{program} not found (Debian package clang-format)")
        return 1
    base = os.environ.get("ZECAM_FORMAT_BASE", "")
    files = changed_files(root, base) if base else None
    if base and files is None:
        print(f"ZECAM_FORMAT_BASE={base} does not resolve in {root}")
        return 1
    if files is None:
        files = all_files(root)
    files = sorted({f for f in files if f.endswith(SUFFIXES) and os.path.isfile(os.path.join(root, f))})
    batches = [files[i : i + BATCH] for i in range(0, len(files), BATCH)]

    def run(batch):
        return subprocess.run([program, "--dry-run", "--Werror", *batch], cwd=root, capture_output=True,
                              text=True)

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(run, batches))
    failed = [r for r in results if r.returncode != 0]
    for r in failed:
        sys.stdout.write(r.stdout + r.stderr)
    print(f"{len(files)} files checked, {'not all formatted' if failed else 'all formatted'}"
          + (f" (changed since {base})" if base else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
