#!/usr/bin/env python3
"""Writes the exports of the seven model families, one file a family, from
their declarations in qorcom.h, so that every export's name stands in its
definition (grep finds it) and the definitions cannot drift from the header.

  scripts/family-exports.py           writes library/api/<Family>Exports.cpp
  scripts/family-exports.py --check   exits 1 when a file is not what it would
                                      write, or when an export of qorcom.h is
                                      defined nowhere under library/api

What a family exports is what qorcom.h declares for its prefix; what each
operation does is the table BODIES below (a call of a template of
FamilyOperations.h or ConnectionExports.h). An operation that has no body here
must be written by hand (HANDWRITTEN).
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "library/include/qorcom.h"
API = ROOT / "library/api"

# prefix -> device class and its header
FAMILIES = {
    "Ostra": ("COstraDevice", "COstraDevice.h"),
    "Salvi": ("CSalviDevice", "CSalviDevice.h"),
    "Vesko": ("CVeskoDevice", "CVeskoDevice.h"),
    "Ostrel": ("COstrelDevice", "COstrelDevice.h"),
    "Pirel": ("CPirelDevice", "CPirelDevice.h"),
    "Pellam": ("CPellamDevice", "CPellamDevice.h"),
    "Ketrin": ("CKetrinDevice", "CKetrinDevice.h"),
}

# The device type of a family's DownloadCF, UploadCF and UploadCFext: Pirel's
# follow the kept subtype, so that a generic call for type 5 reaches a type-5
# device; the other families use their own type.
CONFIGURATION_TYPE = {"Pirel": ", theApp().PirelSubtype()"}

# operation -> body; {D} is the device class, {cfg} the configuration type
# argument (empty for most families).
BODIES = {
    "GetLastError": "FamilyGetLastError<{D}>(text);",
    "GetJobName": "FamilyGetJobName<{D}>(name);",
    "GetProgress": "return FamilyGetProgress<{D}>();",
    "GetProductInformation": "return FamilyGetProductInformation<{D}>(buffer, port);",
    "GetBootInformation": "return FamilyGetBootInformation<{D}>(buffer, port);",
    "GetApplicationInformation": "return FamilyGetApplicationInformation<{D}>(buffer, port);",
    "GetCFinformation": "return FamilyGetCFinformation<{D}>(index, buffer, port);",
    "GetBatteryLevel": "return FamilyGetBatteryLevel<{D}>(port);",
    "SendCommand": "return FamilySendCommand<{D}>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);",
    "SendCommandEx": "return FamilySendCommand<{D}>(command, waitForReply, buffer, port, timeoutMs);",
    "SendIRCode": "return FamilySendIRCode<{D}>(p1, p2, p3, length, data, port);",
    "StopIRCode": "return FamilyStopIRCode<{D}>(port);",
    "LearnIRCode": "return FamilyLearnIRCode<{D}>(modeB, buffer, size, port);",
    "GetBootInformationFromBOOT": "return FamilyGetBootInformationFromBOOT<{D}>(buffer, port);",
    "CatchBoot": "return FamilyCatchBoot<{D}>(port);",
    "DownloadCF": "return FamilyTransfer<{D}>(&CRemoteDevice::DownloadCF, path, port{cfg});",
    "DownloadCF_NoAPPErase": "return FamilyTransfer<{D}>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);",
    "RepairCF": "return FamilyTransfer<{D}>(&CRemoteDevice::RepairCF, path, port);",
    "DownloadMOT": "return FamilyTransfer<{D}>(&CRemoteDevice::DownloadMOT, path, port);",
    "DownloadMOTCF": "return FamilyTransfer<{D}>(&CRemoteDevice::DownloadMOTCF, path, port);",
    "RepairMOT": "return FamilyTransfer<{D}>(&CRemoteDevice::RepairMOT, path, port);",
    "RepairMOTCF": "return FamilyTransfer<{D}>(&CRemoteDevice::RepairMOTCF, path, port);",
    "UploadCF": "return FamilyTransfer<{D}>(&CRemoteDevice::UploadCF, path, port{cfg});",
    "DownloadCFext": "return FamilyTransferExt<{D}>(&CRemoteDevice::DownloadCF, path, port);",
    "DownloadMOText": "return FamilyTransferExt<{D}>(&CRemoteDevice::DownloadMOT, path, port);",
    "UploadCFext": "return FamilyTransferExt<{D}>(&CRemoteDevice::UploadCF, path, port{cfg});",
    "OpenConnection": "return Connection<{D}>::Open();",
    "CloseConnection": "return Connection<{D}>::Close();",
    "ReadLine": "return Connection<{D}>::ReadLine(buffer, size);",
    "ReadTerm": "return Connection<{D}>::ReadTerm(buffer, maxLength, terminator);",
    "Write": "return Connection<{D}>::Write(data, length, written);",
    "WriteByte": "return Connection<{D}>::WriteByte(value);",
}

# Written by hand (HidIdExports.cpp): one function under three names.
HANDWRITTEN = {"SetVID", "SetPID"}

# Parameters the family operations take but do not use.
UNUSED_PARAMETERS = {"ignored"}

DECLARATION = re.compile(r"^QORCOM_API (?P<result>[\w ]+?) (?P<name>\w+)\((?P<params>[^)]*)\);$")


def declarations():
    """Every export of qorcom.h: [(result, name, parameters)] in header order."""
    found = []
    for line in HEADER.read_text().splitlines():
        match = DECLARATION.match(line.strip())
        if match:
            found.append((match["result"], match["name"], match["params"]))
    return found


def parameter_list(params):
    """The header's parameters, with the unused ones left unnamed."""
    if params.strip() == "void":
        return ""
    out = []
    for param in params.split(","):
        param = param.strip()
        name = re.search(r"(\w+)$", param).group(1)
        out.append(param[: -len(name)] + f"/*{name}*/" if name in UNUSED_PARAMETERS else param)
    return ", ".join(out)


