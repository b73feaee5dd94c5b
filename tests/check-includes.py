#!/usr/bin/env python3
"""Checks that the compiler's includes follow the pipeline.

    check-includes.py ROOT STAGE...

STAGE... are the folders of ROOT/library in pipeline order (CMakeLists.txt's TARNEX_STAGES). Every
source of library/ lies in one of them, and includes, by its path from library/, only headers of its own
folder, of the folders before it, and of support/. The program (app/) may include every stage; tests
and benchmarks are not checked. Prints each include that runs against the pipeline and exits 1 if any."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def faults(root, stages):
    library = os.path.join(root, "library")
    rank = {stage: i for i, stage in enumerate(stages)}
    found = []
    for dirpath, _, files in os.walk(library):
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            where = os.path.relpath(path, library)
            folder = where.split(os.sep)[0] if os.sep in where else None
            if folder not in rank:
                found.append(f"library/{where}: not in a stage folder ({' '.join(stages)})")
                continue
            if not name.endswith((".cpp", ".hpp", ".inc")):
                continue
            text = open(path, encoding="utf-8").read()
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                target_folder = target.split("/")[0] if "/" in target else None
                if target_folder is None and os.path.exists(os.path.join(dirpath, target)):
                    # A table beside its source, such as support/'s generated .inc files.
                    continue
                if target_folder not in rank:
                    found.append(f"library/{where}:{line}: \"{target}\" is not a path of a stage folder")
                elif not os.path.exists(os.path.join(library, target)):
                    found.append(f"library/{where}:{line}: \"{target}\" does not exist")
                elif target_folder != "support" and rank[target_folder] > rank[folder]:
                    found.append(f"library/{where}:{line}: {folder}/ includes \"{target}\" of the later "
                                 f"stage {target_folder}/")
                elif folder == "support" and target_folder != "support":
                    found.append(f"library/{where}:{line}: support/ includes \"{target}\" of the compiler")
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    found = faults(sys.argv[1], sys.argv[2:])
    for fault in found:
        print(fault)
    if found:
        print(f"{len(found)} include(s) against the pipeline")
        return 1
    print(f"includes follow the pipeline: {' -> '.join(sys.argv[2:])}")
    return 0


sys.exit(main())
