#!/usr/bin/env python3
"""Trapezoid fills through `varno print`: the documents whose cost should
grow with what they print, and the ratios between their sizes.

  trap_docs.py ratios [--varno PATH]       prints CPU, peak memory and output
                                           size of each document and the ratios
  trap_docs.py record DIR [--varno PATH]   writes each document and its printer
                                           output (and the sample's) into DIR
  trap_docs.py compare DIR [--varno PATH]  prints them again and compares the
                                           output byte for byte with DIR's
  trap_docs.py sweep [--varno PATH]        prints a winding path of 2,000 and
                                           of 4,000 random curves across the
                                           page, the ratio between them and
                                           against Ghostscript's ljet4 device
                                           (or a fixed figure without it)

The documents: a comb polygon (points alternating between y 0 and y 700
across the page, filled winding), a clip of horizontal and vertical bars
under one page-sized fill, and a path of random Bezier curves (across the
page for the comparison, wandering in steps of 60 points for the ratios).
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PRINTER = "Varno ColorLaser 9000"
PAGE_W, PAGE_H = 576.0, 756.0  # inside the printable area of a letter page


def comb(points):
    step = PAGE_W / points
    coords = []
    for i in range(points):
        coords.append("%.3f %d" % (i * step, 0 if i % 2 == 0 else 700))
    return "page\ncolor #204080\npolygon fill winding " + " ".join(coords) + "\n"


def bars(count):
    """count/2 horizontal and count/2 vertical bars as one clip, then a fill
    over the whole page."""
    each = count // 2
    rects = []
    for i in range(each):
        y = i * PAGE_H / each
        rects.append("0 %.3f %.3f %.3f" % (y, PAGE_W, PAGE_H / each / 3))
    for i in range(each):
        x = i * PAGE_W / each
        rects.append("%.3f 0 %.3f %.3f" % (x, PAGE_W / each / 3, PAGE_H))
    return ("page\nclip " + " ".join(rects) + "\nfill 0 0 %.0f %.0f solid #802020\n" % (PAGE_W, PAGE_H))


def curves(count, seed=55):
    rng = random.Random(seed)
    pt = lambda: "%.2f %.2f" % (rng.uniform(0, PAGE_W), rng.uniform(0, PAGE_H))
    items = ["M", pt(), "C"]
    for _ in range(count):
        items += [pt(), pt(), pt()]
    items.append("Z")
    return "page\ncolor #208040\npath fill alternate " + " ".join(items) + "\n"


def walk(count, seed=55, reach=60.0):
    """A path of Bezier curves each ending within `reach` points of where
    it starts, wandering over the page."""
    rng = random.Random(seed)
    x, y = PAGE_W / 2, PAGE_H / 2
    items = ["M", "%.2f %.2f" % (x, y), "C"]
    for _ in range(count):
        for _ in range(3):
            x = min(max(x + rng.uniform(-reach, reach), 0), PAGE_W)
            y = min(max(y + rng.uniform(-reach, reach), 0), PAGE_H)
            items.append("%.2f %.2f" % (x, y))
    items.append("Z")
    return "page\ncolor #208040\npath fill alternate " + " ".join(items) + "\n"


def small_shapes():
    """A page of each kind at a small size, and curves under a clip, for the
    byte-for-byte comparison."""
    docs = {}
    for n in (10, 101, 1000):
        docs["comb%d" % n] = comb(n)
    for n in (4, 40, 200):
        docs["bars%d" % n] = bars(n)
    for n in (1, 20, 300):
        docs["curves%d" % n] = curves(n, seed=n)
    docs["curves_clipped"] = ("page\nclip 10 10 200 300 150 200 300 300\n" + curves(200, seed=7).split("\n", 1)[1])
    docs["polygons"] = ("page\npolygon fill alternate 100 100 400 300 150 500 450 120 300 600\n"
                        "polygon fill winding 100 100 400 300 150 500 450 120 300 600\n"
                        "clip 50 50 100 600 200 50 100 600\n"
                        "polygon fill alternate 0 0 500 700 500 0 0 700\n"
                        "fill 20 20 500 500 hatch cross #000080\n")
    return docs


class Machine:
    def __init__(self, varno):
        self.varno = varno
        self.tmp = tempfile.TemporaryDirectory(prefix="trap_docs.")
        self.root = self.tmp.name
        env = dict(os.environ, VARNO_ROOT=self.root)
        self.env = env
        pdd = os.path.join(os.path.dirname(varno), "samples", "VNCL9000.PDD")
        subprocess.run([varno, "install", "--pdd", pdd], env=env, check=True, stdout=subprocess.DEVNULL)

    def print(self, text, out):
        """Prints a script (None: the sample document); (cpu s, peak KB)."""
        args = [self.varno, "print", "--printer", PRINTER, "--output", out]
        if text is not None:
            script = out + ".vdoc"
            with open(script, "w") as f:
                f.write(text)
            args += ["--input", script]
        proc = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if status != 0:
            sys.exit("varno print failed for " + out)
        return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def ratios(m):
    def run(name, text):
        out = os.path.join(m.root, name + ".pcl")
        best = None
        for _ in range(2):  # the lower of two runs
            cpu, rss = m.print(text, out)
            best = (cpu, rss) if best is None or cpu < best[0] else best
        size = os.path.getsize(out)
        print("%-12s cpu %8.3f s  peak %8d KB  output %9d bytes" % (name, best[0], best[1], size))
        return best[0], best[1] * 1024, size

    base_cpu, base_rss, _ = run("empty", "page\n")
    c1 = run("comb1000", comb(1000))
    c16 = run("comb16000", comb(16000))
    b500 = run("bars500", bars(500))
    b2000 = run("bars2000", bars(2000))
    k500 = run("curves500", walk(500))
    k4000 = run("curves4000", walk(4000))
    print("comb 16,000 / 1,000 points, CPU: %.1fx (goal 40x)" % (c16[0] / c1[0]))
    per = lambda r: r[0] / r[2]
    print("bars 2,000 / 500, CPU per output byte: %.2fx (goal 1.5x)" % (per(b2000) / per(b500)))
    # The whole peak, not less an empty page's: a child's peak starts from
    # this script's own size at the fork, so an empty page shows Python's
    # peak rather than varno's and the difference would flatter the ratio.
    print("bars 2,000 peak memory / output size: %.2fx (goal 2x; the empty page peaks at %d KB)" %
          (b2000[1] / b2000[2], base_rss // 1024))
    print("curves 4,000 / 500, CPU: %.1fx (for 8x the curves)" % (k4000[0] / k500[0]))


# What gs ljet4 took for the 4,000 curves on the machine the goals were set
# on (5.6 times less than the 31 s the sweep took there): the reference
# where Ghostscript is not installed.
GS_LJET4_4000_S = 5.5
SWEEP_GROWTH_GOAL = 2.4


def curves_ps(count, seed=55):
    """The drawing of curves(count, seed) filled winding, as PostScript on a
    letter page (its y up, the script's y down)."""
    rng = random.Random(seed)
    pt = lambda: "%.2f %.2f" % (18 + rng.uniform(0, PAGE_W), 792 - 18 - rng.uniform(0, PAGE_H))
    lines = ["%!PS", "<< /PageSize [612 792] >> setpagedevice", "0.125 0.5 0.25 setrgbcolor",
             "newpath " + pt() + " moveto"]
    for _ in range(count):
        lines.append("%s %s %s curveto" % (pt(), pt(), pt()))
    lines += ["closepath fill", "showpage"]
    return "\n".join(lines) + "\n"


def cpu_of(args, env=None):
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("failed: " + " ".join(args))
    return usage.ru_utime + usage.ru_stime


def sweep(m, runs):
    def best(f):
        return min(f() for _ in range(runs))

    cpu = {}
    for n in (2000, 4000):
        text = curves(n).replace("alternate", "winding")
        out = os.path.join(m.root, "sweep%d.pcl" % n)
        cpu[n] = best(lambda: m.print(text, out)[0])
        print("curves %5d  cpu %8.3f s  output %9d bytes" % (n, cpu[n], os.path.getsize(out)))
    print("curves 4,000 / 2,000, CPU: %.2fx (goal at most %.1fx)" % (cpu[4000] / cpu[2000], SWEEP_GROWTH_GOAL))
    gs = shutil.which("gs")
    if gs is not None:
        ref = {}
        for n in (2000, 4000):
            ps = os.path.join(m.root, "curves%d.ps" % n)
            with open(ps, "w") as f:
                f.write(curves_ps(n))
            ref[n] = best(lambda: cpu_of([gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ljet4", "-r600",
                                          "-sOutputFile=" + os.path.join(m.root, "gs.pcl"), ps]))
            print("gs ljet4, curves %5d: cpu %.3f s" % (n, ref[n]))
        # Every pair of curves across the page crosses, so the crossings any
        # exact fill must follow grow as the square of the curves; gs's own
        # growth shows what that costs it.
        print("gs ljet4 curves 4,000 / 2,000, CPU: %.2fx" % (ref[4000] / ref[2000]))
        print("curves 4,000 against gs ljet4, CPU: %.2fx (goal at most 1x)" % (cpu[4000] / ref[4000]))
    else:
        print("curves 4,000 against the fixed %.1f s of gs ljet4 (Ghostscript absent), CPU: %.2fx (goal at most 1x)"
              % (GS_LJET4_4000_S, cpu[4000] / GS_LJET4_4000_S))


def record_or_compare(m, folder, compare):
    os.makedirs(folder, exist_ok=True)
    docs = dict(small_shapes())
    docs["sample"] = None
    failed = []
    for name, text in sorted(docs.items(), key=lambda kv: kv[0]):
        ref = os.path.join(folder, name + ".pcl")
        out = os.path.join(m.root, name + ".pcl") if compare else ref
        m.print(text, out)
        if compare:
            with open(ref, "rb") as a, open(out, "rb") as b:
                same = a.read() == b.read()
            print("%-16s %s" % (name, "same" if same else "DIFFERS"))
            if not same:
                failed.append(name)
    if failed:
        sys.exit("outputs differ: " + " ".join(failed))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("action", choices=["ratios", "record", "compare", "sweep"])
    ap.add_argument("folder", nargs="?")
    ap.add_argument("--varno", default=os.path.join(HERE, "..", "build", "bin", "varno"))
    ap.add_argument("--runs", type=int, default=1, help="sweep: the lowest CPU of this many runs")
    a = ap.parse_args()
    m = Machine(os.path.abspath(a.varno))
    if a.action == "ratios":
        ratios(m)
    elif a.action == "sweep":
        sweep(m, a.runs)
    else:
        if not a.folder:
            ap.error("a folder is needed")
        record_or_compare(m, a.folder, a.action == "compare")


if __name__ == "__main__":
    main()