def family_file(prefix, exports):
    device, header = FAMILIES[prefix]
    lines = [
        f"// The exports of the {prefix} family. Written by scripts/family-exports.py",
        "// from qorcom.h; change the script or the header, then run it again.",
        "// clang-format off",
        '#include "library/api/CQorComApp.h"',
        '#include "library/api/ConnectionExports.h"',
        '#include "library/api/FamilyOperations.h"',
        f'#include "library/device/{header}"',
        '#include "qorcom.h"',
        "",
        'extern "C" {',
        "",
    ]
    for result, name, params in exports:
        operation = name[len(prefix) + 1 :]
        if operation in HANDWRITTEN:
            continue
        if operation not in BODIES:
            raise SystemExit(f"family-exports: no body for {name}; add one to BODIES or HANDWRITTEN")
        body = BODIES[operation].format(D=device, cfg=CONFIGURATION_TYPE.get(prefix, ""))
        lines.append(f"QORCOM_API {result} {name}({parameter_list(params)}) {{")
        lines.append(f"  {body}")
        lines.append("}")
    lines += ["", '}  // extern "C"', ""]
    return "\n".join(lines)


def outputs():
    by_family = {prefix: [] for prefix in FAMILIES}
    for result, name, params in declarations():
        prefix = name.split("_", 1)[0]
        if prefix in by_family:
            by_family[prefix].append((result, name, params))
    return {API / f"{prefix}Exports.cpp": family_file(prefix, exports) for prefix, exports in by_family.items()}


def undefined_exports():
    """Exports of qorcom.h whose name is in no definition under library/api."""
    sources = "\n".join(path.read_text() for path in sorted(API.glob("*.cpp")))
    defined = set(re.findall(r"QORCOM_API [\w ]+?\b(\w+)\([^;{]*\)\s*(?:\{|__attribute__)", sources))
    return [name for _, name, _ in declarations() if name not in defined]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    wanted = outputs()
    if not args.check:
        for path, text in wanted.items():
            path.write_text(text)
        return 0
    failed = False
    for path, text in wanted.items():
        if not path.exists() or path.read_text() != text:
            print(f"family-exports: {path.relative_to(ROOT)} is not what the script writes; run it", file=sys.stderr)
            failed = True
    missing = undefined_exports()
    for name in missing:
        print(f"family-exports: {name} is declared in qorcom.h but defined nowhere in library/api", file=sys.stderr)
    count = len(declarations())
    print(f"family-exports: {count} exports declared, {count - len(missing)} defined by name")
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
