#!/usr/bin/env python3
"""Checks the layers of the libraries under src/ against their includes.

Reads the libraries as the build configured them (libraries.txt, written by this folder's
CMakeLists.txt: layer, name, source folder, the project libraries it names) and the
#include lines of their sources. Fails when a library includes a header of a library in
its own or a higher layer, when its named libraries differ from the ones it includes, and
when a source folder under src/ is no library of a layer.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def read_libraries(path):
    libraries = {}
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        layer, name, folder, named = (line.split("\t") + [""])[:4]
        libraries[name] = {"layer": int(layer), "folder": Path(folder).resolve(), "named": set(filter(None, named.split(";")))}
    return libraries


def sources(folder):
    # Every .cpp and .h of the folder belongs to its library (cmake/kelb.cmake).
    return sorted(p for p in folder.iterdir() if p.suffix in (".cpp", ".h"))


def check(src, libraries):
    faults = []
    by_folder = {lib["folder"].name: name for name, lib in libraries.items()}
    folders = {lib["folder"] for lib in libraries.values()}
    for folder in sorted({p.parent for p in src.rglob("*") if p.suffix in (".cpp", ".h")}):
        if folder not in folders:
            faults.append(f"{folder.relative_to(src)}: a source folder that is no library of a layer")
    for name, lib in sorted(libraries.items()):
        included = set()
        for file in sources(lib["folder"]):
            where = file.relative_to(src)
            for kind, header in INCLUDE.findall(file.read_text(errors="replace")):
                first, _, rest = header.partition("/")
                if first not in by_folder:
                    if kind == '"':
                        faults.append(f"{where}: includes \"{header}\", which is no library's header")
                    continue
                target = by_folder[first]
                if not (libraries[target]["folder"] / rest).is_file():
                    faults.append(f"{where}: includes \"{header}\", which {target} does not have")
                    continue
                if target == name:
                    continue
                included.add(target)
                if libraries[target]["layer"] >= lib["layer"]:
                    side = "up a layer" if libraries[target]["layer"] > lib["layer"] else "across its own layer"
                    faults.append(f"{where}: includes \"{header}\" of {target}, {side} ({name} is in layer "
                                  f"{lib['layer']}, {target} in layer {libraries[target]['layer']})")
        for missing in sorted(included - lib["named"]):
            faults.append(f"{name}: includes {missing} but does not name it in target_link_libraries")
        for extra in sorted(lib["named"] - included):
            why = "but includes none of its headers" if extra in libraries else "which is no library of a layer"
            faults.append(f"{name}: names {extra} in target_link_libraries, {why}")
    return faults


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: checklayers.py SRC_DIR LIBRARIES_TXT")
    src = Path(sys.argv[1]).resolve()
    libraries = read_libraries(sys.argv[2])
    faults = check(src, libraries)
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"{len(libraries)} libraries in {1 + max(l['layer'] for l in libraries.values())} layers: "
          "every include goes down a layer, every library names what it includes")


if __name__ == "__main__":
    main()
