#!/usr/bin/env python3
"""Checks the layer rule of the source tree.

    check_layering.py ROOT

ROOT is the repository root. The layer order is the PALVORIN_LAYERS list of ROOT/CMakeLists.txt;
each folder's library and its dependencies come from the palvorin_library(...) call in the
folder's CMakeLists.txt (a library owns its folder and the ROOMS it names; a sub-folder with a
library of its own, such as readers/pcsc, is a separate library).

Reported, one line each, and exit status 1:
  - a library that declares a dependency on a library after it in the layer order;
  - an '#include "<folder>/..."' in a library's sources whose folder belongs to a library that
    is neither the library itself nor in the transitive closure of its declared DEPS and
    PRIVATE_DEPS, or to a layer folder that has no library;
  - an '#include <Q...>' (Qt) anywhere outside platform/gui/ (the window layer, library
    platform_gui) and its tests in tests/platform/gui/;
  - an '#include "platform/gui/internal/..."' (the window layer's Qt-side headers) outside
    those two folders;
  - a Qt6:: dependency declared by any library other than the window layer's;
  - a window layer platform/gui that does not come right after platform in the order.
sim/, tests/ and bench/ may include every layer; only the Qt rules hold there.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
EXEMPT_TREES = ("sim", "tests", "bench")
QT_TREES = ("platform/gui/", "tests/platform/gui/")
GUI_LAYER = "platform/gui"

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_INCLUDE_RE = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z0-9_]*(?:/[^>]*)?)>")
LIBRARY_CALL_RE = re.compile(r"\bpalvorin_library\s*\(")
LAYERS_RE = re.compile(r"\bset\s*\(\s*PALVORIN_LAYERS\b([^)]*)\)", re.S)
KEYWORDS = ("ROOMS", "DEPS", "PRIVATE_DEPS")


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def parse_layers(root):
    text = strip_cmake_comments(read_text(os.path.join(root, "CMakeLists.txt")))
    match = LAYERS_RE.search(text)
    if not match:
        raise SystemExit("layering: no set(PALVORIN_LAYERS ...) in %s/CMakeLists.txt" % root)
    return match.group(1).split()


def parse_library_calls(text):
    """Yields (name, rooms, deps) for every palvorin_library call of a CMakeLists text."""
    text = strip_cmake_comments(text)
    for match in LIBRARY_CALL_RE.finditer(text):
        end = text.find(")", match.end())
        args = text[match.end():end].split()
        if not args:
            continue
        name, sections, current = args[0], {k: [] for k in KEYWORDS}, None
        for arg in args[1:]:
            if arg in KEYWORDS:
                current = arg
            elif current:
                sections[current].append(arg)
        yield name, sections["ROOMS"], sections["DEPS"] + sections["PRIVATE_DEPS"]


def skipped_dir(name):
    return name.startswith(".") or name.startswith("build")


class Library:
    def __init__(self, name, folder, rooms, deps, cmake_file):
        self.name = name
        self.folder = folder
        self.dirs = [folder] + [folder + "/" + r for r in rooms]
        self.deps = deps
        self.cmake_file = cmake_file
        self.rank = None
        self.layer = None


class Checker:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.layers = parse_layers(self.root)
        self.problems = []
        self.libraries = {}
        self.files_checked = 0
        self._find_libraries()

    # --- model -------------------------------------------------------------------------------

    def _find_libraries(self):
        for layer in self.layers:
            top = os.path.join(self.root, layer)
            for dirpath, dirnames, filenames in os.walk(top):
                dirnames[:] = sorted(d for d in dirnames if not skipped_dir(d))
                if "CMakeLists.txt" not in filenames:
                    continue
                folder = os.path.relpath(dirpath, self.root).replace(os.sep, "/")
                if self._layer_of(folder) != layer:
                    continue  # a deeper layer entry owns this folder
                cmake_file = folder + "/CMakeLists.txt"
                for name, rooms, deps in parse_library_calls(read_text(os.path.join(dirpath, "CMakeLists.txt"))):
                    if name in self.libraries:
                        self.problem(cmake_file, 0, "library %s is defined twice (also in %s)"
                                     % (name, self.libraries[name].cmake_file))
                        continue
                    lib = Library(name, folder, rooms, deps, cmake_file)
                    lib.layer = layer
                    lib.rank = self.layers.index(layer)
                    self.libraries[name] = lib
        self.owner_by_dir = {}
        for lib in self.libraries.values():
            for d in lib.dirs:
                self.owner_by_dir.setdefault(d, lib)

    def _layer_of(self, path):
        best = None
        for layer in self.layers:
            if path == layer or path.startswith(layer + "/"):
                if best is None or len(layer) > len(best):
                    best = layer
        return best

    def owner_of(self, path):
        """The library whose folder (or room) holds the path, searched from the deepest folder."""
        folder = os.path.dirname(path)
        while folder:
            if folder in self.owner_by_dir:
                return self.owner_by_dir[folder]
            folder = os.path.dirname(folder)
        return None

    def closure(self, lib):
        seen, todo = set(), [d for d in lib.deps if d in self.libraries]
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            todo.extend(d for d in self.libraries[name].deps if d in self.libraries)
        return seen

    def problem(self, path, line, text):
        self.problems.append("%s:%d: %s" % (path, line, text) if line else "%s: %s" % (path, text))

    # --- checks ------------------------------------------------------------------------------

    def check_order(self):
        for lib in sorted(self.libraries.values(), key=lambda l: (l.rank, l.name)):
            for dep in lib.deps:
                other = self.libraries.get(dep)
                if other is None or other is lib:
                    continue
                later = other.rank > lib.rank
                same_place = other.rank == lib.rank and not (
                    other.folder.startswith(lib.layer + "/") and lib.folder.startswith(lib.layer + "/"))
                if later or same_place:
                    self.problem(lib.cmake_file, 0, "library %s (%s) declares %s (%s), which does not come "
                                 "before it in PALVORIN_LAYERS" % (lib.name, lib.layer, other.name, other.layer))

    def check_gui_layer(self):
        for lib in sorted(self.libraries.values(), key=lambda l: l.name):
            qt = [d for d in lib.deps if d.startswith("Qt6::") or d.startswith("Qt::")]
            if qt and lib.folder != GUI_LAYER:
                self.problem(lib.cmake_file, 0, "library %s declares %s: only the window layer (%s) links Qt"
                             % (lib.name, ", ".join(qt), GUI_LAYER))
        if GUI_LAYER in self.layers and "platform" in self.layers:
            if self.layers.index(GUI_LAYER) != self.layers.index("platform") + 1:
                self.problem("CMakeLists.txt", 0, "PALVORIN_LAYERS: %s must come right after platform" % GUI_LAYER)

    def check_sources(self):
        for dirpath, dirnames, filenames in os.walk(self.root):
            dirnames[:] = sorted(d for d in dirnames if not skipped_dir(d))
            for filename in sorted(filenames):
                if not filename.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, filename), self.root).replace(os.sep, "/")
                self.check_file(path)

    def check_file(self, path):
        top = path.split("/", 1)[0]
        exempt = top in EXEMPT_TREES
        lib = None if exempt else self.owner_of(path)
        if not exempt and lib is None and self._layer_of(path) is not None:
            self.problem(path, 0, "source file in layer folder %s, which has no library" % self._layer_of(path))
        allowed = (self.closure(lib) | {lib.name}) if lib else set()
        self.files_checked += 1
        for number, text in enumerate(read_text(os.path.join(self.root, path)).splitlines(), 1):
            qt = QT_INCLUDE_RE.match(text)
            qt_allowed = path.startswith(QT_TREES)
            if qt and not qt_allowed:
                self.problem(path, number, "Qt include <%s> outside platform/gui/ (use the platform/gui classes)"
                             % qt.group(1))
                continue
            inner = INCLUDE_RE.match(text)
            if inner and inner.group(1).startswith(GUI_LAYER + "/internal/") and not qt_allowed:
                self.problem(path, number, 'include of "%s", a Qt-side header of the window layer, outside '
                             "platform/gui/" % inner.group(1))
                continue
            if lib is None:
                continue
            match = INCLUDE_RE.match(text)
            if not match or "/" not in match.group(1):
                continue
            included = match.group(1)
            if self._layer_of(included) is None:
                continue  # not a layer folder (a generated header, a local sub-folder)
            target = self.owner_of(included)
            if target is None:
                self.problem(path, number, '%s includes "%s" from layer folder %s, which has no library'
                             % (lib.name, included, self._layer_of(included)))
            elif target.name not in allowed:
                declared = ", ".join(lib.deps) if lib.deps else "nothing"
                self.problem(path, number, '%s includes "%s" of library %s, which is not among its '
                             "dependencies (declared in %s: %s)"
                             % (lib.name, included, target.name, lib.cmake_file, declared))

    def run(self):
        self.check_order()
        self.check_gui_layer()
        self.check_sources()
        return self.problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    checker = Checker(argv[1])
    problems = checker.run()
    for p in problems:
        print(p)
    if problems:
        print("layering: %d problem(s)" % len(problems))
        return 1
    print("layering: %d libraries, %d source files, no problems" % (len(checker.libraries), checker.files_checked))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
