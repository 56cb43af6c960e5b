#!/usr/bin/env python3
"""Soak of whole updates and configuration round trips against a misbehaving simulated remote.

Each run starts a fresh qorsim on one link kind (serial pseudo-terminal, USB HID, USB pipes) with faults
drawn from the run's seed, and drives it through the program a user would run:

  update-fw     flashkeel --cli --yes --keep-config       (firmware only)
  update-fw-cf  flashkeel --cli --yes --replace-config    (configuration, then firmware)
  cfg-trip      a configuration download, then an upload, compared with what was sent
                (qortool download-cf/upload-cf when qortool has them, else the library's
                Tavix_DownloadCF/Tavix_UploadCF through the small program soak_cfg_transfer)

After each run the simulator is stopped (it saves its flash) and the flash is compared with what was sent:
a run that reports success with other bytes in the flash is a failure of the soak. A remote that did not
complete is started again from its saved flash, in its boot loader with its firmware not valid (a remote
whose update broke off), without faults, and repaired the updater's way (--replace-config --repair-ok);
the record says whether it came back with the right bytes.

  python3 tests/soak/soak.py --runs 1000 --seed 1 --jobs 2 --out soak-out
  python3 tests/soak/soak.py --runs 50 --build build-asan     # the short run of the test suite

Exit status 0 when no run reported success with wrong flash contents, no repair failed, and no run
exceeded its time bound; 1 otherwise; 2 on a usage error.
"""

import argparse
import concurrent.futures
import csv
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

# Link kinds: the simulator's options, the device type the host uses, and where things lie in the flash.
# The serial and HID remotes keep the configuration outside the program area, as their library base
# addresses say (0xE00000 for type 4, 0xC00000 for type 3). Types 0 to 2 clear their whole flash for
# either download, so the updater does not serve them.
LINKS = {
    "serial": dict(type=4, sim=["--flash-base", "0xC00000", "--flash-size", "0x400000",
                                "--cf-address", "0xE00000", "--program-length", "0x200000"],
                   flash_base=0xC00000, cf=0xE00000, fw=0xC20000),
    "hid": dict(type=3, sim=["--hid", "--flash-base", "0xA00000", "--flash-size", "0x400000",
                             "--cf-address", "0xC00000"],
                flash_base=0xA00000, cf=0xC00000, fw=0xA20000),
    "pipe": dict(type=6, sim=["--pipe"], flash_base=0x200000, cf=0x200000, fw=0x220000),
}
OPERATIONS = ["update-fw", "update-fw-cf", "cfg-trip"]
FIRMWARE_SIZE = 24 * 1024
CONFIG_SIZE = 3000

# Bounds on a run's wall time, in unscaled seconds: the library's and the updater's own waits on the
# longest path (the boot loader's device 4 s, a clear's result up to 120 s, the start-up report 25 s,
# the GCFI download's pause 12 s, four sends of a command per step), with room for a sanitized build.
GOOD_CHECKS = ("ok", "-")

TIME_BOUND_S = {"update-fw": 300.0, "update-fw-cf": 400.0, "cfg-trip": 300.0, "repair": 400.0}
# What QORCOM_TIME_SCALE does not shorten: the boot loader protocol's own time-outs, counted in ticks
# whose period follows the line rate (40 ticks, four sends of a command, 8 s at 50 ms a tick), a few of
# them in one operation.
UNSCALED_BOUND_S = 40.0


def draw_faults(rng, link, operation, noise_min):
    """Zero to two faults, as qorsim options, with a text for the record. Line noise hits every Nth byte,
    N from noise_min to 100 times that."""
    fw = LINKS[link]["fw"]
    noise = lambda: str(rng.randint(noise_min, noise_min * 100))
    catalogue = [
        ("drop-sent", lambda: ["--drop-sent", noise()]),
        ("corrupt-sent", lambda: ["--corrupt-sent", noise()]),
        ("drop-heard", lambda: ["--drop-heard", noise()]),
        ("corrupt-heard", lambda: ["--corrupt-heard", noise()]),
        ("boot-drop-frame", lambda: ["--boot-drop-frame", str(rng.randint(1, 120))]),
        ("boot-corrupt-frame", lambda: ["--boot-corrupt-frame", str(rng.randint(1, 120))]),
        ("reply-delay", lambda: ["--reply-delay", str(rng.randint(50, 700))]),
        ("boot-reply-delay", lambda: ["--boot-reply-delay", str(rng.randint(20, 800))]),
        ("boot-silent-after", lambda: ["--boot-silent-after", str(rng.randint(1, 80))]),
        ("unplug", lambda: ["unplug-after", "%.2f" % rng.uniform(0.2, 3.0)]),
        ("disconnect-on", lambda: ["--disconnect-on", rng.choice(["BOOT", "GCFI", "DLCF", "GAPV"])]),
        ("fail-program-at", lambda: ["--fail-program-at", hex(fw + rng.randrange(FIRMWARE_SIZE))]),
        ("illegal-address-at", lambda: ["--illegal-address-at", hex(fw + rng.randrange(FIRMWARE_SIZE))]),
        ("checksum-differs", lambda: ["--checksum-differs"]),
        ("startup-nok", lambda: ["--startup-nok"]),
    ]
    if link == "hid":
        catalogue.append(("inflate-fails", lambda: ["--inflate-fails"]))
    count = rng.choices([0, 1, 2], weights=[2, 5, 2])[0]
    chosen = rng.sample(catalogue, count)
    options = []
    texts = []
    for name, make in chosen:
        values = make()
        options += values
        texts.append(" ".join(values[1:]) and "%s=%s" % (name, " ".join(values[1:])) or name)
    return options, texts


