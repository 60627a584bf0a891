#!/usr/bin/env python3
"""The layering check on small fixture trees: a clean tree passes, and each planted fault
(a wrong-way include, an undeclared include, a dependency against the order, an include from a
folder without a library, a Qt include outside the window layer, a Qt-side header or a Qt link
outside it, the window layer out of its place) fails with its file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")


def qt_include(header, directive="#include"):
    """The line that includes a Qt header, as the fixture files plant it."""
    return directive + " <" + header + ">\n"

# A tree in the project's shape: four layers, a library with rooms, a layer with a separate
# sub-library, and the exempt trees.
CLEAN_TREE = {
    "CMakeLists.txt": "set(PALVORIN_LAYERS\n  platform\n  platform/gui\n  foundation\n  asn1\n  readers\n"
                      "  readers/pcsc\n  cards/model\n  x509\n  gui)\n",
    "platform/CMakeLists.txt": "palvorin_library(platform DEPS Threads::Threads ${CMAKE_DL_LIBS})\n",
    "platform/Gui.cpp": "#include \"platform/Gui.h\"\n",
    "platform/Gui.h": "#pragma once\n",
    "platform/gui/CMakeLists.txt": "palvorin_library(platform_gui DEPS platform Qt6::Widgets)\n",
    "platform/gui/Window.cpp": qt_include("QWidget") + "#include \"platform/gui/internal/Core.h\"\n#include \"platform/Gui.h\"\n",
    "platform/gui/WinUser.h": "#pragma once\n",
    "platform/gui/internal/Core.h": qt_include("QObject"),
    "gui/CMakeLists.txt": "palvorin_library(gui DEPS platform_gui x509)\n",
    "gui/DlgItem.cpp": "#include \"platform/gui/WinUser.h\"\n#include \"x509/cert/Cert.h\"\n",
    "tests/platform/gui/Window_test.cpp": qt_include("QApplication") + "#include \"platform/gui/internal/Core.h\"\n",
    "foundation/CMakeLists.txt": "# rooms\npalvorin_library(foundation ROOMS core text\n  DEPS platform\n"
                                "  PRIVATE_DEPS PkgConfig::CRYPTOPP)\n",
    "foundation/core/Buffer.h": "#include \"platform/Gui.h\"\n",
    "foundation/text/Text.cpp": "#include \"foundation/core/Buffer.h\"\n#include \"foundation/text/Text.h\"\n",
    "foundation/text/Text.h": "#pragma once\n",
    "asn1/CMakeLists.txt": "palvorin_library(asn1 DEPS foundation)\n",
    # platform only through foundation: the transitive closure is allowed
    "asn1/Node.cpp": "#include \"asn1/Node.h\"\n#include \"platform/Gui.h\"\n#include <map>\n",
    "asn1/Node.h": "#pragma once\n#include \"foundation/text/Text.h\"\n",
    "readers/CMakeLists.txt": "palvorin_library(readers DEPS foundation)\n",
    "readers/Slot.h": "#pragma once\n",
    "readers/pcsc/CMakeLists.txt": "palvorin_library(readers_pcsc DEPS readers)\n",
    "readers/pcsc/PcscSlot.cpp": "#include \"readers/Slot.h\"\n#include \"readers/pcsc/PcscSlot.h\"\n",
    "readers/pcsc/PcscSlot.h": "#pragma once\n",
    "cards/model/CMakeLists.txt": "palvorin_library(cards_model DEPS readers_pcsc asn1)\n",
    "cards/model/Card.cpp": "#include \"readers/Slot.h\"\n#include \"asn1/Node.h\"\n",
    "x509/CMakeLists.txt": "palvorin_library(x509 ROOMS cert extensions DEPS cards_model)\n",
    "x509/cert/Cert.h": "#include \"x509/extensions/Ext.h\"\n",
    "x509/extensions/Ext.h": "#include \"x509/cert/Cert.h\"\n",
    "sim/card/Sim.cpp": "#include \"x509/cert/Cert.h\"\n#include \"platform/Gui.h\"\n",
    "tests/asn1/Node_test.cpp": "#include \"x509/cert/Cert.h\"\n#include \"support/Bytes.h\"\n",
    "bench/Parse_bench.cpp": "#include \"x509/cert/Cert.h\"\n",
    "build-test/generated/Q.cpp": qt_include("QString"),
}

# (name, files to add or replace, expected text in the output)
FAULTS = [
    ("wrong-way include", {"foundation/core/Up.cpp": "// up\n#include \"asn1/Node.h\"\n"},
     'foundation/core/Up.cpp:2: foundation includes "asn1/Node.h" of library asn1'),
    ("include of a lower layer that is not declared",
     {"readers/Reader.cpp": "#include \"asn1/Node.h\"\n"},
     'readers/Reader.cpp:1: readers includes "asn1/Node.h" of library asn1'),
    ("a library including its own sub-library", {"readers/Slot.cpp": "#include \"readers/pcsc/PcscSlot.h\"\n"},
     'readers/Slot.cpp:1: readers includes "readers/pcsc/PcscSlot.h" of library readers_pcsc'),
    ("dependency against the order",
     {"asn1/CMakeLists.txt": "palvorin_library(asn1 DEPS foundation readers)\n"},
     "asn1/CMakeLists.txt: library asn1 (asn1) declares readers (readers)"),
    ("include from a layer folder without a library",
     {"x509/cert/Pkcs.h": "#include \"cards/pkcs15/Object.h\"\n",
      "CMakeLists.txt": CLEAN_TREE["CMakeLists.txt"].replace("  x509\n", "  cards/pkcs15\n  x509\n")},
     'x509/cert/Pkcs.h:1: x509 includes "cards/pkcs15/Object.h" from layer folder cards/pkcs15'),
    ("Qt include in a library", {"asn1/Show.cpp": "#include \"asn1/Node.h\"\n" + qt_include("QtCore/QString")},
     "asn1/Show.cpp:2: Qt include <QtCore/QString> outside platform/gui/"),
    ("Qt include in the tests", {"tests/asn1/Gui_test.cpp": qt_include("QApplication", "#  include")},
     "tests/asn1/Gui_test.cpp:1: Qt include <QApplication> outside platform/gui/"),
    ("Qt include in platform/ outside the window layer", {"platform/Gui.cpp": qt_include("QWidget")},
     "platform/Gui.cpp:1: Qt include <QWidget> outside platform/gui/"),
    ("Qt include in the GUI framework", {"gui/Label.cpp": qt_include("QLabel")},
     "gui/Label.cpp:1: Qt include <QLabel> outside platform/gui/"),
    ("Qt-side header of the window layer in the GUI framework",
     {"gui/Dialog.cpp": "#include \"platform/gui/WinUser.h\"\n#include \"platform/gui/internal/Core.h\"\n"},
     'gui/Dialog.cpp:2: include of "platform/gui/internal/Core.h", a Qt-side header of the window layer'),
    ("Qt linked by another library", {"gui/CMakeLists.txt": "palvorin_library(gui DEPS platform_gui x509 Qt6::Widgets)\n"},
     "gui/CMakeLists.txt: library gui declares Qt6::Widgets: only the window layer (platform/gui) links Qt"),
    ("window layer out of its place",
     {"CMakeLists.txt": CLEAN_TREE["CMakeLists.txt"].replace("  platform/gui\n  foundation\n", "  foundation\n  platform/gui\n")},
     "CMakeLists.txt: PALVORIN_LAYERS: platform/gui must come right after platform"),
]


def run_checker(files):
    with tempfile.TemporaryDirectory(prefix="palvorin-layering-") as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class LayeringCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, output = run_checker(CLEAN_TREE)
        self.assertEqual(code, 0, output)
        self.assertIn("9 libraries", output)

    def test_each_planted_fault_fails_with_its_place(self):
        for name, changes, expected in FAULTS:
            with self.subTest(name):
                code, output = run_checker({**CLEAN_TREE, **changes})
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)
                self.assertIn("layering: 1 problem(s)", output)


if __name__ == "__main__":
    unittest.main()
