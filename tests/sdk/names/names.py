#!/usr/bin/env python3
"""One name per thing in the SDK's code: flag words are tested through the names of their bits, and
settings keys are named by their constants.

Two rules over every C++ file under sdk/ (the headers that give the names are not checked):
  - a model flag word or a transport feature word (feats(d), features(d), Features(), mflags(d),
    modelFlags(d), ModelFlags(), flags(), flag, feat, f) is never masked with a bare number;
  - a text of sdk/api/core/cfgkeys.h is never written as a string literal where a settings key goes: as
    the key argument of a function whose parameter is "const char* key" (the settings store's readers
    and writers and the handlers' helpers alike).

usage: names.py SDK_DIR      checks the rules on a small tree first (they must flag what is planted
                             there), then prints every breach in SDK_DIR; exit status 1 when there is one
"""
import os
import re
import sys
import tempfile

NAMING_HEADERS = ('include/zecam.h', 'models/table/featureflags.h', 'models/table/modelflags.h',
                  'api/core/cfgkeys.h')
FLAG_WORD = re.compile(r'\b(?:feats|features|Features|mflags|modelFlags|ModelFlags|flags|flag|feat|f)\b'
                       r'(?:\([^()]*\))?\s*&\s*(0x[0-9A-Fa-f]+)')
KEY_TEXT = re.compile(r'constexpr const char kKey\w+\[\] = "([^"]+)";')
KEY_PARAM = re.compile(r'\b(\w+)\s*\(([^()]*\bconst char\s*\*\s*key\b[^()]*)\)\s*(?:const\s*)?[{;]')


def code_of(text):
    """The text with comments blanked (line structure kept)."""
    text = re.sub(r'/\*.*?\*/', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def arguments(code, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren."""
    depth, start, args, i = 0, open_paren + 1, [], open_paren
    while i < len(code):
        c = code[i]
        if c == '"':
            i += 1
            while i < len(code) and code[i] != '"':
                i += 2 if code[i] == '\\' else 1
        elif c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(code[start:i].strip())
                return args
        elif c == ',' and depth == 1:
            args.append(code[start:i].strip())
            start = i + 1
        i += 1
    return args


def breaches(sdk):
    keys = set(KEY_TEXT.findall(open(os.path.join(sdk, 'api/core/cfgkeys.h')).read()))
    files = {}
    for root, _, names in os.walk(sdk):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, sdk)
            if name.endswith(('.cpp', '.h')) and rel not in NAMING_HEADERS:
                files[rel] = code_of(open(path, errors='replace').read())
    # The functions that take a settings key, and where it goes in their argument list.
    key_index = {}
    for code in files.values():
        for m in KEY_PARAM.finditer(code):
            params = [p.strip() for p in m.group(2).split(',')]
            for i, p in enumerate(params):
                if re.search(r'\bconst char\s*\*\s*key$', p):
                    key_index[m.group(1)] = i
    found = []
    for rel, code in sorted(files.items()):
        line_of = lambda pos: code.count('\n', 0, pos) + 1
        for m in FLAG_WORD.finditer(code):
            found.append('%s:%d: flag word masked with %s' % (rel, line_of(m.start()), m.group(1)))
        for m in re.finditer(r'\b(%s)\s*\(' % '|'.join(map(re.escape, key_index)), code):
            args = arguments(code, m.end() - 1)
            i = key_index[m.group(1)]
            lit = re.fullmatch(r'"([^"\\]*)"', args[i]) if i < len(args) else None
            if lit and lit.group(1) in keys:
                found.append('%s:%d: key "%s" spelled as a literal' % (rel, line_of(m.start()), lit.group(1)))
    return found


def self_test():
    with tempfile.TemporaryDirectory() as sdk:
        os.makedirs(os.path.join(sdk, 'api/core'))
        os.makedirs(os.path.join(sdk, 'device'))
        with open(os.path.join(sdk, 'api/core/cfgkeys.h'), 'w') as out:
            out.write('constexpr const char kKeyDenoise[] = "Denoise";\n')
        with open(os.path.join(sdk, 'device/a.cpp'), 'w') as out:
            out.write('void putUChar(const char* key, int v);\n'
                      'int store(BaseImpl& d, int& field, const char* key, Send send) { return 0; }\n'
                      'int a(BaseImpl& d) {\n'
                      '    if (feats(d) & 0x20) putUChar("Denoise", 1);\n'
                      '    store(d, x, "Denoise", [&] { return f(1, 2); });\n'
                      '    // feats(d) & 0x40, putUChar("Denoise", 1) in a comment\n'
                      '    putUChar(kKeyDenoise, 1); return (f & kFeatDenoise) ? 1 : put("Denoise");\n'
                      '}\n')
        got = breaches(sdk)
        want = ['device/a.cpp:4: flag word masked with 0x20', 'device/a.cpp:4: key "Denoise" spelled as a literal',
                'device/a.cpp:5: key "Denoise" spelled as a literal']
        if sorted(got) != sorted(want):
            print('self-test failed:\n  got  %s\n  want %s' % (got, want))
            return False
    return True


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not self_test():
        return 1
    found = breaches(sys.argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
