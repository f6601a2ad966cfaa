"""CHIRP's own generic CSV driver on tonegrid's files, for the compatibility tests.

  chirp_compat.py probe          imports the driver, nothing else
  chirp_compat.py read FILE      loads FILE with the driver and prints one line
                                 per memory: location, name, Hz, skip, mode
                                 (tab separated); load errors go to stderr and
                                 end with status 1
  chirp_compat.py details FILE   the same with each memory's details: location,
                                 mode, tone mode, rtone, ctone, DTCS code,
                                 duplex, offset in Hz, tuning step
  chirp_compat.py tones          CHIRP's CTCSS tones and DCS codes, one line each
  chirp_compat.py write FILE     writes FILE with the driver's own writer

CHIRP must be importable (PYTHONPATH). The release in Debian opens files with
mode 'rU', which Python 3.11 refuses; 'r' is what it means.
"""
import builtins
import sys

_open = builtins.open


def _open_compat(file, mode="r", *args, **kwargs):
    if mode == "rU":
        mode = "r"
    if "b" not in mode and "encoding" not in kwargs and len(args) < 2:
        kwargs["encoding"] = "utf-8"
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_compat

from chirp import chirp_common  # noqa: E402
from chirp.drivers import generic_csv  # noqa: E402


def read(path):
    radio = generic_csv.CSVRadio(path)
    if radio.errors:
        for e in radio.errors:
            print(e, file=sys.stderr)
        return 1
    for mem in radio.memories:
        if mem.empty:
            continue
        print("%d\t%s\t%d\t%s\t%s" % (mem.number, mem.name, mem.freq, mem.skip, mem.mode))
    return 0


def details(path):
    radio = generic_csv.CSVRadio(path)
    if radio.errors:
        for e in radio.errors:
            print(e, file=sys.stderr)
        return 1
    for mem in radio.memories:
        if mem.empty:
            continue
        print("%d\t%s\t%s\t%.1f\t%.1f\t%03d\t%s\t%d\t%.2f" % (
            mem.number, mem.mode, mem.tmode, mem.rtone, mem.ctone, mem.dtcs,
            mem.duplex, mem.offset, mem.tuning_step))
    return 0


def tones():
    print(" ".join("%.1f" % t for t in chirp_common.TONES))
    print(" ".join("%03d" % c for c in chirp_common.DTCS_CODES))
    return 0


# The memories the write command stores; the test expects them back.
MEMORIES = [
    # number, name, Hz, skip, mode
    (1, "Calling", 146520000, "", "FM"),
    (2, "Tower, north", 118100000, "S", "AM"),
    (5, 'Say "hi"', 446006250, "", "NFM"),
    (7, "Caf\u00e9 \u6771\u4eac", 162550000, "", "FM"),
    (12, "", 27185000, "S", "AM"),
    (999, "Ops", 462562500, "", "FM"),
]


def write(path):
    radio = generic_csv.CSVRadio(None)
    radio.erase_memory(0)
    for number, name, freq, skip, mode in MEMORIES:
        mem = chirp_common.Memory()
        mem.number = number
        mem.name = name
        mem.freq = freq
        mem.skip = skip
        mem.mode = mode
        radio.set_memory(mem)
    radio.save(path)
    return 0


def main(argv):
    if argv[1:] == ["probe"]:
        return 0
    if len(argv) == 3 and argv[1] == "read":
        return read(argv[2])
    if len(argv) == 3 and argv[1] == "details":
        return details(argv[2])
    if argv[1:] == ["tones"]:
        return tones()
    if len(argv) == 3 and argv[1] == "write":
        return write(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