# ---------------------------------------------------------------------------------------- inputs


def segment_header(ident, version, payload):
    """A 56-byte segment header as the boot loader takes it."""
    h = bytearray(b"\xff" * 56)
    h[0:7] = b"SEGHEAD"
    h[7] = sum(h[0:7]) & 0xFF
    h[8:8 + len(ident)] = ident
    h[15] = sum(h[8:15]) & 0xFF
    h[16:21] = b"01.00"
    h[21:21 + len(version)] = version
    h[26:36] = b"2026-12-13"
    h[36:44] = b"12: 0: 0"
    h[44] = 56
    h[45:49] = struct.pack("<I", payload + 56)
    s = sum(h[0:53]) & 0xFFFF
    h[53] = s & 0xFF
    h[54] = s >> 8
    return bytes(h)


def make_inputs(work, tools, seed):
    """Firmware (binary and S-records per link), a configuration and a packaged updater per link."""
    rng = random.Random(seed)
    firmware = bytes(rng.getrandbits(8) for _ in range(FIRMWARE_SIZE))
    body = b"[Config]\n" + bytes(rng.getrandbits(8) for _ in range(CONFIG_SIZE - 10)) + b"\x5a"
    config = segment_header(b"CF", b"3.0", len(body)) + body
    with open(os.path.join(work, "firmware.bin"), "wb") as f:
        f.write(firmware)
    with open(os.path.join(work, "config.cf"), "wb") as f:
        f.write(config)
    for link, info in LINKS.items():
        mot = os.path.join(work, "firmware-%s.mot" % link)
        run([tools["qorimage"], "convert", os.path.join(work, "firmware.bin"), mot, "--to", "srec",
             "--address", hex(info["fw"])], check=True)
        run([tools["flashkeel-pack"], "build", tools["flashkeel"], os.path.join(work, "flashkeel-%s" % link),
             "--entry", "models=Pellam,kind=firmware,version=App. 2.5.10.1,limit=NO LIMIT,file=" + mot,
             "--entry", "models=Pellam,kind=config,version=3.0,file=" + os.path.join(work, "config.cf")],
            check=True)
    return firmware, config


def run(command, check=False, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result


# ---------------------------------------------------------------------------------------- the remote


class Remote:
    """One qorsim process on its own link, with its own USB folder and flash file."""

    def __init__(self, tools, folder, link, options, flash_file, env):
        self.folder = folder
        self.link = link
        self.env = dict(env)
        self.env["QORCOM_SIM_DIR"] = os.path.join(folder, "usb")
        os.makedirs(self.env["QORCOM_SIM_DIR"], exist_ok=True)
        com = os.path.join(folder, "com1")
        self.env["QORCOM_COM1"] = com
        command = [tools["qorsim"], "--flash-file", flash_file] + LINKS[link]["sim"] + options
        if link == "serial":
            command += ["--link", com]
        self.log = open(os.path.join(folder, "qorsim.log"), "wb")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, env=self.env)
        # The first line names the device: it is there once the remote is.
        self.device = self.process.stdout.readline().decode(errors="replace").strip()

    def alive(self):
        return self.process.poll() is None

    def stop(self, timeout=30):
        """Ends the remote (it saves its flash). Returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.process.stdout.close()
        self.log.close()
        return status


# ---------------------------------------------------------------------------------------- the host side

ERROR_CODE = re.compile(r"Error (\d{4})")


def run_host(command, env, bound, unplug_after=None, remote=None):
    """Runs a host program with a hard limit of `bound` seconds; unplugs the remote after `unplug_after`."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                               stdin=subprocess.DEVNULL)
    unplugged = False
    while True:
        try:
            out, err = process.communicate(timeout=0.05)
            break
        except subprocess.TimeoutExpired:
            pass
        elapsed = time.monotonic() - start
        if unplug_after is not None and not unplugged and elapsed >= unplug_after and remote is not None:
            remote.stop()
            unplugged = True
        if elapsed > bound:
            process.kill()
            out, err = process.communicate()
            return 124, out.decode(errors="replace"), err.decode(errors="replace"), time.monotonic() - start
    return process.returncode, out.decode(errors="replace"), err.decode(errors="replace"), time.monotonic() - start


