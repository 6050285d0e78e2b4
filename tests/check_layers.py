#!/usr/bin/env python3
"""Fails when a file includes a header from a part of the tree it may not use.

The rules are the table in tests/layers.txt (see its head for the format).
Every quoted #include of every C and C++ file below the root is read; a header
is looked for beside the including file first, then from the root, as the
build's include paths do. An angle-bracket include is the system's or a
library's: checked only against the table's lines for a library's headers
("<CLI/" and the parts that may use them).

Usage: check_layers.py ROOT RULES       check the tree
       check_layers.py --self-test      show that a wrong-way include fails
"""

import os
import re
import sys
import tempfile

SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LIBRARY_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def read_rules(path):
    """The table: a list of (pattern segments, allowed patterns), and a dict
    from a library's header prefix to the parts (and their subparts) that
    may include its headers."""
    rules = []
    libraries = {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) < 2:
                raise SystemExit(f"{path}:{number}: a part needs what it may include (or -)")
            if words[0].startswith("<"):
                libraries.setdefault(words[0][1:], []).extend(words[1:])
                continue
            allowed = [] if words[1:] == ["-"] else words[1:]
            pattern = words[0].split("/")
            earlier = [rule for rule in rules if rule[0] == pattern]
            if earlier:  # a long list goes on over several lines
                earlier[0][1].extend(allowed)
            else:
                rules.append((pattern, allowed))
    # A name that is no part of the table would allow nothing: a slip of the pen.
    parts = {"/".join(pattern) for pattern, _ in rules}
    for pattern, allowed in rules:
        for want in allowed:
            if want != "*" and want not in parts:
                raise SystemExit(f"{path}: {'/'.join(pattern)} names {want}, which has no line of its own")
    return rules, libraries


def library_allowed(libraries, part, header):
    """Whether a file of `part` (its concrete name) may include <header>."""
    for prefix, users in libraries.items():
        if header.startswith(prefix):
            return any(part == user or part.startswith(user + "/") for user in users)
    return True


def part_of(path, rules):
    """The most specific part that names a root-relative path, or None.

    A pattern names a path when its segments match the path's leading
    segments, the last one also matching the file's name without extension;
    more segments win, and at equal length fewer "*" win.
    """
    segments = path.split("/")
    stem = os.path.splitext(segments[-1])[0]
    best, best_key = None, None
    for pattern, _ in rules:
        if len(pattern) > len(segments):
            continue
        concrete = []
        for i, want in enumerate(pattern):
            have = segments[i]
            if i == len(segments) - 1:
                have_options = (have, stem)
            else:
                have_options = (have,)
            if want == "*" or want in have_options:
                concrete.append(want if want != "*" else have_options[-1])
            else:
                break
        else:
            key = (len(pattern), -pattern.count("*"))
            if best_key is None or key > best_key:
                best, best_key = ("/".join(pattern), "/".join(concrete)), key
    return best


def allows(rules, from_pattern, from_part, to_part):
    """Whether files of from_part (named by from_pattern) may include to_part."""
    if to_part[1] == from_part:
        return True
    for pattern, allowed in rules:
        if "/".join(pattern) != from_pattern:
            continue
        for want in allowed:
            if want == "*" or want == to_part[0]:
                return True
    return False


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith(".") and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, table):
    """Every fault as a line of text; an empty list when the tree keeps the rules."""
    rules, libraries = table
    faults = []
    for path in source_files(root):
        part = part_of(path, rules)
        if part is None:
            faults.append(f"{path}: no line of the table names this part of the tree")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                library = LIBRARY_INCLUDE.match(line)
                if library and not library_allowed(libraries, part[1], library.group(1)):
                    faults.append(f"{path}:{number}: {part[1]} may not use <{library.group(1)}>")
                found = INCLUDE.match(line)
                if not found:
                    continue
                header = found.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), header)).replace(os.sep, "/")
                if os.path.isfile(os.path.join(root, beside)):
                    target = beside
                elif os.path.isfile(os.path.join(root, header)):
                    target = os.path.normpath(header).replace(os.sep, "/")
                elif part[0] in ("tests", "bench", "fuzz"):
                    continue  # headers of tests found through their own include paths
                else:
                    faults.append(f"{path}:{number}: \"{header}\" is neither beside it nor below the root")
                    continue
                to_part = part_of(target, rules)
                if to_part is None:
                    faults.append(f"{path}:{number}: \"{header}\" is in no part the table names")
                elif not allows(rules, part[0], part[1], to_part):
                    faults.append(f"{path}:{number}: {part[1]} may not include {to_part[1]} (\"{header}\")")
    return faults


def self_test():
    """A small tree: a wrong-way include, one program using another's file, a
    library kept to the programs used below them, an unlisted folder; and the
    right ways (its own folder, beside, below, the system's headers)."""
    rules_text = "low -\nhigh low\nprograms/* low high\n<opts/ programs\n"
    files = {
        "low/kernel.h": '#include "low/other.h"\n',
        "low/other.h": "",
        "low/wrong.cpp": '#include "high/run.h"\n',
        "high/run.h": '#include "low/kernel.h"\n#include "other.h"\n',
        "high/other.h": "",
        "programs/one/main.cpp": '#include "high/run.h"\n#include "programs/two/x.h"\n#include <opts/opts.h>\n',
        "high/options.cpp": '#include <vector>\n#include <opts/opts.h>\n',
        "programs/two/x.h": "",
        "stray/file.cpp": "",
    }
    expected = [
        "high/options.cpp:2: high may not use <opts/opts.h>",
        'low/wrong.cpp:1: low may not include high ("high/run.h")',
        'programs/one/main.cpp:2: programs/one may not include programs/two ("programs/two/x.h")',
        "stray/file.cpp: no line of the table names this part of the tree",
    ]
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                out.write(text)
        with open(os.path.join(root, "rules.txt"), "w", encoding="utf-8") as out:
            out.write(rules_text)
        faults = check(root, read_rules(os.path.join(root, "rules.txt")))
    if sorted(faults) != sorted(expected):
        print("self-test: expected\n  " + "\n  ".join(expected) + "\nfound\n  " + "\n  ".join(faults))
        return 1
    print(f"self-test: the {len(expected)} faults of the small tree found, nothing else")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, rules_path = argv[1], argv[2]
    faults = check(root, read_rules(rules_path))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers in {rules_path}")
        return 1
    print(f"every include keeps the layers of {rules_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
