#!/usr/bin/python3
"""The viewer's page in headless chromium against the native build of the same tree: the
golden scenes typed as their dialogue and the canvas compared pixel for pixel, the banner
after Escape, tagdump on a dropped file against the native program's output, Ctrl-C and
closing the page, a refused file's screen. Every test fails on an exception the page throws
or an error the browser logs.

  browser_test.py --site DIR --native DIR --golden DIR --out DIR TEST

Exit status 77 (a skip) where chromium is not installed. With QEL_RECORD=1 the test of the
samples writes the README's screenshot, doc/browser.png."""

import argparse
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = 77


def browser_wait():
    import browser
    return int(browser.WAIT * 2 / 3)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Viewer:
    """The page with the viewer running in it, and the folder of this test's files."""

    def __init__(self, browser, site, args):
        self.browser, self.site, self.args = browser, site, args
        self.files = tempfile.mkdtemp(prefix="qelbrowser.")

    def load(self):
        b = self.browser
        b.navigate(self.site.url + "index.html")
        b.wait_for("window.qel !== undefined && window.qel.ready !== undefined", what="window.qel")
        ready = b.eval("Promise.race([qel.ready.then(() => true), "
                       "new Promise(r => setTimeout(() => r(false), %d))])" % (browser_wait() * 1000), awaited=True)
        check(ready, "qel.ready was not resolved within %d s (the state is %s)" % (browser_wait(), self.state()))
        self.settle("line")  # the mode prompt
        b.kept_errors()

    def state(self):
        return self.browser.eval("qel.state")

    def frames(self):
        return self.browser.eval("qel.frames")

    def settle(self, state, frames_before=None):
        """Waits for the program to wait in this state (with a frame drawn since
        frames_before), the canvas no longer changing."""
        changed = "" if frames_before is None else " && qel.frames != %d" % frames_before
        self.browser.wait_for("qel.state == %s%s" % (json.dumps(state), changed),
                              what="the %s wait (at %s)" % (state, self.browser.eval("qel.state")))
        end = time.monotonic() + browser_wait()
        while time.monotonic() < end:
            before = self.frames()
            self.browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))",
                              awaited=True)
            if self.frames() == before and self.state() == state:
                return
        raise Failure("the canvas kept changing at the %s wait" % state)

    def reply(self, text, state):
        """Types one reply and waits for the next wait."""
        before = self.frames()
        self.browser.type(text)
        self.settle(state, before)

    def run_native(self, program, args=(), input_text="", env=None, folder=None):
        return subprocess.run([os.path.join(self.args.native, "bin", program), *args], cwd=folder or self.files,
                              input=input_text.encode(), capture_output=True, timeout=60,
                              env={**os.environ, "QEL_DISPLAY": "none", **(env or {})})

    def test_pictures(self):
        """The golden scenes' pictures, as the native test writes them."""
        tool = os.path.join(self.args.native, "tools", "mksamples")
        subprocess.run([tool, "--test-pictures", self.files], check=True, timeout=60)
        return sorted(os.path.join(self.files, n) for n in os.listdir(self.files) if n.endswith(".tif"))

    def canvas(self):
        """The canvas's screen, one pixel a screen pixel: every block of scale x scale is
        one opaque colour, or the test fails."""
        from PIL import Image, ImageChops
        shot = Image.open(io.BytesIO(self.browser.canvas_png()))
        scale = self.browser.eval("qel.scale")
        check(isinstance(scale, int) and scale >= 1, "qel.scale is %r" % scale)
        width, height = shot.size
        check(width % scale == 0 and height % scale == 0, "canvas %dx%d at scale %d" % (width, height, scale))
        shot = shot.convert("RGBA")
        check(shot.getchannel("A").getextrema() == (255, 255), "the canvas is not opaque everywhere")
        rgb = shot.convert("RGB")
        small = rgb.resize((width // scale, height // scale), Image.NEAREST)
        if scale > 1:
            blocks = small.resize((width, height), Image.NEAREST)
            check(ImageChops.difference(blocks, rgb).getbbox() is None,
                  "a screen pixel is not one colour over its %dx%d block (smoothed?)" % (scale, scale))
        return small

    def expect_screen(self, name, expected):
        """The canvas against a screen (a PIL image); on a mismatch what was seen and a diff
        are written into the output folder."""
        from PIL import Image, ImageChops
        seen = self.canvas()
        want = expected.convert("RGB")
        if seen.size != want.size:
            raise Failure("%s: the canvas shows %dx%d, the golden is %dx%d"
                          % (name, seen.size[0], seen.size[1], want.size[0], want.size[1]))
        diff = ImageChops.difference(seen, want)
        box = diff.getbbox()
        if box is None:
            return
        red, green, blue = diff.split()
        changed = ImageChops.lighter(ImageChops.lighter(red, green), blue).point(lambda v: 255 if v else 0)
        count = changed.histogram()[255]
        os.makedirs(self.args.out, exist_ok=True)
        actual = os.path.join(self.args.out, name + ".browser.png")
        marked = os.path.join(self.args.out, name + ".browser-diff.png")
        seen.save(actual)
        dimmed = Image.eval(want, lambda v: v // 3)
        dimmed.paste((255, 0, 0), mask=changed)
        dimmed.save(marked)
        x, y = box[:2]
        while not changed.getpixel((x, y)):
            x += 1
        raise Failure("%s: %d pixels differ, the first at (%d, %d): %s, golden %s; written:\n  %s\n  %s"
                      % (name, count, x, y, seen.getpixel((x, y)), want.getpixel((x, y)), actual, marked))

    def golden(self, name):
        from PIL import Image
        return Image.open(os.path.join(self.args.golden, name + ".png"))

    def close(self):
        shutil.rmtree(self.files, ignore_errors=True)


# The scenes of the native GoldenScreens test: each a dialogue typed reply by reply, each
# reply with the wait it leads to; the screen at the last wait is the golden. The page
# echoes a typed line as the terminal and the window do, and a refused file's message is
# written where the echo's line end left the cursor: its golden is the one typed at the
# terminal (refused_compressed_typed); the others' prompts blank the echo.
SCENES = [
    ("fixed_101", [("101\n", "key")]),
    ("fixed_105", [("105\n", "key")]),
    ("patch_103", [("666\n", "line"), ("14\n", "key")]),
    ("picture_bilevel", [("101\n", "key"), ("x", "line"), ("7,3\n", "line"), ("bilevel.tif\n", "key")]),
    ("picture_grey", [("101\n", "key"), ("x", "line"), ("0,0\n", "line"), ("grey.tif\n", "key")]),
    ("picture_palette", [("101\n", "key"), ("x", "line"), ("20,10\n", "line"), ("palette.tif\n", "key")]),
    ("picture_rgb", [("101\n", "key"), ("x", "line"), ("0,0\n", "line"), ("rgb.tif\n", "key")]),
    ("refused_compressed_typed", [("101\n", "key"), ("x", "line"), ("0,0\n", "line"), ("lzw.tif\n", "key")]),
]


def type_dialogue(viewer, replies):
    for text, state in replies:
        viewer.reply(text, state)


def test_golden_screens(viewer):
    """Each golden scene typed in the page, its pictures put in through the Open input at the
    mode prompt (which types nothing there); in the window as started, and again in one so
    large that the screen is shown at a scale of 2 or more."""
    pictures = viewer.test_pictures()
    failures = []
    for size in (None, (2600, 2000)):
        if size:
            viewer.browser.call("Emulation.setDeviceMetricsOverride", width=size[0], height=size[1],
                                deviceScaleFactor=1, mobile=False)
        for name, replies in SCENES:
            viewer.load()
            frames = viewer.frames()
            viewer.browser.set_files("#file", pictures)
            viewer.browser.pump(0.2)
            check(viewer.state() == "line" and viewer.frames() == frames,
                  "%s: opening files at the mode prompt changed the screen" % name)
            type_dialogue(viewer, replies)
            scale = viewer.browser.eval("qel.scale")
            check(not size or scale >= 2, "%s: scale %d in a page of %s" % (name, scale, size))
            try:
                viewer.expect_screen(name, viewer.golden(name))
            except Failure as f:
                failures.append("at scale %d: %s" % (scale, f))
    check(not failures, "\n".join(failures))


def test_escape_text(viewer):
    """Escape at the first key ends the program at the text screen with the banner, as the
    terminal shows it: the program's output with the typed mode echoed after its prompt."""
    viewer.load()
    viewer.reply("101\n", "key")
    viewer.browser.type("\x1b")
    viewer.browser.wait_for("qel.state == 'ended'", what="the end after Escape")
    check(viewer.browser.eval("qel.status") == 0, "status %r after Escape" % viewer.browser.eval("qel.status"))
    with open(os.path.join(viewer.args.golden, "escape_text.txt"), encoding="utf-8") as f:
        golden = f.read()
    prompt = "(100, 101, 103, or 105): "
    check(prompt in golden, "the golden text has no mode prompt")
    want = golden.replace(prompt, prompt + "101\n", 1)  # the reply's echo, its Enter too
    want = [line.rstrip(" ") for line in want.split("\n")]
    seen = viewer.browser.eval("qel.text()")
    check(isinstance(seen, list), "qel.text() gave %r" % (seen,))
    while want and want[-1] == "":
        want.pop()
    while seen and seen[-1] == "":
        seen.pop()
    if seen != want:
        raise Failure("the text screen after Escape:\n%s\nexpected (escape_text.txt as the terminal shows it):\n%s"
                      % ("\n".join(seen), "\n".join(want)))
    check(viewer.browser.eval("document.getElementById('status').textContent.includes("
                              "'tiffshow ended with status 0')"),
          "#status does not say 'tiffshow ended with status 0'")


def test_tagdump_dropped(viewer):
    """Files dropped in the tagdump tab: its output and errors are the native program's for
    the same file, byte for byte, whatever kind of file (the last one is no TIFF)."""
    pictures = viewer.test_pictures()
    junk = os.path.join(viewer.files, "notes.txt")
    with open(junk, "wb") as f:
        f.write(b"not a picture\n")
    viewer.load()
    b = viewer.browser
    b.eval("document.getElementById('tab-tagdump').click()")
    failures = []
    for path in pictures + [junk]:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            data = f.read()
        folder = tempfile.mkdtemp(dir=viewer.files)
        shutil.copy(path, folder)
        native = viewer.run_native("tagdump", [name], folder=folder)
        done = b.eval("qel.tagdumpDone")
        b.drop(name, data)
        b.wait_for("qel.tagdumpDone > %d" % done, what="tagdump on %s" % name)
        out = b.eval("document.getElementById('tagdump-output').textContent")
        err = b.eval("document.getElementById('tagdump-errors').textContent")
        for what, page, want in (("output", out, native.stdout), ("errors", err, native.stderr)):
            want = want.decode("utf-8", "replace")
            if page != want:
                failures.append("%s: the page's %s:\n%r\nthe native tagdump's:\n%r" % (name, what, page, want))
    check(not failures, "\n".join(failures))


def test_ctrl_c_and_closing(viewer):
    """Ctrl-C at a line and at a key neither ends the program nor types anything; navigating
    away and closing the page throw nothing, and the page runs again after each."""
    b = viewer.browser
    viewer.load()
    b.key("c", modifiers=2)
    b.pump(0.2)
    check(viewer.state() == "line", "Ctrl-C at the mode prompt: the state is %s" % viewer.state())
    viewer.reply("101\n", "key")
    viewer.expect_screen("fixed_101", viewer.golden("fixed_101"))  # nothing typed into the mode
    b.key("c", modifiers=2)
    b.pump(0.2)
    check(viewer.state() == "key", "Ctrl-C at the key: the state is %s" % viewer.state())
    viewer.reply("x", "line")
    viewer.reply("0,0\n", "line")
    b.navigate("about:blank")
    b.wait_for("location.href == 'about:blank'")
    viewer.load()
    check(not b.errors, "navigating away: %s" % "\n".join(b.errors))
    viewer.reply("105\n", "key")
    b.close_page()
    b.open_page()
    viewer.load()
    check(not b.errors, "closing the page: %s" % "\n".join(b.errors))
    viewer.reply("105\n", "key")
    viewer.expect_screen("fixed_105", viewer.golden("fixed_105"))


def test_refused_file(viewer):
    """A compressed file given at the file prompt, by the Open input and by a drop: its name
    typed there by the page, the refused screen is the golden's of the same dialogue typed
    at the terminal."""
    lzw = [p for p in viewer.test_pictures() if p.endswith("/lzw.tif")]
    with open(lzw[0], "rb") as f:
        data = f.read()
    ways = [("opened", lambda: viewer.browser.set_files("#file", lzw)),
            ("dropped", lambda: viewer.browser.drop("lzw.tif", data))]
    for way, give in ways:
        viewer.load()
        type_dialogue(viewer, [("101\n", "key"), ("x", "line"), ("0,0\n", "line")])
        before = viewer.frames()
        give()
        viewer.settle("key", before)
        try:
            viewer.expect_screen("refused_compressed_typed", viewer.golden("refused_compressed_typed"))
        except Failure as f:
            raise Failure("%s: %s" % (way, f))


def test_samples(viewer):
    """The samples are in the page's folder from the start and show as the native viewer
    shows its own: the test card in mode 101h. QEL_RECORD=1 keeps the page as the README's
    screenshot."""
    from PIL import Image
    viewer.load()
    type_dialogue(viewer, [("101\n", "key"), ("x", "line"), ("0,0\n", "line"), ("testcard.tif\n", "key")])
    shots = os.path.join(viewer.files, "shots")
    os.mkdir(shots)
    run = viewer.run_native("tiffshow", ["--mode=101", "--origin=0,0", "testcard.tif"],
                            env={"QEL_SNAPSHOT_DIR": shots}, folder=viewer.args.site)
    check(run.returncode == 0, "native tiffshow: status %d: %s" % (run.returncode, run.stderr.decode()))
    viewer.expect_screen("testcard_101", Image.open(os.path.join(shots, "0004.png")))
    if os.environ.get("QEL_RECORD") == "1":
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "browser.png")
        # A page just large enough for the screen at its size, to keep the picture small.
        viewer.browser.call("Emulation.setDeviceMetricsOverride", width=680, height=540, deviceScaleFactor=1,
                            mobile=False)
        viewer.browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))", awaited=True)
        check(viewer.browser.eval("qel.scale") == 1, "the screen is not at scale 1 in the screenshot's page")
        with open(path, "wb") as f:
            f.write(viewer.browser.screenshot())
        print("screenshot %s written" % os.path.normpath(path))


