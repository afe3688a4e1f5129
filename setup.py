"""The extension staircase._staircase for pip and python3 -m build, made by the project's CMake
build (the target staircase-python, optimised, for the interpreter that runs this), so that the
module is compiled exactly as the CMake build compiles it. Everything else is in
pyproject.toml."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def version():
    """The project's version, from the one line that holds it (CMakeLists.txt's project())."""
    found = re.search(r"project\(\s*staircase\s+VERSION\s+([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())
    return found.group(1)


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DSTAIRCASE_BUILD_PYTHON=ON",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DSTAIRCASE_BUILD_TESTS=OFF", "-DSTAIRCASE_BUILD_FUZZ=OFF",
            "-DSTAIRCASE_BUILD_BENCH=OFF", "-DSTAIRCASE_BUILD_EXAMPLES=OFF",
            "-DSTAIRCASE_INSTALL=OFF",
        ]
        subprocess.run(configure, check=True)
        cache = (build / "CMakeCache.txt").read_text()
        if "STAIRCASE_PYTHON_MODULE:INTERNAL=ON" not in cache:
            raise RuntimeError("the CMake build leaves the module out: see its line "
                               "'STAIRCASE_BUILD_PYTHON: off, ...' above for why")
        command = ["cmake", "--build", str(build), "--target", "staircase-python"]
        if self.parallel:
            command += ["--parallel", str(self.parallel)]
        subprocess.run(command, check=True)
        built = next((build / "python" / "staircase").glob("_staircase*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    ext_modules=[Extension("staircase._staircase", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
)
