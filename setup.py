"""The rodalume Python package for pip: its Python files, and its extension built by the project's
own CMake build (the same flags as make's, -ffp-contract=off among them, the library compiled in),
for the Python that runs pip. Needs CMake, a C++17 compiler, pybind11-dev and Python's
development files; downloads nothing."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    """The version's one home: the public header."""
    header = (ROOT / "include" / "rodalume.h").read_text()
    return re.search(r'#define RODALUME_VERSION_STRING "([^"]+)"', header).group(1)


class CMakeExtension(build_ext):
    """Builds rodalume._native with CMake's target rodalume_python instead of compiling sources itself."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DRODALUME_TESTS=OFF", "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "rodalume_python",
                        "-j", str(os.cpu_count() or 1)], check=True)
        built, = (build / "python" / "rodalume").glob("_native*.so")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="rodalume",
    version=version(),
    description="The reciprocal of a spectrum, to the rodalume tool's bits, on numpy arrays",
    license="MIT",
    packages=["rodalume"],
    package_dir={"": "python"},
    package_data={"rodalume": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("rodalume._native", sources=[])],
    cmdclass={"build_ext": CMakeExtension},
    install_requires=["numpy"],
    python_requires=">=3.7",
    # Beside make's build/ folder, not over it.
    options={"build": {"build_base": "build/pip"}},
    zip_safe=False,
)