TESTS = {
    "GoldenScreens": test_golden_screens,
    "EscapeGivesBanner": test_escape_text,
    "TagdumpOfDroppedFile": test_tagdump_dropped,
    "CtrlCAndClosing": test_ctrl_c_and_closing,
    "RefusedFileScreen": test_refused_file,
    "SamplesAsNative": test_samples,
}


def main():
    parser = argparse.ArgumentParser()
    for option in ("site", "native", "golden", "out"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("test", choices=sorted(TESTS))
    args = parser.parse_args()
    if not shutil.which("chromium"):
        print("chromium is not installed: the browser tests are skipped")
        return SKIP
    try:
        import browser
    except ImportError as e:
        print("%s (python3-websocket): the browser tests are skipped" % e)
        return SKIP
    with browser.Site(args.site) as site, browser.Browser() as b:
        viewer = Viewer(b, site, args)
        try:
            TESTS[args.test](viewer)
            b.pump(0.2)
            check(not b.errors, "the page's errors:\n" + "\n".join(b.errors))
        except (Failure, browser.BrowserError, subprocess.SubprocessError, OSError) as f:
            print("%s failed: %s" % (args.test, f), file=sys.stderr)
            if b.errors:
                print("the page's errors:\n" + "\n".join(b.errors), file=sys.stderr)
            print("files kept in %s" % viewer.files, file=sys.stderr)
            return 1
        viewer.close()
    print("%s passed" % args.test)
    return 0


if __name__ == "__main__":
    sys.exit(main())