def last_message(out, err):
    """The final message of the updater: the lines after its last heading."""
    text = out + err
    at = text.rfind("CorvinMax NG Firmware Updater [")
    if at < 0:
        lines = [l for l in text.strip().splitlines() if l.strip()]
        return lines[-1] if lines else ""
    return " ".join(l.strip() for l in text[at:].splitlines()[1:4] if l.strip())


def cfg_commands(tools, verb, path, kind):
    """qortool's download-cf/upload-cf when it has them, else the library's
    Tavix_DownloadCF/Tavix_UploadCF through soak_cfg_transfer."""
    if tools.get("qortool-cfg"):
        return [tools["qortool"], "--quiet", "--port", "1", "--type", str(kind), verb + "-cf", path]
    return [tools["soak_cfg_transfer"], verb, path, "1", str(kind)]


# ---------------------------------------------------------------------------------------- checking


def read_flash(path, link, address, length):
    base = LINKS[link]["flash_base"]
    with open(path, "rb") as f:
        f.seek(address - base)
        return f.read(length)


def same_config(got, sent):
    """A configuration in the flash or read back: the bytes sent, but for the valid mark of its header."""
    if len(got) != len(sent):
        return False
    return got[:55] == sent[:55] and got[56:] == sent[56:] and got[55] in (0x00, 0xFF)


def check_update(flash, link, operation, firmware, config, before):
    """What the flash must hold after an update reported as complete; empty when it does."""
    problems = []
    info = LINKS[link]
    if read_flash(flash, link, info["fw"], len(firmware)) != firmware:
        problems.append("firmware differs")
    now_cf = read_flash(flash, link, info["cf"], len(config))
    if operation == "update-fw-cf":
        if not same_config(now_cf, config):
            problems.append("configuration differs")
    elif now_cf != before:
        problems.append("kept configuration changed")
    return problems


# ---------------------------------------------------------------------------------------- one run


def one_run(index, args, tools, work, firmware, config, factory):
    rng = random.Random("%d/%d" % (args.seed, index))
    link = rng.choice(args.links)
    operation = rng.choice(args.operations)
    options, fault_texts = draw_faults(rng, link, operation, args.noise_min)
    unplug_after = None
    if "unplug-after" in options:
        at = options.index("unplug-after")
        unplug_after = float(options[at + 1])
        del options[at:at + 2]
    if link == "pipe" and rng.random() < 0.5:
        options.append("--gvcf")
        fault_texts.append("(gvcf firmware)")
    folder = os.path.join(work, "run%05d" % index)
    os.makedirs(folder)
    flash = os.path.join(folder, "flash.bin")
    shutil.copyfile(factory[link], flash)
    env = dict(os.environ, QORCOM_TIME_SCALE=str(args.time_scale))
    record = dict(run=index, seed="%d/%d" % (args.seed, index), link=link, operation=operation,
                  faults=" ".join(fault_texts) or "none", outcome="", code="", text="", wall_s=0.0,
                  bound_s=TIME_BOUND_S[operation] * args.time_scale + UNSCALED_BOUND_S, over_bound=False, check="",
                  repaired="", repair_s=0.0, repair_text="")
    remote = Remote(tools, folder, link, options, flash, env)
    kind = LINKS[link]["type"]
    before = read_flash(factory[link], link, LINKS[link]["cf"], len(config))
    if operation == "cfg-trip":
        down = os.path.join(work, "config.cf")
        up = os.path.join(folder, "uploaded.cf")
        status, out, err, wall = run_host(cfg_commands(tools, "download", down, kind), remote.env,
                                          record["bound_s"], unplug_after, remote)
        if status == 0:
            # After the download the boot loader hands back once the host has been quiet for its
            # boot time-out (8 s), and the application reports its start 0.5 s later.
            time.sleep(9.0 * args.time_scale + 0.2)
            wall += 9.0 * args.time_scale + 0.2
            status2, out2, err2, wall2 = run_host(cfg_commands(tools, "upload", up, kind), remote.env,
                                                  record["bound_s"], None, remote)
            status, out, err, wall = status2, out2, err2, wall + wall2
        lines = err.strip().splitlines() or [""]
        # qortool says "<verb> failed: <the library's text>", then a hint.
        message = next((line for line in lines if " failed: " in line), lines[-1])
    else:
        choice = "--keep-config" if operation == "update-fw" else "--replace-config"
        command = [os.path.join(work, "flashkeel-%s" % link), "--cli", "--yes", choice, "-t", str(kind)]
        status, out, err, wall = run_host(command, remote.env, record["bound_s"], unplug_after, remote)
        message = last_message(out, err)
    remote.stop()
    record["wall_s"] = round(wall, 3)
    record["over_bound"] = status == 124
    record["outcome"] = "complete" if status == 0 else ("hung" if status == 124 else "failed")
    match = ERROR_CODE.search(message)
    record["code"] = match.group(1) if match else ("" if status == 0 else "exit %d" % status)
    record["text"] = message[:200]

    if status == 0:
        if operation == "cfg-trip":
            with open(up, "rb") as f:
                got = f.read()
            problems = [] if same_config(got, config) else ["uploaded configuration differs"]
            if not same_config(read_flash(flash, link, LINKS[link]["cf"], len(config)), config):
                problems.append("configuration in the flash differs")
        else:
            problems = check_update(flash, link, operation, firmware, config, before)
        record["check"] = "; ".join(problems) or "ok"
    else:
        record["check"] = "-"
        repaired, repair_wall, repair_text = repair(tools, work, folder, link, flash, firmware, config, args)
        record["repaired"] = "yes" if repaired else "no"
        record["repair_s"] = round(repair_wall, 3)
        record["repair_text"] = repair_text[:200]
    if not args.keep and record["check"] in GOOD_CHECKS and record["repaired"] != "no" and \
            not record["over_bound"]:
        shutil.rmtree(folder, ignore_errors=True)
    return record


