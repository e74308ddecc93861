#!/usr/bin/env python3
"""Plants simple faults, one at a time, in named source files and lists those no test catches.

Each fault (a mutant) is one edit of one line: a numeric constant with a changed digit, an
arithmetic or comparison operator swapped for its neighbour, or a term of a sum or a factor of
a product dropped. For every mutant the test executable that covers the file is rebuilt and run;
a mutant is caught when the run fails, crashes or exceeds its time limit, and survives when
every test still passes. Mutants that do not compile are counted apart.

The developer's tree is never touched: the tracked files are copied into private trees under
the work directory (one per parallel job, each with its own ccache-backed build directory), the
mutant is written into a copy and the copy's file is put back after the run, on Ctrl-C and on
any exit. The copies are kept, so a later run rebuilds only what changed.

    scripts/mutate.py src/main/cooling.cpp --filter 'Cooling*' --max 30 --jobs 3
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

# The test executable that covers a source folder (the longest matching prefix wins).
TARGETS = [
    ("src/main/fort/", "test_fort"),
    ("src/main/", "test_main"),
    ("src/setup/", "test_setup"),
    ("src/utils/", "test_utils"),
    ("src/lib/kelda/", "test_kelda"),
]


@dataclass
class Mutant:
    path: str  # relative to the repository root
    line: int  # 1-based
    kind: str
    original: str  # the whole line before
    mutated: str  # the whole line after
    status: str = ""  # caught, timeout, survived, nocompile
    seconds: float = 0.0


# ---------------------------------------------------------------------------------------------
# Finding mutation points

NUMBER = re.compile(r"(?<![\w.])(\d+\.\d*|\.\d+|\d+)([eE][-+]?\d+)?(?![\w.])")
SWAPS = [
    (" + ", " - "), (" - ", " + "), (" * ", " / "), (" / ", " * "),
    (" += ", " -= "), (" -= ", " += "), (" *= ", " /= "), (" /= ", " *= "),
    (" < ", " <= "), (" <= ", " < "), (" > ", " >= "), (" >= ", " > "),
    (" == ", " != "), (" != ", " == "), (" && ", " || "), (" || ", " && "),
]
# Binary operators that end a term of a sum (for the dropped-term mutants).
TERM_END = (" + ", " - ", " ? ", " : ", " < ", " > ", " <= ", " >= ", " == ", " != ", " && ",
            " || ", " = ")


def code_mask(lines):
    """For each line, the text with comments, string and character literals blanked out, so that
    no mutant lands in them; preprocessor lines and comment-only lines come back empty."""
    out = []
    in_block = False
    for raw in lines:
        s = list(raw.rstrip("\n"))
        i = 0
        n = len(s)
        in_str = None
        while i < n:
            c = s[i]
            if in_block:
                if c == "*" and i + 1 < n and s[i + 1] == "/":
                    s[i] = s[i + 1] = " "
                    in_block = False
                    i += 2
                    continue
                s[i] = " "
                i += 1
                continue
            if in_str:
                if c == "\\" and i + 1 < n:
                    s[i] = s[i + 1] = " "
                    i += 2
                    continue
                if c == in_str:
                    in_str = None
                else:
                    s[i] = " "
                i += 1
                continue
            if c == "/" and i + 1 < n and s[i + 1] == "/":
                for j in range(i, n):
                    s[j] = " "
                break
            if c == "/" and i + 1 < n and s[i + 1] == "*":
                s[i] = s[i + 1] = " "
                in_block = True
                i += 2
                continue
            if c in "\"'":
                # a digit separator (1'000'000) is not a character literal
                if c == "'" and i > 0 and s[i - 1].isalnum() and i + 1 < n and s[i + 1].isalnum():
                    i += 1
                    continue
                in_str = c
            i += 1
        text = "".join(s)
        if text.lstrip().startswith("#"):
            text = ""
        out.append(text)
    return out


def changed_number(tok):
    """The literal with its last significant digit changed (9 becomes 8, any other digit grows by
    one), so that 0.37 becomes 0.38 and 2 becomes 3."""
    m = NUMBER.fullmatch(tok)
    mant, exp = m.group(1), m.group(2) or ""
    digits = [i for i, ch in enumerate(mant) if ch.isdigit()]
    nonzero = [i for i in digits if mant[i] != "0"]
    pos = nonzero[-1] if nonzero else digits[-1]
    d = mant[pos]
    nd = "8" if d == "9" else str(int(d) + 1)
    return mant[:pos] + nd + mant[pos + 1:] + exp


def right_operand_end(code, start, stop_ops):
    """End of the operand that begins at `start`: the text up to the first of `stop_ops`, a `,`,
    `;` or closing bracket at bracket depth zero. None when the operand runs past the line."""
    depth = 0
    i = start
    n = len(code)
    while i < n:
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0:
            if c in ",;":
                return i
            for op in stop_ops:
                if code.startswith(op, i):
                    return i
        i += 1
    return None


def mutation_points(path, lines):
    """Every mutant of the file, in line order."""
    masks = code_mask(lines)
    result = []
    for idx, (raw, code) in enumerate(zip(lines, masks)):
        line = raw.rstrip("\n")
        if not code.strip():
            continue
        stripped = code.strip()
        # declarations of array extents, template arguments, case labels and asserts on sizes are
        # mostly structure, not physics; keep them out to spend the cap on formulas
        if stripped.startswith(("case ", "static_assert", "template", "using ", "namespace ",
                                "return 0;", "return 1;")):
            continue
        found = []
        for m in NUMBER.finditer(code):
            tok = m.group(0)
            # index-like small integers next to brackets or in loop headers are mostly structure
            if code[max(0, m.start() - 1):m.start()] in ("[", "<") or stripped.startswith("for "):
                continue
            found.append(("constant", m.start(), m.end(), changed_number(tok)))
            # an integer (a count of keys, a bound, a switch) is also moved down
            if tok.isdigit() and int(tok) > 0:
                found.append(("constant", m.start(), m.end(), str(int(tok) - 1)))
        for a, b in SWAPS:
            pos = code.find(a)
            while pos >= 0:
                # " - " after an operator or an opening bracket is a unary minus written loosely
                before = code[:pos].rstrip()
                if not (a in (" - ", " + ") and (not before or before[-1] in "(=,?:<>*/+-")):
                    found.append(("operator", pos, pos + len(a), b))
                pos = code.find(a, pos + 1)
        for op in (" + ", " - "):
            pos = code.find(op)
            while pos >= 0:
                before = code[:pos].rstrip()
                if before and before[-1] not in "(=,?:<>*/+-":
                    end = right_operand_end(code, pos + len(op), TERM_END)
                    if end is not None and end > pos + len(op):
                        found.append(("dropped term", pos, end, ""))
                pos = code.find(op, pos + 1)
        for op in (" * ", " / "):
            pos = code.find(op)
            while pos >= 0:
                end = right_operand_end(code, pos + len(op), TERM_END + (" * ", " / "))
                if end is not None and end > pos + len(op):
                    found.append(("dropped factor", pos, end, ""))
                pos = code.find(op, pos + 1)
        for kind, a, b, rep in found:
            new = line[:a] + rep + line[b:]
            if new != line:
                result.append(Mutant(path, idx + 1, kind, line, new))
    return result


# ---------------------------------------------------------------------------------------------
# Private trees

def tracked_files():
    out = subprocess.run(["git", "ls-files", "-z"], cwd=REPO, check=True, capture_output=True).stdout
    return [f for f in out.decode().split("\0") if f]


def sync_tree(dest, files):
    """Makes `dest` hold the working-tree version of every tracked file (copying only what
    differs, so the copy's build stays incremental) and nothing else under the source folders."""
    dest.mkdir(parents=True, exist_ok=True)
    wanted = set(files)
    for f in files:
        src = REPO / f
        dst = dest / f
        if not src.is_file():
            continue
        if dst.is_file() and dst.stat().st_size == src.stat().st_size and dst.read_bytes() == src.read_bytes():
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        # a fresh time stamp: the copy must look newer than objects built from its old text,
        # even when the developer's file is older than they are
        shutil.copyfile(src, dst)
    for top in ("src", "tests", "bench"):
        root = dest / top
        if not root.is_dir():
            continue
        for p in root.rglob("*"):
            if p.is_file() and str(p.relative_to(dest)) not in wanted:
                p.unlink()


def configure(tree, log):
    build = tree / "build-test"
    if (build / "CMakeCache.txt").is_file():
        return True
    args = ["cmake", "-S", str(tree), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DCORVANE_CHECK_BOUNDS=ON"]
    if shutil.which("ccache"):
        args.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    return run_child(args, stdout=log, stderr=subprocess.STDOUT) == 0


# Builds and test runs in progress, each in a process group of its own, so that a stop ends
# them with their children.
running = set()
running_lock = threading.Lock()


def run_child(cmd, timeout=None, **kw):
    """Exit status of cmd, or None when it ran past the timeout (it is killed then)."""
    p = subprocess.Popen(cmd, start_new_session=True, **kw)
    with running_lock:
        running.add(p)
    try:
        return p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        return None
    finally:
        with running_lock:
            running.discard(p)


def kill_children():
    with running_lock:
        for p in running:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def build(tree, targets, jobs, log):
    for t in targets:
        rc = run_child(["cmake", "--build", str(tree / "build-test"), "--target", t, "-j", str(jobs)],
                       stdout=log, stderr=subprocess.STDOUT)
        if rc != 0:
            return False
    return True


def run_tests(tree, targets, gfilter, timeout, rundir):
    """'pass', 'fail' or 'timeout' for one run of every target executable in turn."""
    env = dict(os.environ, OMP_NUM_THREADS=os.environ.get("OMP_NUM_THREADS", "2"))
    for t in targets:
        exe = tree / "build-test" / "tests" / t
        cmd = [str(exe), "--gtest_brief=1", "--gtest_fail_fast"]
        if gfilter:
            cmd.append("--gtest_filter=" + gfilter)
        with tempfile.TemporaryDirectory(dir=rundir) as cwd:
            rc = run_child(cmd, timeout=timeout, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if rc is None:
            return "timeout"
        if rc != 0:
            return "fail"
    return "pass"


# ---------------------------------------------------------------------------------------------

class Worker:
    def __init__(self, k, workdir):
        self.tree = workdir / f"tree-{k}"
        self.log_path = workdir / f"tree-{k}.log"
        self.planted = None  # (path, original bytes) while a mutant is in place

    def restore(self):
        if self.planted:
            path, data = self.planted
            path.write_bytes(data)
            self.planted = None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("files", nargs="+", help="source files to mutate, relative to the repository")
    ap.add_argument("--target", help="test executables to rebuild and run, comma-separated "
                                     "(default: the one of the file's folder)")
    ap.add_argument("--filter", help="--gtest_filter for the runs (default: every test)")
    ap.add_argument("--max", type=int, default=40, help="mutants per file at most (default 40)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the selection (default 1)")
    ap.add_argument("--jobs", type=int, default=2, help="mutants built and run side by side")
    ap.add_argument("--build-jobs", type=int, default=2, help="compile jobs of each build")
    ap.add_argument("--timeout", type=float, default=0, help="seconds a run may take "
                    "(default: five times the unmutated run, at least 30)")
    ap.add_argument("--workdir", default=str(REPO / "build-mutate"), help="where the private trees live")
    ap.add_argument("--out", help="append the report to this file as well")
    ap.add_argument("--match", help="only mutate lines matching this regular expression")
    ap.add_argument("--kinds", help="only these kinds, comma-separated: constant, operator, "
                                    "dropped term, dropped factor")
    ap.add_argument("--list", action="store_true", help="only list the selected mutants")
    args = ap.parse_args()

    selected = []
    for f in args.files:
        rel = os.path.relpath(Path(f).resolve(), REPO)
        src = REPO / rel
        if not src.is_file():
            sys.exit(f"mutate: no such file: {f}")
        muts = mutation_points(rel, src.read_text().splitlines())
        if args.match:
            muts = [m for m in muts if re.search(args.match, m.original)]
        if args.kinds:
            muts = [m for m in muts if m.kind in args.kinds.split(",")]
        rng = random.Random(f"{args.seed}:{rel}")
        chosen = sorted(rng.sample(muts, min(args.max, len(muts))), key=lambda m: (m.line, m.kind))
        selected.append((rel, len(muts), chosen))
    if args.list:
        for rel, total, chosen in selected:
            print(f"{rel}: {len(chosen)} of {total} mutants")
            for m in chosen:
                print(f"  {rel}:{m.line} [{m.kind}] {m.mutated.strip()}")
        return 0

    def targets_for(rel):
        if args.target:
            return args.target.split(",")
        best = max((p for p, _ in TARGETS if rel.startswith(p)), key=len, default=None)
        if best is None:
            sys.exit(f"mutate: no test executable known for {rel}; give --target")
        return [dict(TARGETS)[best]]

    workdir = Path(args.workdir).resolve()
    workdir.mkdir(parents=True, exist_ok=True)
    rundir = workdir / "run"
    rundir.mkdir(exist_ok=True)
    files = tracked_files()
    workers = [Worker(k, workdir) for k in range(max(1, args.jobs))]
    stop = threading.Event()

    def restore_all(*_):
        for w in workers:
            w.restore()

    def write_report():
        """Counts per file and the survivors, of the mutants run so far."""
        lines = [f"# mutants of {', '.join(rel for rel, _, _ in selected)} (seed {args.seed}, "
                 f"at most {args.max} per file, filter {args.filter or '*'})"]
        for rel, total_points, chosen in selected:
            counts = {s: sum(1 for m in chosen if m.status == s) for s in ("caught", "timeout", "survived", "nocompile")}
            chosen = [m for m in chosen if m.status]
            compiled = len(chosen) - counts["nocompile"]
            lines.append(f"{rel}: {compiled} planted, {counts['caught'] + counts['timeout']} caught "
                         f"({counts['timeout']} by the time limit), {counts['survived']} survived; "
                         f"{counts['nocompile']} did not compile; {total_points} mutation points in the file")
            for m in chosen:
                if m.status == "survived":
                    lines.append(f"  survived {rel}:{m.line} [{m.kind}]")
                    lines.append(f"    - {m.original.strip()}")
                    lines.append(f"    + {m.mutated.strip()}")
        report = "\n".join(lines) + "\n"
        print(report, end="")
        if args.out:
            with open(args.out, "a") as f:
                f.write(report)

    def on_signal(signum, _frame):
        stop.set()
        kill_children()
        restore_all()
        print(f"\nmutate: stopped by signal {signum}; the private trees are restored", file=sys.stderr)
        write_report()
        os._exit(128 + signum)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)

    all_targets = sorted({t for rel, _, _ in selected for t in targets_for(rel)})
    print(f"mutate: preparing {len(workers)} private tree(s) under {workdir}", flush=True)
    base_seconds = {}
    prep_errors = []

    def prepare(w):
        with open(w.log_path, "w") as log:
            sync_tree(w.tree, files)
            if not configure(w.tree, log) or not build(w.tree, all_targets, args.build_jobs, log):
                prep_errors.append(f"the unmutated tree does not build (see {w.log_path})")
                return
        if w is not workers[0]:
            return
        for rel, _, _ in selected:
            t0 = time.monotonic()
            r = run_tests(w.tree, targets_for(rel), args.filter, 3600, rundir)
            if r != "pass":
                prep_errors.append(f"the tests fail on the unmutated tree ({rel}); fix them first")
                return
            base_seconds[rel] = max(base_seconds.get(rel, 0.0), time.monotonic() - t0)

    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if prep_errors:
        sys.exit("mutate: " + prep_errors[0])

    queue = [m for _, _, chosen in selected for m in chosen]
    lock = threading.Lock()
    done = [0]
    total = len(queue)

    def work(w):
        with open(w.log_path, "a") as log:
            while not stop.is_set():
                with lock:
                    if not queue:
                        return
                    m = queue.pop(0)
                target = w.tree / m.path
                original = target.read_bytes()
                text = original.decode().split("\n")
                assert text[m.line - 1] == m.original, f"{m.path}:{m.line} changed since selection"
                text[m.line - 1] = m.mutated
                w.planted = (target, original)
                t0 = time.monotonic()
                try:
                    target.write_bytes("\n".join(text).encode())
                    if not build(w.tree, targets_for(m.path), args.build_jobs, log):
                        m.status = "nocompile"
                    else:
                        limit = args.timeout or max(30.0, 5.0 * base_seconds[m.path])
                        r = run_tests(w.tree, targets_for(m.path), args.filter, limit, rundir)
                        m.status = {"pass": "survived", "fail": "caught", "timeout": "timeout"}[r]
                finally:
                    w.restore()
                m.seconds = time.monotonic() - t0
                with lock:
                    done[0] += 1
                    print(f"[{done[0]}/{total}] {m.status:9s} {m.seconds:5.0f} s  {m.path}:{m.line} [{m.kind}] "
                          f"{m.mutated.strip()[:100]}", flush=True)

    try:
        threads = [threading.Thread(target=work, args=(w,)) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        restore_all()

    write_report()
    return 0


if __name__ == "__main__":
    sys.exit(main())
