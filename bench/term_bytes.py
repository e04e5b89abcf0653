#!/usr/bin/env python3
"""The terminal display over a slow link: the bytes tiffshow writes for each step of one
dialogue in each protocol, through a pseudo-terminal of 160 x 50 cells of 8 x 16 pixels, mode
105h: the first screen, a key at "Press ESC", the origin typed, the file name typed (each key
on its own, as a person types), the picture drawn, all of it again (a resize), a key after the
picture. Beside them chafa's own output for the same screen, saved as PNG, at the same cells,
the encoding time of a whole picture (term_bench), and the goals against the figures.

term_bytes.py BUILD WORK: the programs of the build folder BUILD (its bin/tiffshow, its
samples, its bin/term_bench), files in the folder WORK."""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import zlib

COLS, ROWS, CELL_W, CELL_H = 160, 50, 8, 16
PROTOCOLS = ["symbols", "sixel", "kitty", "iterm"]
CHAFA_FORMAT = {"symbols": "symbols", "sixel": "sixels", "kitty": "kitty", "iterm": "iterm"}
QUIET = 0.3  # seconds without output: the frame is written


def pty_pair():
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, COLS * CELL_W, ROWS * CELL_H))
    return master, slave


def as_terminal():
    os.setsid()
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)  # standard output is the terminal


class Session:
    """tiffshow at a pseudo-terminal, its output counted."""

    def __init__(self, build, graphics, shots):
        self.master, slave = pty_pair()
        self.shots = shots
        os.makedirs(shots)
        env = dict(os.environ, QEL_DISPLAY="terminal", QEL_TERMINAL_GRAPHICS=graphics, TERM="xterm-256color",
                   QEL_SNAPSHOT_DIR=shots)
        env.pop("NO_COLOR", None)
        self.proc = subprocess.Popen([os.path.join(build, "bin", "tiffshow")], stdin=slave, stdout=slave,
                                     stderr=slave, env=env, preexec_fn=as_terminal, close_fds=True)
        os.close(slave)
        self.ended = False

    def read(self, seconds):
        """Output for at most seconds, until QUIET passes without any: its size."""
        got, until = 0, time.monotonic() + seconds
        while not self.ended and time.monotonic() < until:
            ready, _, _ = select.select([self.master], [], [], QUIET)
            if not ready:
                break
            try:
                data = os.read(self.master, 1 << 16)
            except OSError:
                data = b""
            if not data:
                self.ended = True
            got += len(data)
        return got

    def until_shot(self, n, seconds=60):
        """Output until snapshot n is written (the program waits) and then goes quiet."""
        path, got, until = os.path.join(self.shots, "%04d.png" % n), 0, time.monotonic() + seconds
        while not os.path.exists(path) and time.monotonic() < until:
            got += self.read(0.1) if not self.ended else 0
            time.sleep(0.01 if not self.ended else 0.1)
        if not os.path.exists(path):
            sys.exit("term_bytes: tiffshow never waited the %d. time" % n)
        return got + self.read(seconds)

    def key(self, k):
        os.write(self.master, k.encode())
        return self.read(10)

    def close(self):
        os.write(self.master, b"\x1b")
        while not self.ended:
            self.read(1)
        self.proc.wait(timeout=30)
        os.close(self.master)


def dialogue(build, graphics, work, sample):
    s = Session(build, graphics, os.path.join(work, graphics))
    steps = {}
    s.read(5)  # the mode prompt, on the normal screen
    os.write(s.master, b"105\r")
    steps["first screen"] = s.until_shot(1)
    steps["a key at Press ESC"] = s.key("x") + s.until_shot(2)
    keys = [s.key(k) for k in "0,0"]
    steps["the origin typed"] = sum(keys) + s.key("\r") + s.until_shot(3)
    names = [s.key(k) for k in sample]
    steps["the file name typed"] = sum(names)
    steps["the picture drawn"] = s.key("\r") + s.until_shot(4)
    s.proc.send_signal(signal.SIGWINCH)
    steps["all again (a resize)"] = s.read(30)
    after = s.key("x") + s.until_shot(5)
    steps["a key after the picture"] = after
    s.close()
    return steps, max(keys + names + [steps["a key at Press ESC"], after])


