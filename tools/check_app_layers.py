#!/usr/bin/env python3
"""Lumora's layering: every quoted include of a source under app/ names a header of the source's own
module or of a module in a lower layer. Modules of one layer do not include each other.

    check_app_layers.py APP_DIR
    check_app_layers.py --graph APP_DIR

Prints each upward include as "file:line: module includes header (module of layer n >= m)" and exits
1 when there is one. Includes that name no file under APP_DIR (Qt, the SDK's zecam.h, libpictal) are
not the layering's business. With --graph it prints instead the graph of modules ("a -> b (n)": n
include lines of a name a header of b) and a topological order, bottom first, and exits 1 when the
graph has a cycle.
"""
import os
import re
import sys

# From the bottom. A module is a folder under app/ (its subfolders belong to it unless listed
# themselves); "." is everything else (main.cpp), above all.
LAYERS = [
    ["shell/core"],
    ["measure"],
    ["shell/views", "camera"],
    ["panels"],
    ["shell"],
    ["."],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
RANK = {module: n for n, layer in enumerate(LAYERS) for module in layer}
# Longest folder first, so that shell/core wins over shell.
FOLDERS = sorted((m for m in RANK if m != "."), key=len, reverse=True)


def module_of(rel):
    for folder in FOLDERS:
        if rel.startswith(folder + "/"):
            return folder
    return "."


def resolve(app, source_dir, name):
    """The included file relative to app/: beside the source first, then from the app/ root."""
    for base in (source_dir, app):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path) and os.path.commonpath([app, path]) == app:
            return os.path.relpath(path, app)
    return None


def bottom_first(edges):
    """A topological order of the modules, bottom first (ties by layer, then name), and the modules
    that sit on a cycle (empty when the graph is acyclic)."""
    modules = sorted(RANK, key=lambda m: (RANK[m], m))
    below = {m: {b for a, b in edges if a == m} for m in modules}
    order = []
    while True:
        ready = [m for m in modules if m not in order and below[m] <= set(order)]
        if not ready:
            break
        order.append(ready[0])
    reach = {m: set(below[m]) for m in modules}
    for _ in modules:
        for m in modules:
            reach[m] |= set().union(*(reach[b] for b in reach[m]))
    return order, [m for m in modules if m in reach[m]]


def main():
    graph = sys.argv[1:2] == ["--graph"]
    args = sys.argv[2:] if graph else sys.argv[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    app = os.path.abspath(args[0])
    faults = []
    edges = {}
    checked = 0
    for root, dirs, files in os.walk(app):
        dirs[:] = sorted(d for d in dirs if d != "resources")
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, app)
            module = module_of(rel)
            checked += 1
            with open(path, encoding="utf-8", errors="replace") as f:
                for line_no, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(app, root, m.group(1))
                    if target is None:
                        continue
                    other = module_of(target)
                    if other != module:
                        edges[(module, other)] = edges.get((module, other), 0) + 1
                    if other != module and RANK[other] >= RANK[module]:
                        faults.append(
                            f"app/{rel}:{line_no}: {module} includes {target} "
                            f"({other} of layer {RANK[other]} >= {RANK[module]})"
                        )
    if checked == 0:
        sys.exit(f"no sources under {app}")
    if graph:
        order, cycle = bottom_first(edges)
        for a in reversed(order + cycle):
            for (x, b), n in sorted(edges.items(), key=lambda e: (RANK[e[0][1]], e[0][1])):
                if x == a:
                    print(f"{a} -> {b} ({n})")
        print("bottom first: " + ", ".join(order))
        if cycle:
            print("modules on a cycle: " + ", ".join(cycle))
        return 1 if cycle else 0
    for fault in faults:
        print(fault)
    print(f"{checked} files, {len(faults)} upward includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
