#!/usr/bin/env python3
"""Checks the golden files of tests/data without the program that wrote them.

1. Every option line of the .in, .setup, .discparams and log goldens against the option-line
   layout: the tag right-aligned in columns 1-20, " = " in 21-23, a blank, the value right-
   aligned in 25-34, four blanks and "! " in 35-40, the description from 41 (a real longer than
   ten characters in full from 25 with two blanks before "!", a string with three); and each
   value's text against the writers' number rules formed again here from a float of it (the
   compact 8-byte rule, or the 4-byte rule, or the scientific or time layout), so a value text
   that no writer can produce is reported.
2. The numbers of discparams/default.discparams formed again from the disc formulas: the default
   disc (R 1 to 150 au about one solar mass, Sigma ~ R^-1 (1 - sqrt(R_in/R)), H/R = 0.05 at
   R_ref = 1, q = 0.25, 0.05 solar masses): aspect ratios, surface densities on the 4096-point
   grid, the minimum Toomre Q, temperatures, the code units, G and c, and the profile lines.
   The resolution lines (<h/H>, alphaSS) depend on the placed particles and are checked only for
   the relations between them; the angular momentum against the analytic integral.

Run from anywhere: python3 tests/data/check_goldens.py (exit status 1 on any mismatch).
"""

import math
import re
import struct
import sys
from pathlib import Path

DATA = Path(__file__).resolve().parent
failures = []


def fail(where, msg):
    failures.append(f"{where}: {msg}")


# ---------------------------------------------------------------------------------------------
# Number texts of the option writers

def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def strip_zeros(text, a):
    """Trailing zeros blanked, keeping 3 decimals below 10 and the point itself from 10 up."""
    if "E" in text or "+" in text:
        return text
    dot = text.rfind(".")
    k = 3 if a < 10.0 else 0
    s = list(text.rstrip())
    while s and s[-1] == "0" and len(s) - 1 - dot > k:
        s.pop()
    return "".join(s)


def fixed_general(x, sig):
    """Fortran G editing with `sig` significant digits for 0.1 <= |x| < 10000: fixed notation
    with sig - (digits before the point) decimals, the magnitude taken after rounding."""
    a = abs(x)
    for k in range(0, 5):  # |x| in [10^(k-1), 10^k)
        d = sig - k
        t = f"{a:.{d}f}"
        if float(t) < 10.0 ** k:
            return ("-" if x < 0 else "") + t
    return f"{x:.{sig}E}"


def real8_text(x):
    a = abs(x)
    if (a < 0.001 and a > 2.2250738585072014e-308) or a >= 10000.0:
        return f"{x:.3E}"
    t = f"{x:.13f}" if a <= 0.1 else fixed_general(x, 9)
    return strip_zeros(t, a).strip()


def real4_text(x):
    x = f32(x)
    a = abs(x)
    if (a < 0.0001 and a > 1.1754943508222875e-38) or a >= 10000.0:
        return f"{x:.3E}"
    t = f"{x:.7f}" if a < 0.1 else fixed_general(x, 7)
    return strip_zeros(t, a).strip()


def value_fits_a_writer(v):
    """True when some writer writes the value text v for the number it stands for."""
    if re.fullmatch(r"-?\d+", v) or v in ("T", "F"):
        return True
    if re.fullmatch(r"\d{3}:\d{2}", v):  # time layout: hours and minutes
        return True
    try:
        x = float(v)
    except ValueError:
        return True  # a string value
    # the number behind the text may lie a few rounding steps below or above it (9.99999999999
    # from a conversion of units or angles writes as 10.000: its magnitude is below 10)
    candidates = {x}
    lo = hi = x
    for _ in range(8):
        lo, hi = math.nextafter(lo, -math.inf), math.nextafter(hi, math.inf)
        candidates |= {lo, hi}
    return any(v in (real8_text(c), real4_text(c), f"{c:.3E}") for c in candidates)


