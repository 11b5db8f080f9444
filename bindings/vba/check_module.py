#!/usr/bin/env python3
"""Checks what VBA cannot check before a call reaches the DLL, for PinScribe.bas:
   - every Declare names an export of include/pinscribe/pinscribe.def, the same in the VBA 7 and the
     VBA 6 halves, with the same parameters;
   - each Type has the fields of its C struct in writer.h, in order, and on 32-bit (the
     Pad fields counted) every Double lies at a multiple of 8, where C puts it.
     check_module.py"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
module = (ROOT / "bindings/vba/PinScribe.bas").read_text(encoding="ascii")
exports = set(re.findall(r"^  (\w+) @\d+$", (ROOT / "include/pinscribe/pinscribe.def").read_text(), re.M))
header = (ROOT / "include/pinscribe/writer.h").read_text()
failures = []

vba7, _, vba6 = module.partition("\n#Else")
declare = re.compile(r'^(?:Public|Private) Declare (?:PtrSafe )?(?:Function|Sub) (\w+) Lib "pinscribe\.dll" \(([^)]*)\)', re.M)
halves = [{name: re.findall(r"(?:ByVal|ByRef) (\w+)", params) for name, params in declare.findall(h)}
          for h in (vba7, vba6)]
if halves[0] != halves[1]:
    failures.append(f"the VBA 7 and VBA 6 Declares differ: {halves[0]} against {halves[1]}")
for name in halves[0]:
    if name not in exports:
        failures.append(f"Declare {name}: pinscribe.dll exports no such function")

for vba_type, c_struct in (("PinScribeStyle", "pinscribe_style"),
                           ("PinScribePlacemark", "pinscribe_placemark")):
    body = re.search(r"typedef struct %s \{(.*?)\}" % c_struct, header, re.S).group(1)
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    c_fields = [f.replace("_", "") for f in re.findall(r"(\w+);", body)]
    for half_name, half in (("VBA 7", vba7), ("VBA 6", vba6)):
        fields = re.findall(r"^    (\w+) As (\w+)", re.search(
            r"Public Type %s\r?\n(.*?)End Type" % vba_type, half, re.S).group(1), re.M)
        names = [f.lower() for f, _ in fields if not f.startswith("Pad")]
        if names != c_fields:
            failures.append(f"{half_name} {vba_type}: fields {names}, {c_struct} has {c_fields}")
        offset = 0
        for field, kind in fields:
            if kind == "Double" and offset % 8:
                failures.append(f"{half_name} {vba_type}.{field}: at {offset} on 32-bit, C puts it at a multiple of 8")
            offset += 8 if kind == "Double" else 4

print("\n".join(failures) or f"PinScribe.bas: {len(halves[0])} Declares of pinscribe.dll, both Types as in writer.h")
sys.exit(1 if failures else 0)
