#!/usr/bin/env python3
"""The SDK's layers: every quoted include of a file under sdk/ names a layer at or below the file's own.

A layer is a folder under sdk/; where a folder holds two layers its subfolder (api/core, models/table) is
the lower one. From the bottom:
    api/core -> models/table -> settings -> pixel -> usb, net -> pipeline -> device -> accessories -> models -> api
Files outside these folders (sdk/include, sdk/libzecam.cpp) and includes outside them (<zecam.h>, system
headers) are not ranked.

usage: layering.py SDK_DIR      checks the rule on a small tree first (it must flag the upward includes
                                planted there), then prints every upward include of SDK_DIR; exit status 1
                                when there is one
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


def upward_includes(sdk):
    bad = []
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
                    it = layer(g.group(1))
                    if it and RANK[it] > RANK[me]:
                        bad.append('sdk/%s:%d includes %s (%s above %s)' %
                                   (os.path.relpath(full, sdk), n, g.group(1), it, me))
    return bad


def self_test():
    cases = {  # file -> (text, upward?)
        'api/core/log.h': ('#include "api/core/runtime.h"\n#include <zecam.h>\n', False),
        'api/core/dllcfg.cpp': ('#include "settings/stroption.h"\n', True),
        'models/table/modelrows.cpp': ('#include "models/rva01.h"\n', True),
        'models/rva01.cpp': ('#include "models/table/model.h"\n#include "device/baseimpl.h"\n', False),
        'pixel/yuv.cpp': ('  #  include "pipeline/lumatables.h"\n', True),
        'usb/cusb.cpp': ('#include "net/gvcp.h"\n#include "settings/implcfg.h"\n', False),
        'api/exports.cpp': ('#include "models/modelunits.h"\n#include "api/core/log.h"\n', False),
    }
    with tempfile.TemporaryDirectory() as root:
        for path, (text, _) in cases.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        found = {line.split(':')[0][len('sdk/'):] for line in upward_includes(root)}
    expected = {path for path, (_, up) in cases.items() if up}
    if found != expected:
        print('layering self-test: flagged %s, expected %s' % (sorted(found), sorted(expected)))
        return 1
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__)
        return 2
    if self_test():
        return 1
    bad = upward_includes(argv[1])
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
