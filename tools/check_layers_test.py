#!/usr/bin/env python3
"""The layer check finds an include that runs up the layers, and only that."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def tree(files):
    root = tempfile.mkdtemp(prefix="layers_")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


class LayerCheck(unittest.TestCase):
    def test_an_include_down_the_layers_passes(self):
        root = tree({"src/records/records.hpp": "#pragma once\n",
                     "src/model/model.hpp": '#include "records/records.hpp"\n#include <vector>\n'})
        self.assertEqual(check_layers.problems(root), [])

    def test_an_include_up_the_layers_fails_naming_file_and_line(self):
        root = tree({"src/model/model.hpp": "#pragma once\n",
                     "src/records/records.hpp": '#pragma once\n#include "model/model.hpp"\n'})
        found = check_layers.problems(root)
        self.assertEqual(len(found), 1)
        self.assertIn("src/records/records.hpp:2", found[0])
        self.assertIn("src/model is above src/records", found[0])

    def test_a_relative_include_into_a_room_above_fails(self):
        root = tree({"src/vesk_chem_main/driver.hpp": "#pragma once\n",
                     "src/vesk_chem_main/kernels/kernels.hpp": '#include "../driver.hpp"\n'})
        self.assertEqual(len(check_layers.problems(root)), 1)

    def test_a_folder_in_no_layer_fails(self):
        root = tree({"src/elsewhere/x.cpp": "int x;\n"})
        self.assertIn("in no layer", check_layers.problems(root)[0])

    def test_this_tree_holds(self):
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        self.assertEqual(check_layers.problems(os.path.abspath(here)), [])


if __name__ == "__main__":
    unittest.main()