def repair(tools, work, folder, link, flash, firmware, config, args):
    """The updater's repair of a remote whose update broke off: its saved flash, started in its boot
    loader with the firmware not valid, no faults."""
    rfolder = os.path.join(folder, "repair")
    os.makedirs(rfolder)
    rflash = os.path.join(rfolder, "flash.bin")
    shutil.copyfile(flash, rflash)
    env = dict(os.environ, QORCOM_TIME_SCALE=str(args.time_scale))
    remote = Remote(tools, rfolder, link, ["--start-in-boot", "--program-invalid"], rflash, env)
    kind = LINKS[link]["type"]
    command = [os.path.join(work, "flashkeel-%s" % link), "--cli", "--yes", "--replace-config", "--repair-ok",
               "-t", str(kind)]
    status, out, err, wall = run_host(command, remote.env,
                                      TIME_BOUND_S["repair"] * args.time_scale + UNSCALED_BOUND_S)
    remote.stop()
    text = last_message(out, err)
    if status != 0:
        return False, wall, text
    problems = check_update(rflash, link, "update-fw-cf", firmware, config, None)
    return not problems, wall, text if not problems else "; ".join(problems)


# ---------------------------------------------------------------------------------------- main


def factory_flash(tools, work, link, args):
    """The flash a new remote of this link starts with."""
    folder = os.path.join(work, "factory-%s" % link)
    os.makedirs(folder)
    path = os.path.join(folder, "flash.bin")
    env = dict(os.environ, QORCOM_TIME_SCALE=str(args.time_scale))
    remote = Remote(tools, folder, link, [], path, env)
    if remote.stop() != 0 or not os.path.exists(path):
        raise RuntimeError("qorsim for %s did not start or save its flash" % link)
    return path


def find_tools(build):
    tools = {
        "qorsim": os.path.join(build, "simulator", "qorsim"),
        "flashkeel": os.path.join(build, "updater", "flashkeel"),
        "flashkeel-pack": os.path.join(build, "tools", "flashkeel-pack", "flashkeel-pack"),
        "qorimage": os.path.join(build, "tools", "qorimage", "qorimage"),
        "qortool": os.path.join(build, "tools", "qortool", "qortool"),
        "soak_cfg_transfer": os.path.join(build, "tests", "soak", "soak_cfg_transfer"),
    }
    missing = [path for path in tools.values() if not os.path.exists(path)]
    if missing:
        raise RuntimeError("not built: " + ", ".join(missing))
    usage = run([tools["qortool"], "--help"]).stdout.decode(errors="replace")
    tools["qortool-cfg"] = re.search(r"^\s+download-cf\b", usage, re.M) is not None
    return tools