def check_option_line(where, line, values=True, strict=True):
    if len(line) < 40 or line[20:24] != " =  ":
        # in an option file every line with a key and a description is an option line
        if strict and not line.startswith("#") and " = " in line and "! " in line:
            fail(where, f"' = ' not in columns 21-23: {line!r}")
        return None
    tag = line[:20].strip()
    if line[:20] != tag.rjust(20) or not tag:
        fail(where, f"tag not right-aligned in columns 1-20: {line!r}")
        return None
    if line[34:40] == "    ! ":
        value = line[24:34].strip()
        if line[24:34] != value.rjust(10) and not re.fullmatch(r" {5}\d{3}:\d{2}", line[24:34]):
            fail(where, f"value not right-aligned in columns 25-34: {line!r}")
    else:
        m = re.fullmatch(r"(\S+)(  |   )! .*", line[24:])
        if not m or len(m.group(1)) <= 10:
            fail(where, f"option line with neither the short nor the long layout: {line!r}")
            return None
        value = m.group(1)
        is_real = re.fullmatch(r"-?[\d.]+(E[-+]\d+)?", value) is not None
        if is_real != (m.group(2) == "  "):
            fail(where, f"long value with the wrong blanks before '!': {line!r}")
    if values and not value_fits_a_writer(value):
        fail(where, f"value text {value!r} is not what the writers make of {float(value)!r} "
                    f"(8-byte {real8_text(float(value))!r}, 4-byte {real4_text(float(value))!r})")
    return tag, value


def check_layouts():
    files = sorted(DATA.glob("setupfile/*.setup")) + sorted(DATA.glob("infile/*.in")) + \
        sorted(DATA.glob("infile/examples/*")) + sorted(DATA.glob("discparams/*"))
    nlines = 0
    for p in files:
        for i, line in enumerate(p.read_text().splitlines(), 1):
            if check_option_line(f"{p.relative_to(DATA)}:{i}", line):
                nlines += 1
    # the logs have their digits masked: columns only
    for p in sorted(DATA.glob("cli/*.log")):
        for i, line in enumerate(p.read_text().splitlines(), 1):
            if check_option_line(f"{p.relative_to(DATA)}:{i}", line, values=False, strict=False):
                nlines += 1
    return nlines


# ---------------------------------------------------------------------------------------------
# The default disc's summary

AU = 1.496e13
SOLARM = 1.9891e33
GCGS = 6.672041e-8
CLIGHT = 2.997924e10
KB_ON_MH = 82544672.1786287
GMW = 2.381


