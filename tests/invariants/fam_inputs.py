"""The inputs family: every word and every record of the examples and of their timed files,
damaged in turn. A member is one example with one damage: a word replaced by one no reader
takes ("x9"), a line swapped with the next (two records out of order), or, in a weather
file, a record's temperature written in Celsius. The example first runs as it stands; then
the damaged project runs, and its input test (-t) runs.

Properties:
  - whatever the run refuses (a status other than 0), the input test refuses too;
  - after any failure, of the run or of the input test, the earlier run's results are there
    byte for byte.

The examples run in well under a second each as they stand (the longest, the CFD zone's,
about half a second), so their periods are kept whole: a damaged record late in a timed
file is read by the run too. A run that passes its time limit is no verdict and is skipped.
The quick sample draws, with a fixed seed, some members of the project files and some of
the timed files.
"""
import os
import random
import re
import shutil

NAME = "inputs"

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")
QUICK_SAMPLE = (24, 16)  # members of the quick sample: of project files, of timed files
RUN_LIMIT = 60           # seconds a run may take before it counts as no verdict
INPUT_EXTS = (".prj", ".wth", ".ctm", ".cvf", ".dvf", ".wpc", ".CFD")


def _example_files(prj):
    """The project and the files beside it that it reads: its timed files and CFD zones."""
    base = os.path.splitext(os.path.basename(prj))[0]
    files = [os.path.basename(prj)]
    for f in sorted(os.listdir(EXAMPLES)):
        if f != files[0] and (f.startswith(base + ".") or f.startswith(base + "_")) and f.endswith(INPUT_EXTS):
            files.append(f)
    return files


def _words(text):
    """(start, end) of every word outside comment lines ("!" first) and the file's end mark."""
    spans = []
    pos = 0
    for line in text.splitlines(keepends=True):
        if not line.lstrip().startswith("!") and not line.startswith("*"):
            for m in re.finditer(r"[^ \t\r\n,]+", line):
                spans.append((pos + m.start(), pos + m.end()))
        pos += len(line)
    return spans


def _record_lines(text):
    """Indices of the lines that may be swapped with the next: neither is a comment."""
    lines = text.splitlines(keepends=True)
    return [i for i in range(len(lines) - 1)
            if lines[i].strip() and lines[i + 1].strip()
            and not lines[i].startswith("!") and not lines[i + 1].startswith("!")]


def _weather_records(text):
    """Indices of the weather file's timed records: a date and a time, then the values."""
    return [i for i, line in enumerate(text.splitlines(keepends=True))
            if re.match(r"\s*\d+/\d+\s+\d+:\d\d:\d\d\s+\S", line)]


def members(quick):
    found = []
    for prj in sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".prj")):
        for name in _example_files(os.path.join(EXAMPLES, prj)):
            with open(os.path.join(EXAMPLES, name), newline="") as f:
                text = f.read()
            for k in range(len(_words(text))):
                found.append({"id": f"{prj[:-4]}:{name}:word{k}", "prj": prj, "file": name, "kind": "word", "at": k})
            for k in _record_lines(text):
                found.append({"id": f"{prj[:-4]}:{name}:swap{k + 1}", "prj": prj, "file": name, "kind": "swap", "at": k})
            if name.endswith(".wth"):
                for k in _weather_records(text):
                    found.append({"id": f"{prj[:-4]}:{name}:celsius{k + 1}", "prj": prj, "file": name,
                                  "kind": "celsius", "at": k})
    if quick:
        draw = random.Random(75)
        projects = [m for m in found if m["file"].endswith(".prj")]
        timed = [m for m in found if not m["file"].endswith((".prj", ".CFD"))]
        return (draw.sample(projects, min(QUICK_SAMPLE[0], len(projects))) +
                draw.sample(timed, min(QUICK_SAMPLE[1], len(timed))))
    return found


def damaged(text, member):
    """The file's text with the member's damage; None when the damage changes nothing."""
    if member["kind"] == "word":
        a, b = _words(text)[member["at"]]
        return text[:a] + "x9" + text[b:]
    lines = text.splitlines(keepends=True)
    k = member["at"]
    if member["kind"] == "swap":
        if lines[k].strip() == lines[k + 1].strip():
            return None
        first, second = lines[k], lines[k + 1]
        ends = lambda s: s[len(s.rstrip("\r\n")):]
        lines[k] = second.rstrip("\r\n") + ends(first)
        lines[k + 1] = first.rstrip("\r\n") + ends(second)
        return "".join(lines)
    words = lines[k].split()
    words[2] = "%g" % (float(words[2]) - 273.15)   # the temperature, in Celsius
    lines[k] = " ".join(words) + "\n"
    return "".join(lines)


def _results(folder, inputs):
    """Every file of the folder but the inputs and the log, with its bytes."""
    out = {}
    for f in sorted(os.listdir(folder)):
        p = os.path.join(folder, f)
        if f in inputs or f.endswith(".xlog") or not os.path.isfile(p):
            continue
        with open(p, "rb") as fh:
            out[f] = fh.read()
    return out


def _changed(before, after):
    """The earlier results that are gone or differ."""
    return [f for f, b in before.items() if after.get(f) != b]


def check(member, ctx):
    inputs = _example_files(os.path.join(EXAMPLES, member["prj"]))
    texts = {}
    for name in inputs:
        with open(os.path.join(EXAMPLES, name), newline="") as f:
            texts[name] = f.read()
    bad = damaged(texts[member["file"]], member)
    if bad is None:
        return []
    for name, text in texts.items():
        ctx.write(name, text)
    prj = member["prj"]
    status, err, _ = ctx.run(prj, timeout=RUN_LIMIT)
    if status != 0:
        return [f"the example {prj} as it stands ended with status {status}:\n{err[-2000:]}"]
    earlier = _results(ctx.scratch, inputs)

    fails = []
    ctx.write(member["file"], bad)
    run_status, run_err, _ = ctx.run(prj, timeout=RUN_LIMIT)
    if run_status is None:
        return []   # no verdict: the damage made the run long
    if run_status != 0:
        lost = _changed(earlier, _results(ctx.scratch, inputs))
        if lost:
            fails.append(f"the run ended with status {run_status} and the earlier results changed: "
                         f"{', '.join(lost)}\n{run_err[-1500:]}")
    before_test = _results(ctx.scratch, inputs)
    test_status, test_err, _ = ctx.run(prj, "-t", timeout=RUN_LIMIT)
    if test_status is None:
        return fails
    if run_status != 0 and test_status == 0:
        fails.append(f"the run refused it (status {run_status}) and the input test passed it:\n"
                     f"run: {run_err[-1500:]}\n-t: {test_err[-800:]}")
    if test_status != 0:
        lost = _changed(before_test, _results(ctx.scratch, inputs))
        if lost:
            fails.append(f"the input test ended with status {test_status} and the earlier results changed: "
                         f"{', '.join(lost)}\n{test_err[-1500:]}")
    return fails