def summary(records):
    lines = []
    header = "%-8s %-13s %5s %9s %7s %5s %9s %9s %8s %8s" % (
        "link", "operation", "runs", "complete", "failed", "hung", "bad-flash", "repaired", "mean-s", "max-s")
    lines.append(header)
    lines.append("-" * len(header))
    groups = {}
    for r in records:
        groups.setdefault((r["link"], r["operation"]), []).append(r)
        groups.setdefault(("all", ""), []).append(r)
    for key in sorted(groups, key=lambda k: (k[0] == "all", k)):
        rs = groups[key]
        not_done = [r for r in rs if r["outcome"] != "complete"]
        lines.append("%-8s %-13s %5d %9d %7d %5d %9d %4d/%-4d %8.2f %8.2f" % (
            key[0], key[1], len(rs), sum(r["outcome"] == "complete" for r in rs),
            sum(r["outcome"] == "failed" for r in rs), sum(r["outcome"] == "hung" for r in rs),
            sum(r["check"] not in GOOD_CHECKS for r in rs), sum(r["repaired"] == "yes" for r in not_done),
            len(not_done), sum(r["wall_s"] for r in rs) / len(rs), max(r["wall_s"] for r in rs)))
    codes = {}
    for r in records:
        if r["outcome"] != "complete":
            codes[r["code"] or "?"] = codes.get(r["code"] or "?", 0) + 1
    lines.append("")
    lines.append("failures by code: " + ", ".join("%s x%d" % (c, n) for c, n in sorted(codes.items())))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=1, help="runs at the same time (default 1)")
    parser.add_argument("--build", default="build", help="build folder (default build)")
    parser.add_argument("--out", help="folder for records.csv, records.json and summary.txt")
    parser.add_argument("--time-scale", type=float, default=0.1, help="QORCOM_TIME_SCALE (default 0.1)")
    parser.add_argument("--links", default="serial,hid,pipe")
    parser.add_argument("--operations", default=",".join(OPERATIONS))
    parser.add_argument("--noise-min", type=int, default=40,
                        help="line noise hits at most every Nth byte (default 40); from 4200 on at most one byte "
                             "of a frame changes, which its check byte always catches")
    parser.add_argument("--keep", action="store_true", help="keep every run's folder, not just bad ones")
    parser.add_argument("--work", help="work folder (default: a new temporary folder)")
    args = parser.parse_args()
    args.links = args.links.split(",")
    args.operations = args.operations.split(",")
    if args.runs < 1 or args.jobs < 1 or any(l not in LINKS for l in args.links) or \
            any(o not in OPERATIONS for o in args.operations):
        parser.print_usage(sys.stderr)
        return 2

    tools = find_tools(os.path.abspath(args.build))
    work = args.work or tempfile.mkdtemp(prefix="qorsoak-")
    os.makedirs(work, exist_ok=True)
    firmware, config = make_inputs(work, tools, args.seed)
    factory = {link: factory_flash(tools, work, link, args) for link in args.links}
    print("soak: %d runs, seed %d, time scale %g, %d at a time, in %s%s" % (
        args.runs, args.seed, args.time_scale, args.jobs, work,
        "" if tools["qortool-cfg"] else " (cfg round trips through soak_cfg_transfer: qortool has no download-cf verb)"),
        flush=True)

    records = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one_run, i, args, tools, work, firmware, config, factory)
                   for i in range(args.runs)]
        for future in concurrent.futures.as_completed(futures):
            r = future.result()
            records.append(r)
            flag = "" if r["check"] in GOOD_CHECKS and r["repaired"] != "no" and not r["over_bound"] else "  <<<"
            print("%4d %-6s %-12s %-8s %6.2fs %-4s %-40s %s%s" % (
                r["run"], r["link"], r["operation"], r["outcome"], r["wall_s"], r["code"], r["faults"][:40],
                r["check"] if r["outcome"] == "complete" else "repaired=" + r["repaired"], flag), flush=True)
    records.sort(key=lambda r: r["run"])
    table = summary(records)
    print()
    print(table)
    print("total %.1f s" % (time.monotonic() - started))

    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "records.json"), "w") as f:
            json.dump(records, f, indent=1)
        with open(os.path.join(args.out, "records.csv"), "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(records[0].keys()))
            writer.writeheader()
            writer.writerows(records)
        with open(os.path.join(args.out, "summary.txt"), "w") as f:
            f.write(table + "\n")

    bad = [r for r in records if r["check"] not in GOOD_CHECKS or r["repaired"] == "no" or r["over_bound"]]
    if not args.work and not bad and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
