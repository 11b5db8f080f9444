"""The tests load the package from this tree and the library named by PINSCRIBE_LIBRARY
(see the README), else the one the system's loader finds."""

import re
import sys
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
ROOT = TESTS.parents[1]
sys.path.insert(0, str(TESTS.parent))

GOLDEN = ROOT / "tests" / "golden" / "writer.kml"
ERRORS = ROOT / "include" / "pinscribe" / "errors.inc"


@pytest.fixture(scope="session")
def codes() -> dict:
    """errors.inc, the library's one list: NAME -> (code, text of pinscribe_strerror)."""
    line = re.compile(r'^PINSCRIBE_ERROR\((-?\d+), (\w+), "[^"]*", "([^"]*)"\)', re.M)
    return {name: (int(code), text) for code, name, text in line.findall(ERRORS.read_text())}


@pytest.fixture(scope="session")
def golden() -> bytes:
    if not GOLDEN.exists():
        pytest.skip(f"{GOLDEN} is not there")
    return GOLDEN.read_bytes()
