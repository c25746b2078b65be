"""Builds the compiled part of nxpdf417 and puts the decoder's two shared
libraries beside it, so that the installed package needs nothing else.

Where the libraries come from (the first that applies):
  NXPDF417_PREFIX=DIR     an installed package (cmake --install build --prefix DIR)
  NXPDF417_BUILD_DIR=DIR  a CMake build folder of this repository
  otherwise               the libraries are built here with CMake from the
                          repository this folder belongs to (ccache is used
                          when it is there)
"""
import glob
import os
import shutil
import subprocess
import sys

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
LIBRARIES = ("NxPDF417Decode", "NxImageRW")


def _library_files(folders):
    """The real files of the two libraries (libX.so.1.0.0), found in folders."""
    found = {}
    for name in LIBRARIES:
        for folder in folders:
            hits = sorted(p for p in glob.glob(os.path.join(folder, f"lib{name}.so.*"))
                          if not os.path.islink(p))
            if hits:
                found[name] = hits[-1]
                break
        else:
            sys.exit(f"nxpdf417: lib{name}.so not found in {', '.join(folders)}")
    return found


def _locate():
    """(include folder, {library name: file})."""
    prefix = os.environ.get("NXPDF417_PREFIX")
    if prefix:
        folders = [os.path.dirname(p) for p in glob.glob(os.path.join(prefix, "lib*", "**",
                                                                      "libNxPDF417Decode.so"),
                                                         recursive=True)]
        return os.path.join(prefix, "include"), _library_files(folders)
    build = os.environ.get("NXPDF417_BUILD_DIR")
    if not build:
        if not os.path.exists(os.path.join(SOURCE, "decoder", "CMakeLists.txt")):
            sys.exit("nxpdf417: set NXPDF417_PREFIX or NXPDF417_BUILD_DIR, or build from a clone")
        build = os.path.join(HERE, "build", "cmake")
        env = dict(os.environ)
        configure = ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DNXPDF417_BUILD_TESTS=OFF", "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON"]
        if shutil.which("ccache"):
            configure += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        subprocess.check_call(configure, env=env)
        subprocess.check_call(["cmake", "--build", build, "-j", str(os.cpu_count() or 2),
                               "--target", *LIBRARIES], env=env)
    build = os.path.abspath(build)
    return os.path.join(SOURCE, "include"), _library_files(
        [os.path.join(build, "decoder"), os.path.join(build, "imagerw")])


class BuildWithLibraries(build_ext):
    def run(self):
        # setuptools compares only the .cpp's time with the module's: the
        # headers and libraries may have changed, so build every time.
        self.force = True
        include, files = _locate()
        link_dir = os.path.join(self.build_temp, "nxpdf417-libs")
        os.makedirs(link_dir, exist_ok=True)
        for name, path in files.items():
            soname = f"lib{name}.so.1"
            for link in (soname, f"lib{name}.so"):
                target = os.path.join(link_dir, link)
                if os.path.lexists(target):
                    os.remove(target)
                shutil.copy2(path, target)
        for ext in self.extensions:
            ext.include_dirs.append(include)
            ext.library_dirs.append(link_dir)
        super().run()
        for ext in self.extensions:
            out = os.path.dirname(self.get_ext_fullpath(ext.name))
            for name in files:
                shutil.copy2(os.path.join(link_dir, f"lib{name}.so.1"), os.path.join(out, f"lib{name}.so.1"))


setup(
    ext_modules=[Pybind11Extension(
        "nxpdf417._core",
        ["src/nxpdf417/_core.cpp"],
        cxx_std=17,
        libraries=list(LIBRARIES),
        extra_link_args=["-Wl,-rpath,$ORIGIN"],
    )],
    cmdclass={"build_ext": BuildWithLibraries},
)