def png_indexed(path):
    """An 8-bit indexed PNG (a snapshot): width, height, rows of indices, palette."""
    data = open(path, "rb").read()
    at, idat, palette = 8, b"", b""
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        f, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows, [palette[i * 3:i * 3 + 3] for i in range(len(palette) // 3)]


def band_share(before, after, rows):
    """The share of the picture's cell rows whose pixels or colours differ between two screens."""
    w, h, a, pa = png_indexed(before)
    _, _, b, pb = png_indexed(after)
    changed = [a[y] != b[y] or any(pa[i] != pb[i] for i in set(b[y])) for y in range(h)]
    px = rows * CELL_H
    cells = {y // CELL_H for y in range(px) if changed[(2 * y + 1) * h // (2 * px)]}
    return len(cells) / rows


def chafa_bytes(fmt, cols, rows, png):
    master, slave = pty_pair()
    args = ["chafa", "-f", fmt, "--size=%dx%d" % (cols, rows), png]
    if fmt == "symbols":
        args[1:1] = ["-c", "full"]
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, TERM="xterm-256color"), preexec_fn=as_terminal)
    os.close(slave)
    got = 0
    while True:
        try:
            data = os.read(master, 1 << 16)
        except OSError:
            break
        if not data:
            break
        got += len(data)
    proc.wait()
    os.close(master)
    return got


def encode_times(build, screen):
    """term_bench's fastest time of a whole picture in each protocol, in milliseconds."""
    env = dict(os.environ, QEL_BENCH_SCREEN=screen)
    out = subprocess.run([os.path.join(build, "bin", "term_bench"), "--benchmark_repetitions=5",
                          "--benchmark_format=csv"], env=env, capture_output=True, text=True, check=True).stdout
    times = {}
    for line in out.splitlines():
        if line.startswith('"BM_term_full_frame/') and "_mean" not in line and "_median" not in line \
                and "_stddev" not in line and "_cv" not in line:
            f = line.split(",")
            name = f[0].strip('"').split("/")[1]
            times[name] = min(times.get(name, 1e18), float(f[3]))  # cpu_time, in the unit (ms)
    return times


def main():
    build, work = sys.argv[1], sys.argv[2]
    sample = os.path.join(build, "samples", "testcard.tif")
    runs = {p: dialogue(build, p, work, sample) for p in PROTOCOLS}
    screen = os.path.join(work, "sixel", "0004.png")
    env = dict(os.environ, QEL_BENCH_SCREEN=screen)
    fit = {}
    for line in subprocess.run([os.path.join(build, "bin", "term_bench"), "--fit"], env=env, capture_output=True,
                               text=True, check=True).stdout.splitlines():
        name, cols, rows = line.split()
        fit[name] = (int(cols), int(rows))
    chafa = {p: chafa_bytes(CHAFA_FORMAT[p], *fit[p], screen) for p in PROTOCOLS}
    times = encode_times(build, screen)

    steps = list(runs["sixel"][0])
    print("terminal display, %d x %d cells of %d x %d pixels, mode 105h, bytes written:" % (COLS, ROWS, CELL_W, CELL_H))
    print("%-28s" % "step" + "".join("%12s" % p for p in PROTOCOLS))
    for st in steps:
        print("%-28s" % st + "".join("%12d" % runs[p][0][st] for p in PROTOCOLS))
    print("%-28s" % "the most for one key" + "".join("%12d" % runs[p][1] for p in PROTOCOLS))
    print("%-28s" % "chafa, the picture's screen" + "".join("%12d" % chafa[p] for p in PROTOCOLS))
    print("%-28s" % "encode a whole picture, ms" + "".join("%12.1f" % times.get(p, -1) for p in PROTOCOLS))

    print("goals:")
    failed = 0

    def goal(text, figure, bound):
        nonlocal failed
        ok = figure <= bound
        failed += not ok
        print("  %-4s %-62s %10.0f <= %10.0f" % ("ok" if ok else "MISS", text, figure, bound))

    for p in PROTOCOLS:
        st, most = runs[p]
        share = band_share(os.path.join(work, p, "0003.png"), os.path.join(work, p, "0004.png"), fit[p][1])
        goal("%s: a key at a prompt, at most 8 KB" % p, most, 8192)
        goal("%s: the file name typed, at most 10%% of the first screen" % p, st["the file name typed"],
             0.10 * st["first screen"])
        goal("%s: the picture, its band's share (%.0f%%) of all of it + 10%%" % (p, 100 * share),
             st["the picture drawn"], 1.10 * share * st["all again (a resize)"])
        if p == "symbols":
            goal("%s: all of the picture, within 1.1 x chafa's" % p, st["all again (a resize)"], 1.1 * chafa[p])
        else:
            goal("%s: all of the picture, no more than chafa's" % p, st["all again (a resize)"], chafa[p])
    print("  %d of the goals missed" % failed if failed else "  every goal met")


if __name__ == "__main__":
    main()
