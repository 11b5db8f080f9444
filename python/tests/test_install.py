"""The two ways in: pip from the source folder, offline, and cmake --install with
PINSCRIBE_INSTALL_PYTHON, after which the package finds its library unaided."""

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT, TESTS

USE = ("import pinscribe\n"
       "print(pinscribe.write_points('out.kml', [(1, 2, 'a')]), pinscribe.__file__,\n"
       "      pinscribe._native._lib._name)\n")


def run(command, **options):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **options)
    assert done.returncode == 0, f"{command}:\n{done.stdout}\n{done.stderr}"
    return done.stdout


def use_installed(package: Path, cwd: Path, env: dict) -> list:
    env = dict(env, PYTHONPATH=str(package.parent))
    return run([sys.executable, "-c", USE], cwd=cwd, env=env).split()


@pytest.mark.skipif(not all(importlib.util.find_spec(m) for m in ("pip", "setuptools")),
                    reason="needs pip and setuptools")
def test_pip_installs_the_package_offline(tmp_path):
    # A copy: a build in the source folder would leave its folders there.
    source = tmp_path / "source"
    shutil.copytree(TESTS.parent, source,
                    ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    env = dict(os.environ, PIP_ROOT_USER_ACTION="ignore", PIP_DISABLE_PIP_VERSION_CHECK="1")
    run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
         "--no-deps", "--root", tmp_path / "root", source], env=env)
    (package,) = (tmp_path / "root").rglob("pinscribe/__init__.py")
    assert (package.parent / "py.typed").exists()
    count, module, _ = use_installed(package.parent, tmp_path, os.environ)
    assert (count, module) == ("1", str(package))
    assert (tmp_path / "out.kml").read_text().count("<Placemark>") == 1


@pytest.mark.skipif(not all(shutil.which(t) for t in ("cmake", "ninja", "c++")),
                    reason="needs cmake, ninja and a C++ compiler")
def test_cmake_installs_the_package_beside_its_library(tmp_path):
    build, prefix = tmp_path / "build", tmp_path / "prefix"
    run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DPINSCRIBE_BUILD_TESTS=OFF", "-DPINSCRIBE_BUILD_CLI=OFF",
         "-DPINSCRIBE_BUILD_EXAMPLES=OFF", "-DPINSCRIBE_INSTALL_PYTHON=ON",
         f"-DPython3_EXECUTABLE={sys.executable}", f"-DCMAKE_INSTALL_PREFIX={prefix}"])
    run(["cmake", "--build", build])
    # installed elsewhere than configured for, as a packager's DESTDIR does
    run(["cmake", "--install", build], env=dict(os.environ, DESTDIR=str(tmp_path / "stage")))
    moved = tmp_path / "moved"
    shutil.move(tmp_path / "stage" / prefix.relative_to("/"), moved)
    (package,) = moved.rglob("pinscribe/__init__.py")
    env = {k: v for k, v in os.environ.items()
           if k not in ("PINSCRIBE_LIBRARY", "LD_LIBRARY_PATH")}
    count, _, library = use_installed(package.parent, tmp_path, env)
    assert count == "1"
    assert Path(library).resolve().is_relative_to(moved.resolve())
