#!/usr/bin/env python3
"""Every compiled-in image that Lumora's code names by a fixed path (":/images/...") is in the
resource file, so that no button or action is left without its icon.

    check_app_resources.py APP_DIR

Prints each missing name as "file:line: :/images/NAME is not in resources/lumora.qrc" and exits 1
when there is one. Paths built at run time (with %1) are not checked.
"""
import os
import re
import sys

NAMED = re.compile(r'":/images/([^"%]+)"')
ALIAS = re.compile(r'<file\s+alias="([^"]+)"')


def main(app):
    with open(os.path.join(app, "resources", "lumora.qrc"), encoding="utf-8") as f:
        qrc = f.read()
    prefix_ok = 'prefix="/images"' in qrc
    have = set(ALIAS.findall(qrc))
    missing = []
    for root, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                for n, line in enumerate(f, 1):
                    for image in NAMED.findall(line):
                        if image not in have:
                            where = f"{os.path.relpath(path, app)}:{n}"
                            missing.append(f"{where}: :/images/{image} is not in resources/lumora.qrc")
    if not prefix_ok:
        missing.append("resources/lumora.qrc: no /images prefix")
    for m in missing:
        print(m)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
