#!/usr/bin/python3
"""The page's figures, in headless chromium: the time from the page's load to the mode
prompt (qel.ready: the program waits for its first line), and from the file name's Enter
to the picture drawn on the canvas (the viewer back at its key), for the test card at
1024 x 768 in mode 105h and for the sample test card (and the test card again in a page of
2600 x 2000 at a device pixel ratio of 1.5, for the record); against the native headless
run of the same file measured in the same run: one picture of it (the fastest run of
`tiffshow --mode=105 --origin=0,0 FILE...` showing it ten times, less the fastest showing
nothing, over ten), the goal's measure, and the whole run of `tiffshow --mode=105
--origin=0,0 FILE`, start to end.

  web_bench.py SITE TIFFSHOW MKSAMPLES [ROUNDS]

Each round loads the page afresh in the same browser; the figures are the fastest of the
rounds (and the page's first load, cold, for the record). The times are taken in the page
(performance.now()), not across the DevTools connection."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing compiled left in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

import browser  # noqa: E402

GOAL = 1.5

# In every document before its own scripts: the moment the program first waits (qel.ready),
# and the moment the canvas shows a new frame with the viewer waiting for a key after an
# Enter, polled through a message channel (no timer clamping; it runs only while the page
# is idle, so it costs the program nothing).
PROBE = """
window.__bench = {ready: null, enter: null, drawn: null};
(function find() {
    if (window.qel && window.qel.ready) {
        window.qel.ready.then(() => { window.__bench.ready = performance.now(); });
        return;
    }
    setTimeout(find, 1);
})();
addEventListener('keydown', e => {
    if (e.key !== 'Enter' || !window.__bench.armed)
        return;
    const b = window.__bench, frames = qel.frames, channel = new MessageChannel();
    b.armed = false;
    b.enter = performance.now();
    channel.port1.onmessage = () => {
        if (qel.state === 'key' && qel.frames !== frames)
            b.drawn = performance.now();
        else
            channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
}, true);
"""


def fastest(tiffshow, folder, names, runs):
    """The fastest native headless run showing the files, in ms."""
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([tiffshow, "--mode=105", "--origin=0,0", *names], cwd=folder, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60,
                       env={**os.environ, "QEL_DISPLAY": "none", "QEL_TRACE": "0"})
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best * 1000


def native(tiffshow, folder, name, rounds=10, runs=5, many=10):
    """The native headless figures of the file, in ms: its whole run, and one picture of it
    (a run showing it many times less a run showing nothing, over the times), the runs
    taking turns."""
    one, lots, none = [], [], []
    for _ in range(rounds):
        one.append(fastest(tiffshow, folder, [name], runs))
        lots.append(fastest(tiffshow, folder, [name] * many, runs))
        none.append(fastest(tiffshow, folder, [], runs))
    return min(one), (min(lots) - min(none)) / many


def page_round(b, site, upload, name):
    """One fresh load: (ms to the mode prompt, ms from the name's Enter to the picture)."""
    b.navigate(site.url + "index.html")
    b.wait_for("window.__bench && window.__bench.ready !== null", what="the mode prompt")
    ready = b.eval("window.__bench.ready")
    b.wait_for("qel.state == 'line'")
    if upload:
        b.set_files("#file", [upload])
    steps = [("105\n", "key"), ("x", "line"), ("0,0\n", "line")]
    for text, state in steps:
        frames = b.eval("qel.frames")
        b.type(text)
        b.wait_for("qel.state == '%s' && qel.frames != %d" % (state, frames))
    b.type(name)
    b.eval("window.__bench.armed = true")
    b.key("Enter")
    b.wait_for("window.__bench.drawn !== null", what="the picture of %s" % name)
    return ready, b.eval("window.__bench.drawn - window.__bench.enter")


def main():
    if len(sys.argv) < 4:
        print(__doc__.split("\n\n")[1].strip(), file=sys.stderr)
        return 2
    site_dir, tiffshow, mksamples = (os.path.abspath(a) for a in sys.argv[1:4])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    if not browser.chromium_path():
        print("web: chromium is not installed; no page figures")
        return 0
    work = tempfile.mkdtemp(prefix="qelwebbench.")
    try:
        subprocess.run([mksamples, "--card", work], check=True)
        shutil.copy(os.path.join(site_dir, "testcard.tif"), work)
        card = os.path.join(work, "card1024.tif")
        with browser.Site(site_dir) as site, browser.Browser() as b:
            b.add_script(PROBE)
            loads, drawn = [], {"card1024.tif": [], "testcard.tif": []}
            for _ in range(rounds):
                for name, upload in (("card1024.tif", card), ("testcard.tif", None)):
                    ready, took = page_round(b, site, upload, name)
                    loads.append(ready)
                    drawn[name].append(took)
            # The test card again in a large page at a device pixel ratio of 1.5, the screen at
            # a scale of several device pixels, for the record.
            b.set_viewport(2600, 2000, 1.5)
            enlarged = [page_round(b, site, card, "card1024.tif")[1] for _ in range(rounds)]
            scale = b.eval("qel.scale")
            if b.errors:
                print("web: the page's errors:\n" + "\n".join(b.errors), file=sys.stderr)
                return 1
        print("%-40s %6.1f ms (the first, cold: %.1f ms)" % ("web: load to the mode prompt", min(loads), loads[0]))
        for name, times in drawn.items():
            whole, picture = native(tiffshow, work, name)
            over = min(times) / picture > GOAL
            goal = (", goal %.1f x%s" % (GOAL, ": over it" if over else "")) if name == "card1024.tif" \
                else ", for the record"
            print("%-40s %6.1f ms; native: one picture %.1f ms, %.2f x%s; the whole run %.1f ms, %.2f x"
                  % ("web: Enter to the picture, " + name, min(times), picture, min(times) / picture, goal,
                     whole, min(times) / whole))
        print("%-40s %6.1f ms at scale %d, for the record"
              % ("web: Enter to the picture, at 1.5", min(enlarged), scale))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