def check_discparams():
    path = DATA / "discparams/default.discparams"
    text = path.read_text()
    lines = text.splitlines()
    got = {}
    for i, line in enumerate(lines, 1):
        kv = check_option_line(f"discparams:{i}", line)
        if kv:
            got[kv[0]] = kv[1]

    r_in, r_out, r_ref, p, q, hr, mstar, mdisc, n = 1.0, 150.0, 1.0, 1.0, 0.25, 0.05, 1.0, 0.05, 1000000
    udist, umass = AU, SOLARM
    utime = math.sqrt(udist ** 3 / (GCGS * umass))
    uvel = udist / utime
    cs0 = hr * math.sqrt(mstar / r_ref) * r_ref ** q

    def shape(r):
        return (r / r_ref) ** (-p) * (1.0 - math.sqrt(r_in / r))

    # the 4096-point rectangle sum of the mass and the Toomre Q minimum over the same points
    dr = (r_out - r_in) / 4095
    m1 = 0.0
    q1 = sys.float_info.max
    for i in range(4096):
        r = r_in + i * dr
        s = shape(r)
        m1 += 2.0 * math.pi * r * s * dr
        if s > 2.220446049250313e-16:
            q1 = min(q1, cs0 * r ** (-q) * math.sqrt(mstar / r ** 3) / (math.pi * s))
    sigma_norm = mdisc / m1
    qmin = q1 * m1 / mdisc
    sig_cgs = umass / udist ** 2
    sig_max = max([sigma_norm * shape(r_in + i * (r_out - r_in) / 4095) for i in range(4096)] + [0.0]) * sig_cgs

    def honr(r):
        return cs0 * r ** (-q) / math.sqrt(mstar / r ** 3) / r

    def temp(r):
        return (cs0 * r ** (-q) * uvel) ** 2 * GMW / KB_ON_MH

    expect = {
        "R_in": r_in, "R_ref": r_ref, "R_out": r_out,
        "H/R_in": honr(r_in), "H/R_ref": honr(r_ref), "H/R_out": honr(r_out),
        "sig_in": sigma_norm * shape(r_in) * sig_cgs, "sig_ref": sigma_norm * shape(r_ref) * sig_cgs,
        "sig_out": sigma_norm * shape(r_out) * sig_cgs, "sig_max": sig_max, "Qmin": qmin,
        "p_index": p, "q_index": q, "M_star": mstar, "M_disc": mdisc, "M_disc/M_star": mdisc / mstar,
        "cs0": cs0, "T_in": temp(r_in), "T_ref": temp(r_ref), "T_out": temp(r_out), "inc.deg": 0.0,
        "udist": udist, "umass": umass, "utime": utime,
        "G": GCGS / (udist ** 3 / (utime ** 2 * umass)), "c": CLIGHT / uvel,
    }
    order = ["R_in", "R_ref", "R_out", "H/R_in", "H/R_ref", "H/R_out", "sig_in", "sig_ref", "sig_out",
             "sig_max", "Qmin", "n", "p_index", "q_index", "M_star", "M_disc", "M_disc/M_star", "cs0",
             "T_in", "T_ref", "T_out", "inc.deg", "<h/H>", "alphaSS_min", "alphaSS_max", "udist", "umass",
             "utime", "G", "c"]
    if list(got) != order:
        fail("discparams", f"keys {list(got)} not in the order of the summary {order}")
    for key, x in expect.items():
        v = got.get(key)
        if v is None:
            fail("discparams", f"{key} missing")
            continue
        sci = "E" in v
        want = f"{x:.3E}" if sci and (abs(x) >= 10000 or abs(x) < 0.001) else real8_text(x)
        # the last digit of a long value may differ by the rounding of the formulas' order
        ok = v == want or (len(v) > 10 and abs(float(v) - x) <= 2.0 * 10.0 ** (-(len(v) - v.index(".") - 1)))
        if not ok:
            fail("discparams", f"{key} = {v}, the disc formulas give {want} ({x!r})")
    if got.get("n") != str(n):
        fail("discparams", f"n = {got.get('n')}, expected {n}")
    # alphaSS_min/max = (h/H)_min,max alpha_AV / 10 with alpha_AV = 0.005 / (<h/H>/10): their
    # ratios to 0.005 are the bin extremes over the mean, which must bracket 1
    honh = float(got["<h/H>"])
    lo, hi = float(got["alphaSS_min"]) / 0.005, float(got["alphaSS_max"]) / 0.005
    if not (lo < 1.0 < hi):
        fail("discparams", f"alphaSS range {lo}..{hi} x 0.005 does not bracket the requested alpha")
    # <h/H> for n particles of a vertically Gaussian disc: h = 1.2 (m/rho)^(1/3); the mean over
    # the bins is of order 0.1-0.5 for a million particles
    if not (0.05 < honh < 1.0):
        fail("discparams", f"<h/H> = {honh} out of the range of a million-particle disc")

    # profile lines
    want_t = f"# Temperature profile  = {temp(r_ref):5.1f}K (R/{r_ref:5.1f})^({-2 * q:4.1f})"
    if want_t not in lines:
        fail("discparams", f"temperature line missing: {want_t!r}")
    s0 = sigma_norm * sig_cgs
    mant, ex = f"{s0:.2E}".split("E")
    want_s = (f"# Surface density      = {mant.rjust(5)}E{ex} g/cm^2 (R/{r_ref:5.1f})^({-p:4.1f}) "
              f"(1 - sqrt({r_in:4.1f}/R))")
    if not any(l.replace("  ", " ") == want_s.replace("  ", " ") for l in lines):
        fail("discparams", f"surface-density line missing: {want_s!r}")
    # angular momentum of the analytic disc on circular orbits with the pressure correction
    ltot = 0.0
    nn = 20000
    for i in range(nn):
        r = r_in + (i + 0.5) * (r_out - r_in) / nn
        vphi2 = mstar / r - (1.5 + p + q) * (cs0 * r ** (-q)) ** 2
        ltot += 2.0 * math.pi * r * sigma_norm * shape(r) * r * math.sqrt(vphi2) * (r_out - r_in) / nn
    ltot *= umass * udist * uvel
    m = re.search(r"# Disc total angular momentum = (.{9}) g\*cm\^2/sec", text)
    if not m or abs(float(m.group(1)) - ltot) > 0.005 * ltot:
        fail("discparams", f"angular momentum {m.group(1) if m else None} against the analytic {ltot:.3E}")


def main():
    n = check_layouts()
    check_discparams()
    for f in failures:
        print(f)
    print(f"{n} option lines checked; {len(failures)} mismatch(es)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
