#!/usr/bin/env python3
"""Checks that every #include "..." of the sources respects the layer table of
docs/architecture.md: a file of a folder includes files of its own folder and of the folders
its row may depend on (and the folders of its row listed before it), and of what those may
depend on in turn. Tests (*_test.cpp) may also include the fixtures of testing/ and any folder
listed before their own; test helpers live in testing/, so no other file of a layer may.
Usage: check_layers.py SOURCE_DIR; prints each violation and exits 1 when there is one."""
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h"}
# Test code: the tests beside their units (their helpers live in testing/).
TEST_SUFFIXES = ("_test.cpp",)
# Folders outside the layers: shared fixtures and benchmarks may include every layer.
OUTSIDE = ("testing", "bench")


def table_rows(architecture):
    """(folders of the row in order, the text of its "may depend on" column)."""
    rows = []
    for line in architecture.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith("`"):
            continue
        folders = []
        for name in re.findall(r"`([^`]+)`", cells[0]):
            braces = re.fullmatch(r"(.*)\{([^}]*)\}", name)
            if braces:
                folders += [braces.group(1) + part.strip() for part in braces.group(2).split(",")]
            else:
                folders.append(name)
        rows.append((folders, cells[2]))
    return rows


def resolve(token, folder, before, known):
    """The folders a word of the "may depend on" column names for `folder`; `before` are the
    folders listed before it."""
    token = token.strip().strip("`").strip()
    if token in ("", "—", "-"):
        return set()
    if token.startswith("everything above") or token.startswith("the readers it feeds"):
        return set(before)
    if token == "lower platform layers":
        return {f for f in before if f.startswith("platform/")}
    if token.endswith("/*"):
        return {f for f in known if f.startswith(token[:-1])}
    if token in known or token in OUTSIDE:
        return {token}
    children = {f for f in known if f.startswith(token + "/")}
    if children:
        return children
    # A sibling named by its last part (rtl beside platform/os, catalog beside engine/storage).
    parent = folder.rsplit("/", 1)[0] if "/" in folder else ""
    for candidate in (f"{parent}/{token}", token):
        if candidate in known:
            return {candidate}
    siblings = {f for f in known if f.endswith("/" + token)}
    if len(siblings) == 1:
        return siblings
    raise ValueError(f"{folder}: cannot read the dependency {token!r}")


def allowed_folders(rows):
    order = [folder for folders, _ in rows for folder in folders]
    known = set(order)
    direct = {}
    for folders, text in rows:
        # "engine (foundation, storage, catalog)" names folders under engine.
        text = re.sub(r"(\w+) \(([^)]*)\)", lambda m: ", ".join(
            f"{m.group(1)}/{part.strip()}" for part in m.group(2).split(",")) if "`" not in m.group(2)
            else m.group(1), text)
        for position, folder in enumerate(folders):
            before = order[:order.index(folder)]
            # A folder of a row also uses the row's folders listed before it.
            names = set(folders[:position])
            for token in re.split(r",", text):
                names |= resolve(token, folder, before, known)
            direct[folder] = names - {folder}
    closure = {}
    below = {folder: set(order[:order.index(folder)]) for folder in order}
    for folder in order:
        seen, stack = set(), list(direct[folder])
        while stack:
            other = stack.pop()
            if other in seen:
                continue
            seen.add(other)
            stack += direct.get(other, ())
        closure[folder] = seen
    return closure, below


def folder_of(path, folders):
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def sources(root):
    """The source files under root, build folders and hidden folders left out."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d != "build" and not d.startswith("."))
        for name in sorted(files):
            if pathlib.Path(name).suffix in SOURCE_SUFFIXES:
                yield pathlib.Path(folder) / name


def main(source_dir):
    root = pathlib.Path(source_dir)
    closure, below = allowed_folders(table_rows((root / "docs" / "architecture.md").read_text(encoding="utf-8")))
    folders = list(closure) + list(OUTSIDE)
    violations = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for file in sources(root):
        relative = file.relative_to(root).as_posix()
        own = folder_of(relative, folders)
        if own is None or own in OUTSIDE:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            target = folder_of(match.group(1), folders)
            if target is None or target == own or target in closure[own]:
                continue
            # Test code builds fixtures of the shared ones and of any folder listed before.
            if file.name.endswith(TEST_SUFFIXES) and (target == "testing" or target in below[own]):
                continue
            violations.append(f"{relative}:{number}: {own} includes {match.group(1)} ({target})")
    for violation in violations:
        print(violation)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
