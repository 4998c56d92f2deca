#!/usr/bin/env python3
"""The SDK's layers: every quoted include of a file under sdk/ names a layer at or below the file's own.

A layer is a folder under sdk/; where a folder holds two layers its subfolder (api/core, models/table) is
the lower one. From the bottom:
    api/core -> models/table -> settings -> pixel -> usb, net -> pipeline -> device -> accessories -> models -> api
Files outside these folders (sdk/include, sdk/libzecam.cpp) and includes outside them (<zecam.h>, system
headers) are not ranked.

Layers side by side (usb, net) may include each other one way only: the graph of layers stays acyclic.

usage: layering.py SDK_DIR      checks the rule on a small tree first (it must flag the upward includes
                                and the cycle planted there), then prints every upward include of SDK_DIR
                                and any cycle of its layers; exit status 1 when there is one
       layering.py --graph SDK_DIR
                                prints the graph of layers ("a -> b": a file of a includes a header of b,
                                with the count of such lines) and a topological order, bottom first;
                                exit status 1 when the graph has a cycle
       layering.py --self-test  only the first part
"""
import os
import re
import sys
import tempfile

ORDER = ['api/core', 'models/table', 'settings', 'pixel', 'usb', 'net', 'pipeline', 'device', 'accessories',
         'models', 'api']
RANK = {m: i for i, m in enumerate(ORDER)}
RANK['net'] = RANK['usb']  # two transports side by side
INCLUDE = re.compile(r'\s*#\s*include\s*"([A-Za-z0-9_/.]+)"')


def layer(path):
    """'api/core/log.h' -> 'api/core'; 'models/rva01.h' -> 'models'; None outside the layers."""
    for m in sorted(RANK, key=len, reverse=True):
        if path == m or path.startswith(m + '/'):
            return m
    return None


def includes(sdk):
    """(file relative to sdk, line number, its layer, included name, that name's layer) of every quoted
    include of a file in a layer."""
    for d, _, files in sorted(os.walk(sdk)):
        for f in sorted(files):
            if not f.endswith(('.h', '.cpp')):
                continue
            full = os.path.join(d, f)
            me = layer(os.path.relpath(full, sdk).replace(os.sep, '/'))
            if me is None:
                continue
            with open(full, errors='replace') as text:
                for n, line in enumerate(text, 1):
                    g = INCLUDE.match(line)
                    if not g:
                        continue
                    yield os.path.relpath(full, sdk), n, me, g.group(1), layer(g.group(1))


def upward_includes(sdk):
    return ['sdk/%s:%d includes %s (%s above %s)' % (f, n, name, it, me)
            for f, n, me, name, it in includes(sdk) if it and RANK[it] > RANK[me]]


def layer_graph(sdk):
    """{(a, b): count} of includes from a file of layer a of a header of layer b, a != b."""
    edges = {}
    for _, _, me, _, it in includes(sdk):
        if it and it != me:
            edges[(me, it)] = edges.get((me, it), 0) + 1
    return edges


def bottom_first(edges):
    """A topological order of the layers, bottom first (ties in ORDER's order), and the layers that
    sit on a cycle (empty when the graph is acyclic; the order then stops below the first of them)."""
    below = {m: {b for a, b in edges if a == m} for m in ORDER}
    reach = {m: set(below[m]) for m in ORDER}
    for _ in ORDER:
        for m in ORDER:
            reach[m] |= set().union(*(reach[b] for b in reach[m]))
    order = []
    while True:
        ready = [m for m in ORDER if m not in order and below[m] <= set(order)]
        if not ready:
            return order, [m for m in ORDER if m in reach[m]]
        order.append(ready[0])


def self_test():
    cases = {  # file -> (text, upward?)
        'api/core/log.h': ('#include "api/core/runtime.h"\n#include <zecam.h>\n', False),
        'api/core/dllcfg.cpp': ('#include "settings/stroption.h"\n', True),
        'models/table/modelrows.cpp': ('#include "models/rva01.h"\n', True),
        'models/rva01.cpp': ('#include "models/table/model.h"\n#include "device/baseimpl.h"\n', False),
        'pixel/yuv.cpp': ('  #  include "pipeline/lumatables.h"\n', True),
        'usb/cusb.cpp': ('#include "net/gvcp.h"\n#include "settings/implcfg.h"\n', False),
        'api/exports.cpp': ('#include "models/modelunits.h"\n#include "api/core/log.h"\n', False),
        'net/gvcp.h': ('#include "usb/cusb.h"\n', False),  # with usb/cusb.cpp: a cycle
    }
    with tempfile.TemporaryDirectory() as root:
        for path, (text, _) in cases.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        found = {line.split(':')[0][len('sdk/'):] for line in upward_includes(root)}
        _, cycle = bottom_first(layer_graph(root))
    expected = {path for path, (_, up) in cases.items() if up}
    if found != expected:
        print('layering self-test: flagged %s, expected %s' % (sorted(found), sorted(expected)))
        return 1
    if cycle != ['models/table', 'usb', 'net', 'models']:
        print('layering self-test: found the layers %s on cycles, expected models/table, usb, net, models'
              % cycle)
        return 1
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    graph = argv[1:2] == ['--graph']
    if graph:
        argv = argv[1:]
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__)
        return 2
    if self_test():
        return 1
    edges = layer_graph(argv[1])
    order, cycle = bottom_first(edges)
    if graph:
        for a in reversed(order + cycle):
            for b in [b for b in ORDER if (a, b) in edges]:
                print('%s -> %s (%d)' % (a, b, edges[(a, b)]))
        print('bottom first: ' + ', '.join(order))
    else:
        for b in upward_includes(argv[1]):
            print(b)
    if cycle:
        print('layers on a cycle: ' + ', '.join(cycle))
    return 1 if cycle or (not graph and upward_includes(argv[1])) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
