#!/usr/bin/env python3
"""scripts/include-root on a small tree: partial and whole runs, a second run, an ambiguous name."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'include-root')

TREE = {
    'platform/core/CMakeLists.txt': 'add_library(core STATIC Text.cpp)\n'
                                    'target_include_directories(core PUBLIC ${CMAKE_SOURCE_DIR}/platform)\n',
    'platform/core/Text.h': '#pragma once\n',
    'platform/core/Text.cpp': '#include "Text.h"\n#include <string>\n',
    'term/ftp/CMakeLists.txt': 'add_library(ftp STATIC FtpCli.cpp)\n'
                               'target_include_directories(ftp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}\n'
                               '                           ${CMAKE_CURRENT_BINARY_DIR})\n',
    'term/ftp/FtpCli.h': '#pragma once\n#include "core/Text.h"\n',
    'term/ftp/FtpCli.cpp': '#include "FtpCli.h"\n#include "generated.h"\n',
    'app/main.cpp': '#include "FtpCli.h"\n#  include "core/Text.h"\n#include <vector>\n',
}


class IncludeRoot(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='include-root-')
        self.addCleanup(shutil.rmtree, self.root)
        for path, text in TREE.items():
            self.write(path, text)
        os.makedirs(os.path.join(self.root, 'scripts'))
        shutil.copy(SCRIPT, os.path.join(self.root, 'scripts', 'include-root'))
        subprocess.run(['git', 'init', '-q', self.root], check=True)
        subprocess.run(['git', '-C', self.root, 'add', '-A'], check=True)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)

    def read(self, path):
        with open(os.path.join(self.root, path)) as f:
            return f.read()

    def run_script(self, *args):
        return subprocess.run([sys.executable, os.path.join(self.root, 'scripts', 'include-root'), *args],
                              capture_output=True, text=True)

    def test_whole_tree_uses_root_paths_and_a_second_run_changes_nothing(self):
        self.assertEqual(self.run_script().returncode, 0)
        self.assertEqual(self.read('platform/core/Text.cpp'), '#include "platform/core/Text.h"\n#include <string>\n')
        self.assertEqual(self.read('term/ftp/FtpCli.h'), '#pragma once\n#include "platform/core/Text.h"\n')
        # A header outside the tree (generated) and system headers stay as they are.
        self.assertEqual(self.read('term/ftp/FtpCli.cpp'), '#include "term/ftp/FtpCli.h"\n#include "generated.h"\n')
        self.assertEqual(self.read('app/main.cpp'),
                         '#include "term/ftp/FtpCli.h"\n#  include "platform/core/Text.h"\n#include <vector>\n')
        self.assertIn('target_include_directories(core PUBLIC ${CMAKE_SOURCE_DIR})', self.read('platform/core/CMakeLists.txt'))
        self.assertIn('target_include_directories(ftp PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})',
                      self.read('term/ftp/CMakeLists.txt'))
        before = {p: self.read(p) for p in TREE}
        again = self.run_script('--check')
        self.assertEqual(again.returncode, 0, again.stdout)
        self.assertEqual({p: self.read(p) for p in TREE}, before)

    def test_partial_run_keeps_an_export_that_other_folders_still_need(self):
        result = self.run_script('platform')
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read('platform/core/Text.cpp'), '#include "platform/core/Text.h"\n#include <string>\n')
        self.assertIn('target_include_directories(core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)',
                      self.read('platform/core/CMakeLists.txt'))
        self.assertIn('kept platform for app/main.cpp, term/ftp/FtpCli.h', result.stdout)
        self.assertEqual(self.read('term/ftp/FtpCli.h'), TREE['term/ftp/FtpCli.h'])  # outside: untouched
        self.assertEqual(self.run_script('--check', 'platform').returncode, 0)
        # Once the rest follows, the whole run drops the kept folder.
        self.assertEqual(self.run_script().returncode, 0)
        self.assertIn('target_include_directories(core PUBLIC ${CMAKE_SOURCE_DIR})', self.read('platform/core/CMakeLists.txt'))

    def test_a_name_two_exported_folders_offer_is_left_alone_unless_it_is_local(self):
        self.write('term/emulator/CMakeLists.txt', 'target_include_directories(emu PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n')
        self.write('term/emulator/FtpCli.h', '#pragma once\n')
        subprocess.run(['git', '-C', self.root, 'add', '-A'], check=True)
        result = self.run_script('app', 'term/ftp')
        self.assertIn('app/main.cpp: "FtpCli.h" is ambiguous: term/emulator/FtpCli.h, term/ftp/FtpCli.h', result.stderr)
        self.assertIn('#include "FtpCli.h"\n', self.read('app/main.cpp'))
        self.assertIn('#  include "platform/core/Text.h"\n', self.read('app/main.cpp'))
        # The including file's own folder comes first, as for the compiler: no ambiguity there.
        self.assertNotIn('term/ftp/FtpCli.cpp', result.stderr)
        self.assertIn('#include "term/ftp/FtpCli.h"\n', self.read('term/ftp/FtpCli.cpp'))

    def test_check_reports_without_changing(self):
        result = self.run_script('--check')
        self.assertEqual(result.returncode, 1)
        self.assertIn('would change app/main.cpp', result.stdout)
        self.assertEqual(self.read('app/main.cpp'), TREE['app/main.cpp'])


if __name__ == '__main__':
    unittest.main()
