#!/usr/bin/python3
"""The viewer's page in headless chromium or firefox against the native build of the same
tree: the golden scenes typed as their dialogue and the canvas compared pixel for pixel, the
banner after Escape, tagdump on dropped files against the native program's output, Ctrl-C and
closing the page, a refused file's screen; the browser's keys left to it, the screen fitted
to any page on whole device pixels, files of any name, the errors, the loading, touch, the
page's manners, the extended switch, and no traces left. Every test fails on an exception
the page throws or an error the browser logs.

  browser_test.py [--browser chromium|firefox] --site DIR --native DIR --golden DIR --out DIR TEST

Exit status 77 (a skip) where the browser is not installed. With QEL_RECORD=1 the test of the
samples writes the README's screenshots, doc/page-375x667.png and doc/page-1366x768.png."""

import argparse
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The tests leave no compiled files in the tree.
sys.dont_write_bytecode = True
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


def screen_view(b):
    """Where the screen lies in the canvas (qel.view); a page that does not say has it fill
    the canvas at qel.scale."""
    return b.eval("qel.view || {x: 0, y: 0, width: document.getElementById('screen').width,"
                  " height: document.getElementById('screen').height, block: qel.scale,"
                  " whole: qel.scale >= 1}")


class Viewer:
    """The page with the viewer running in it, and the folder of this test's files."""

    def __init__(self, browser, site, args):
        self.browser, self.site, self.args = browser, site, args
        self.files = tempfile.mkdtemp(prefix="qelbrowser.")

    def load(self, extended=None):
        """The page loaded and at the mode prompt; with extended given, the switch so (the
        page remembers it: set, then loaded again where it was not)."""
        self._load()
        if extended is None or self.browser.eval("document.getElementById('extended').checked") == extended:
            return
        self.browser.eval("localStorage.setItem('qel-extended', %s)" % json.dumps("1" if extended else "0"))
        self._load()
        args = self.browser.eval("qel.arguments.tiffshow")
        check(("--extended" in args) == extended, "the switch set %s: tiffshow is given %r" % (extended, args))

    def _load(self):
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
            self.browser.settled()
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

    def native_typed(self, path, options=()):
        """The native viewer headless, the dialogue typed to show the file at 0,0 in mode 101h
        (its screen the fourth): the run and its screens. Headless, a typed line is not echoed
        as the page echoes it; the screens are the page's where reading the file writes no
        line below the echoed name (the typed golden's refusal is the terminal's)."""
        from PIL import Image
        shots = tempfile.mkdtemp(dir=self.files)
        run = self.run_native("tiffshow", options, "101\nx0,0\n%s\n\x1b" % os.path.basename(path),
                              env={"QEL_SNAPSHOT_DIR": shots}, folder=os.path.dirname(path))
        return run, [Image.open(os.path.join(shots, n)) for n in sorted(os.listdir(shots))]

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
        view = screen_view(self.browser)
        scale = view["block"]
        check(isinstance(scale, int) and scale >= 1, "qel.view.block is %r" % scale)
        shot = shot.crop((view["x"], view["y"], view["x"] + view["width"], view["y"] + view["height"]))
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
            viewer.browser.set_viewport(size[0], size[1])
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
    """Files dropped in the tagdump tab, one at a time and several at once (a file that is no
    TIFF among them): a hint before any; each file under its name with the native program's
    output and errors for it, byte for byte, and its status; every file run."""
    pictures = viewer.test_pictures()
    junk = os.path.join(viewer.files, "notes.txt")
    with open(junk, "wb") as f:
        f.write(b"not a picture\n")
    viewer.load()
    b = viewer.browser
    b.eval("document.getElementById('tab-tagdump').click()")
    check(b.eval("(() => { const h = document.getElementById('tagdump-hint');"
                 " return Boolean(h && !h.hidden && h.offsetHeight && /drop/i.test(h.textContent)); })()"),
          "the empty tagdump tab gives no hint")
    # A name that would be an option is given to tagdump under a plain one.
    dash = copy_as(viewer, pictures[0], "-dash.tif")
    plain = {"-dash.tif": "dash.tif"}
    native = {}
    for path in pictures + [junk, dash]:
        name = os.path.basename(path)
        folder = tempfile.mkdtemp(dir=viewer.files)
        shutil.copy(path, os.path.join(folder, plain.get(name, name)))
        native[name] = viewer.run_native("tagdump", [plain.get(name, name)], folder=folder)

    def read(path):
        with open(path, "rb") as f:
            return os.path.basename(path), f.read()

    # One at a time, then all at once with the junk in the middle.
    rounds = [[read(p)] for p in pictures + [junk, dash]]
    rounds.append([read(p) for p in pictures[:2] + [junk] + pictures[2:]])
    failures = []
    for given in rounds:
        for (name, _), (head, out, err, ended) in zip(given, tagdump_blocks(b, given)):
            want = native[name]
            want_head = name if name not in plain else "%s (as %s)" % (name, plain[name])
            if head != want_head:
                failures.append("%s: its block is headed %r" % (name, head))
            for what, page, bytes_ in (("output", out, want.stdout), ("errors", err, want.stderr)):
                if page != bytes_.decode("utf-8", "replace"):
                    failures.append("%s: the page's %s:\n%r\nthe native tagdump's:\n%r"
                                    % (name, what, page, bytes_.decode("utf-8", "replace")))
            if ended != "tagdump ended with status %d" % want.returncode:
                failures.append("%s: %r, the native status is %d" % (name, ended, want.returncode))
    check(b.eval("document.getElementById('tagdump-hint').hidden"), "the hint stays with files shown")
    check(not failures, "\n".join(failures))


def tagdump_blocks(b, given):
    """The files, (name, bytes) each, dropped in the tagdump tab: each one's block as the page
    shows it, [heading, output, errors, the status line]."""
    done = b.eval("document.querySelectorAll('.tagdump-file').length")
    b.drop(given)
    b.wait_for("document.querySelectorAll('.tagdump-file').length >= %d" % (done + len(given)),
               what="tagdump on %s" % ", ".join(n for n, _ in given))
    blocks = b.eval("Array.from(document.querySelectorAll('.tagdump-file')).slice(%d).map(s => ["
                    "s.querySelector('h2').textContent, s.querySelector('.output').textContent,"
                    "s.querySelector('.errors').textContent, s.querySelector('.ended').textContent])" % done)
    check(len(blocks) == len(given), "%d blocks for %d files" % (len(blocks), len(given)))
    return blocks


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
            ("dropped", lambda: viewer.browser.drop([("lzw.tif", data)]))]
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
    shows its own: the test card in mode 101h. QEL_RECORD=1 keeps the page at 375 x 667 and at
    1366 x 768 as the README's screenshots."""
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
        # The page as a laptop and as a phone show it, the phone with its field for typing.
        for width, height in ((1366, 768), (375, 667)):
            viewer.browser.set_viewport(width, height)
            if width < 600:
                viewer.browser.touch("#screen")
            viewer.browser.settled()
            record(viewer, "page-%dx%d.png" % (width, height))


# The keys the browser keeps, each (key, modifiers as the DevTools protocol counts them: 2
# Ctrl, 8 Shift): reload, zoom, find, print, save, the address bar, full screen, the focus
# order, scrolling, Ctrl+Shift with a letter (Ctrl+A alone is the program's).
BROWSER_KEYS = [("F5", 0), ("r", 2), ("r", 10), ("=", 2), ("+", 2), ("-", 2), ("0", 2), ("f", 2), ("p", 2),
                ("s", 2), ("l", 2), ("F11", 0), ("PageDown", 0), ("Home", 0), ("a", 10)]

# Whether the page took a key: a listener after the page's own, on the window.
KEY_WATCH = """(() => { window.__keys = [];
    addEventListener('keydown', e => __keys.push([e.key, e.defaultPrevented])); })()"""


def test_browser_keys(viewer):
    """With the screen focused, the program's keys are taken (a character, Enter, Backspace,
    Escape; the arrows and F1 at a key) and the browser's shortcuts are left to it, at a line
    and at a key, the program seeing none of them; Tab and Shift+Tab move the focus off the
    screen and back, and with the focus elsewhere no key reaches the program. The focused
    screen shows a ring, round it and not over it."""
    b = viewer.browser
    viewer.load()
    check(b.eval("document.activeElement && document.activeElement.id") == "screen",
          "the screen does not have the focus at the start")
    # The ring the focused screen gets, from the page's style (a headless firefox's document
    # never has the focus, so that :focus never matches there).
    ring = b.eval("""(() => {
        const screen = document.getElementById('screen');
        for (const sheet of document.styleSheets)
            for (const rule of sheet.cssRules)
                if (rule.selectorText && /:focus/.test(rule.selectorText) &&
                    screen.matches(rule.selectorText.replace(/:focus(-visible)?/g, '')) && rule.style.outlineStyle)
                    return [rule.style.outlineStyle, parseFloat(rule.style.outlineWidth),
                            parseFloat(rule.style.outlineOffset || '0')];
        return null; })()""")
    check(ring and ring[0] not in ("none", "auto") and ring[1] > 0 and ring[2] >= 0,
          "the focused screen shows no ring outside it: %r" % (ring,))

    def taken(key, modifiers=0):
        b.eval(KEY_WATCH)
        b.key(key, modifiers)
        b.pump(0.05)
        seen = b.eval("window.__keys")
        if seen is None:  # the browser acted on it: a reload
            viewer.load()
            return False
        # The key's own event (firefox sends the modifiers' too); none seen: the browser kept it.
        return any(prevented for k, prevented in seen if k.lower() == key.lower())

    failures = []
    for state, dialogue in (("line", []), ("key", [("101\n", "key")])):
        for key, modifiers in BROWSER_KEYS:
            viewer.load()
            type_dialogue(viewer, dialogue)
            output = b.eval("qel.output()")
            if taken(key, modifiers):
                failures.append("at a %s the page took %s (modifiers %d)" % (state, key, modifiers))
            elif b.eval("window.__keys !== undefined") and (viewer.state() != state or
                                                            b.eval("qel.output()") != output):
                failures.append("at a %s %s (modifiers %d) reached the program" % (state, key, modifiers))
    viewer.load()
    for key, modifiers in (("1", 0), ("Backspace", 0), ("a", 2)):
        if not taken(key, modifiers):
            failures.append("at a line the page left %s (modifiers %d) to the browser" % (key, modifiers))
    if taken("ArrowDown"):
        failures.append("at a line the page took ArrowDown")
    for key in ("ArrowDown", "F1"):
        viewer.load()
        viewer.reply("101\n", "key")
        before = viewer.frames()
        if not taken(key):
            failures.append("at a key the page left %s to the browser" % key)
        else:
            viewer.settle("line", before)  # the key went on to the origin prompt
    viewer.load()
    b.key("Tab")
    b.pump(0.05)
    if b.eval("document.activeElement && document.activeElement.id") == "screen":
        failures.append("Tab kept the focus on the screen")
    b.type("101\n")
    b.pump(0.2)
    if viewer.state() != "line":
        failures.append("a key typed with the focus off the screen reached the program")
    b.key("Tab", 8)
    b.pump(0.05)
    if b.eval("document.activeElement && document.activeElement.id") != "screen":
        failures.append("Shift+Tab did not bring the focus back to the screen")
    viewer.reply("101\n", "key")
    viewer.expect_screen("fixed_101", viewer.golden("fixed_101"))
    check(not failures, "\n".join(failures))


def device_region(viewer):
    """The screen as the browser shows it in device pixels, and its scale."""
    from PIL import Image
    b = viewer.browser
    b.settled()
    box = b.eval("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                 " return [r.left, r.top, r.width, r.height, innerWidth, innerHeight, devicePixelRatio]; })()")
    view = screen_view(b)
    whole = Image.open(io.BytesIO(b.canvas_png())).convert("RGBA")
    check(whole.getchannel("A").getextrema() == (255, 255), "the canvas is not opaque everywhere, padding too")
    shot = Image.open(io.BytesIO(b.screenshot())).convert("RGB")
    ratio = box[6]
    x, y = round(box[0] * ratio) + view["x"], round(box[1] * ratio) + view["y"]
    return shot.crop((x, y, x + view["width"], y + view["height"])), box, view


def in_view(box):
    left, top, width, height, inner_width, inner_height = box[:6]
    return left >= 0 and top >= 0 and left + width <= inner_width + 0.01 and top + height <= inner_height + 0.01


def test_fit(viewer):
    """The screen fits the page at any size and device pixel ratio: whole in view; at the
    largest whole scale that fits, each screen pixel a whole block of device pixels (the
    screenshot equals the golden enlarged); below 1 a reduced view of the whole screen with
    a 1:1 control that scrolls; the text screen at 4:3."""
    from PIL import Image, ImageChops
    b = viewer.browser
    failures = []
    cases = [(375, 667, 1), (1366, 768, 1), (1366, 768, 1.25), (1366, 768, 1.5), (1280, 1024, 1.5), (2600, 2000, 1)]
    for width, height, ratio in cases:
        b.set_viewport(width, height, ratio)
        viewer.load()
        b.settled()
        at = "%dx%d at %g" % (width, height, ratio)
        _, box, view = device_region(viewer)
        if abs(box[2] / box[3] - 4 / 3) > 0.02:
            failures.append("%s: the text screen shows at %.3f, not 4:3" % (at, box[2] / box[3]))
        for name, reply in (("fixed_101", "101\n"), ("fixed_105", "105\n")):
            viewer.load()
            viewer.reply(reply, "key")
            seen, box, view = device_region(viewer)
            if not in_view(box):
                failures.append("%s %s: the screen at %r is not all in view" % (at, name, box[:4]))
            golden = viewer.golden(name).convert("RGB")
            scale = b.eval("qel.scale")
            room = b.eval("(() => { const v = document.getElementById('viewer');"
                          " return [v.clientWidth, v.clientHeight]; })()")
            if view["whole"]:
                want = golden.resize((golden.width * scale, golden.height * scale), Image.NEAREST)
                if seen.size != want.size or ImageChops.difference(seen, want).getbbox():
                    failures.append("%s %s: the screen at scale %d is not the golden in whole blocks of device"
                                    " pixels" % (at, name, scale))
                if (scale + 1) * golden.width <= (room[0] - 8) * ratio and \
                        (scale + 1) * golden.height <= (room[1] - 8) * ratio:
                    failures.append("%s %s: scale %d where %d fits" % (at, name, scale, scale + 1))
            else:
                if not 0 < scale < 1:
                    failures.append("%s %s: a reduced view at scale %r" % (at, name, scale))
                if not b.eval("!document.getElementById('actual').hidden"):
                    failures.append("%s %s: no 1:1 control with the screen reduced" % (at, name))
                    continue
                b.eval("document.getElementById('actual').click()")
                b.settled()
                if not b.eval("qel.scale >= 1 && (() => { const v = document.getElementById('viewer');"
                              " return v.scrollWidth > v.clientWidth || v.scrollHeight > v.clientHeight; })()"):
                    failures.append("%s %s: 1:1 gives scale %r without scrolling" % (at, name, b.eval("qel.scale")))
                b.eval("document.getElementById('actual').click()")
    # A page made smaller under the screen fits it again.
    b.set_viewport(1366, 768)
    viewer.load()
    viewer.reply("101\n", "key")
    b.set_viewport(375, 667)
    _, box, view = device_region(viewer)
    if not in_view(box):
        failures.append("made 375x667 under it, the screen at %r is not all in view" % (box[:4],))
    b.set_viewport(1400, 1000)
    check(not failures, "\n".join(failures))


def record(viewer, name):
    path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", name))
    with open(path, "wb") as f:
        f.write(viewer.browser.screenshot())
    print("screenshot %s written" % path)


def copy_as(viewer, path, name):
    folder = tempfile.mkdtemp(dir=viewer.files)
    shutil.copy(path, os.path.join(folder, name))
    return os.path.join(folder, name)


def test_awkward_names(viewer):
    """Files with a space and a non-ASCII letter in their names, two at once at the file
    prompt by the Open input and by a drop: both listed, the first shown and named in the
    title, the second typed at the next file prompt and shown, each screen the native
    viewer's of the same files; files given at the mode prompt are held and the status says
    so."""
    from PIL import Image
    b = viewer.browser
    pictures = dict((os.path.basename(p), p) for p in viewer.test_pictures())
    names = ["my picture.tif", "café.tif"]
    paths = [copy_as(viewer, pictures["grey.tif"], names[0]), copy_as(viewer, pictures["rgb.tif"], names[1])]
    shots = os.path.join(viewer.files, "shots")
    os.mkdir(shots)
    native_folder = tempfile.mkdtemp(dir=viewer.files)
    shutil.copy(pictures["grey.tif"], os.path.join(native_folder, "g.tif"))
    shutil.copy(pictures["rgb.tif"], os.path.join(native_folder, "r.tif"))
    run = viewer.run_native("tiffshow", ["--mode=101", "--origin=0,0", "g.tif", "r.tif"],
                            env={"QEL_SNAPSHOT_DIR": shots}, folder=native_folder)
    check(run.returncode == 0, "native tiffshow: status %d: %s" % (run.returncode, run.stderr.decode()))

    def data(path):
        with open(path, "rb") as f:
            return f.read()

    ways = [("opened", lambda: b.set_files("#file", paths)),
            ("dropped", lambda: b.drop([(n, data(p)) for n, p in zip(names, paths)]))]
    for way, give in ways:
        viewer.load()
        give()
        b.wait_for("document.getElementById('files').textContent.includes('my picture.tif')",
                   what="%s: the files listed" % way)
        status = b.eval("document.getElementById('status').textContent")
        check("file prompt" in status, "%s at the mode prompt: the status says %r" % (way, status))
        check(viewer.state() == "line", "%s at the mode prompt: the state is %s" % (way, viewer.state()))
        type_dialogue(viewer, [("101\n", "key"), ("x", "line"), ("0,0\n", "line")])
        before = viewer.frames()
        give()
        viewer.settle("key", before)
        listed = b.eval("document.getElementById('files').textContent")
        for n in names:
            check(n in listed, "%s: %s is not in the list of files: %r" % (way, n, listed))
        try:
            viewer.expect_screen("awkward_first", Image.open(os.path.join(shots, "0004.png")))
            check(b.eval("qel.file") == names[0] and names[0] in b.eval("document.title"),
                  "the title %r, qel.file %r" % (b.eval("document.title"), b.eval("qel.file")))
            viewer.reply("x", "line")
            before = viewer.frames()
            b.type("0,0\n")
            viewer.settle("key", before)
            viewer.expect_screen("awkward_second", Image.open(os.path.join(shots, "0007.png")))
            check(b.eval("qel.file") == names[1] and names[1] in b.eval("document.title"),
                  "the title %r, qel.file %r" % (b.eval("document.title"), b.eval("qel.file")))
        except Failure as f:
            raise Failure("%s: %s" % (way, f))


def test_errors_shown(viewer):
    """Mode 13 at the prompt: what the program writes after its graphics screen ends, its
    standard error too, is on the screen as the terminal shows it, in the page's text and in
    the status."""
    b = viewer.browser
    viewer.load()
    b.type("13\n")
    b.wait_for("qel.state == 'ended'", what="the end after mode 13")
    b.settled()
    lines = ["Error Initializing Requested Video Mode!", "  - Mode Not an SVGA Mode Supported by this Card!",
             "tiffshow: mode 13: Mode Not an SVGA Mode Supported by this Card!"]
    text = b.eval("qel.text()")
    for line in lines:
        check(line in text, "%r is not on the screen: %r" % (line, text))
    screen = viewer.canvas()
    check(screen.size == (640, 400), "the screen at the end is %dx%d, not the text screen" % screen.size)
    row = text.index(lines[0])
    band = screen.crop((0, row * 16, 640, row * 16 + 16))
    check(band.getbbox() is not None, "the row of %r is blank on the canvas" % lines[0])
    status = b.eval("document.getElementById('status').textContent")
    check("status 2" in status and lines[2] in status, "the status says %r" % status)
    output = b.eval("document.getElementById('transcript').textContent")
    check(all(line in output for line in lines), "the page's text lacks the errors: %r" % output)


def test_loading(viewer):
    """While the program loads its progress shows, and keys typed meanwhile reach it; a site
    without tiffshow.wasm, a page opened from a file and a browser without WebAssembly each
    say on the page what failed and what to do."""
    import browser
    b = viewer.browser
    with browser.Site(viewer.args.site, slow={"tiffshow.wasm": 1.5}) as slow:
        b.navigate(slow.url + "index.html")
        b.wait_for("window.qel && /KB of/.test(document.getElementById('status').textContent)",
                   what="the loading's progress")
        check(viewer.state() == "loading", "the state is %s while loading" % viewer.state())
        b.type("101\n")
        viewer.settle("key")
        viewer.expect_screen("fixed_101", viewer.golden("fixed_101"))
    cases = []
    with browser.Site(viewer.args.site, missing={"tiffshow.wasm"}) as bare:
        b.navigate(bare.url + "index.html")
        cases.append(("without tiffshow.wasm", "tiffshow.wasm is missing"))
        check_failed(viewer, *cases[-1])
    b.navigate("file://" + os.path.abspath(os.path.join(viewer.args.site, "index.html")))
    check_failed(viewer, "from a file", "python3 -m http.server")
    b.add_script("delete window.WebAssembly;")
    b.navigate(viewer.site.url + "index.html")
    check_failed(viewer, "without WebAssembly", "WebAssembly")
    # What the browser logged of the refused loads is what these cases are made of.
    b.errors = [e for e in b.errors if not ("404" in e or "file:" in e or "CORS" in e or "Failed to fetch" in e)]


def check_failed(viewer, case, words):
    b = viewer.browser
    b.wait_for("window.qel && qel.state == 'failed'", what="%s: the failure" % case)
    status = b.eval("document.getElementById('status').textContent")
    check(words in status, "%s: the page says %r" % (case, status))
    check(b.eval("qel.error") == status, "%s: qel.error is %r" % (case, b.eval("qel.error")))


def test_touch(viewer):
    """Where touch is the input: a field that sends its line with Enter, and Escape and any
    key as buttons; hidden until a touch."""
    b = viewer.browser
    viewer.load()
    check(b.eval("document.getElementById('touch') !== null && document.getElementById('touch').hidden"),
          "no touch field, or one shown without a touch")
    b.touch("#screen")
    b.wait_for("!document.getElementById('touch').hidden", what="the touch field")
    check(b.eval("(() => { const f = document.getElementById('line');"
                 " return f.tagName == 'INPUT' && f.type == 'text' && f.offsetHeight > 0; })()"),
          "the touch field is not a text input in view")
    b.eval("document.getElementById('line').focus()")
    viewer.reply("101\n", "key")
    viewer.expect_screen("fixed_101", viewer.golden("fixed_101"))
    before = viewer.frames()
    b.eval("document.getElementById('anykey').click()")
    viewer.settle("line", before)
    b.eval("document.getElementById('line').value = '0,0'")
    before = viewer.frames()
    b.eval("document.getElementById('touch').requestSubmit()")
    viewer.settle("line", before)
    check(b.eval("document.getElementById('line').value") == "", "the field keeps its line after sending")
    b.eval("document.getElementById('escape').click()")
    b.wait_for("qel.state == 'ended'", what="the end after the Esc button")


def test_manners(viewer):
    """Every control has a name a screen reader says; the status is a live region; the
    program's text is on the page as text; a help that says what to type at each prompt and
    links to the README; the title names the file shown."""
    b = viewer.browser
    viewer.load()
    unnamed = b.eval("Array.from(document.querySelectorAll('button, input, canvas, select')).filter(e =>"
                     " !(e.getAttribute('aria-label') || (e.labels && e.labels.length && e.labels[0].textContent.trim())"
                     " || e.textContent.trim())).map(e => e.outerHTML.slice(0, 60))")
    check(not unnamed, "controls without a name: %r" % unnamed)
    check(b.eval("(() => { const s = document.getElementById('status');"
                 " return s.getAttribute('role') == 'status' || s.getAttribute('aria-live') == 'polite'; })()"),
          "the status is no live region")
    check(b.eval("document.getElementById('screen').getAttribute('role')") == "img",
          "the screen is not an image to a screen reader")
    check("Input VESA standard Video Mode (hex)" in b.eval("document.getElementById('transcript').textContent"),
          "the mode prompt is not in the page's text")
    b.eval("document.getElementById('help-button').click()")
    help_text = b.eval("document.getElementById('help').innerText")
    for words in ("mode", "origin", "file prompt", "Escape", "Tab", "Touch"):
        check(words in help_text, "the help does not speak of %r" % words)
    link = b.eval("document.querySelector('#help a').getAttribute('href')")
    check(b.eval("fetch(%s).then(r => r.ok ? r.text() : '')" % json.dumps(link), awaited=True).count("In a browser"),
          "the help's link %r does not lead to the README's section" % link)
    b.eval("document.getElementById('screen').focus()")
    type_dialogue(viewer, [("101\n", "key"), ("x", "line"), ("0,0\n", "line"), ("testcard.tif\n", "key")])
    check("testcard.tif" in b.eval("document.title"), "the title is %r" % b.eval("document.title"))


def test_extended_switch(viewer):
    """The extended mode's switch: a checkbox, off at first, remembered across loads, that
    gives both programs --extended while checked and not otherwise."""
    b = viewer.browser
    viewer.load()
    b.eval("localStorage.removeItem('qel-extended')")
    viewer.load()
    check(b.eval("document.getElementById('extended').type") == "checkbox", "no extended checkbox")
    check(b.eval("qel.arguments.tiffshow") == ["tiffshow"], "arguments %r while off" % b.eval("qel.arguments.tiffshow"))
    data = open(viewer.test_pictures()[0], "rb").read()
    for on in (True, False):
        b.eval("document.getElementById('extended').click()")
        b.wait_for("qel.arguments.tiffshow.includes('--extended') == %s" % json.dumps(on),
                   what="the viewer started again with the switch %s" % on)
        b.navigate(viewer.site.url + "index.html")
        b.wait_for("window.qel && qel.arguments.tiffshow !== null")
        check(b.eval("document.getElementById('extended').checked") == on, "the switch is not remembered")
        check(("--extended" in b.eval("qel.arguments.tiffshow")) == on,
              "after a load the viewer's arguments are %r" % b.eval("qel.arguments.tiffshow"))
        b.eval("document.getElementById('tab-tagdump').click()")
        b.drop([("one.tif", data)])
        b.wait_for("document.querySelectorAll('.tagdump-file').length == 1", what="tagdump")
        args = b.eval("qel.arguments.tagdump")
        check(args == ["tagdump"] + (["--extended"] if on else []) + ["one.tif"], "tagdump's arguments %r" % args)
        b.eval("document.getElementById('tab-tiffshow').click()")
    b.eval("localStorage.removeItem('qel-extended')")


# Files of the extended mode's compressions, each written by libtiff's tiffcp (its options)
# from a test picture: the page decodes LZW, PackBits and Group 4 with the native programs'
# own codecs, in every layout the mode reads (the page's words are of 32 bits: the BigTIFF's
# offsets are not); it has none of the libraries of the others, and refuses each with the
# library's message naming it.
SHOWN_COMPRESSED = [("lzw", ["-c", "lzw"], "rgb.tif"), ("packbits", ["-c", "packbits"], "palette.tif"),
                    ("g4", ["-c", "g4"], "bilevel.tif")]
SHOWN_LAYOUTS = [("lzw_bigtiff", ["-8", "-c", "lzw"], "rgb.tif"),
                 ("lzw_predictor_tiles", ["-c", "lzw:2", "-t", "-w", "16", "-l", "16"], "rgb.tif"),
                 ("packbits_planes", ["-c", "packbits", "-p", "separate"], "rgb.tif"),
                 ("g4_lsb_first", ["-c", "g4", "-f", "lsb2msb"], "bilevel.tif"),
                 ("lzw_strips", ["-c", "lzw", "-r", "5"], "grey.tif")]
REFUSED_COMPRESSED = [("deflate", ["-c", "zip"], "grey.tif", "Deflate"), ("lzma", ["-c", "lzma"], "grey.tif", "LZMA"),
                      ("zstd", ["-c", "zstd"], "palette.tif", "ZSTD"), ("jpeg", ["-c", "jpeg"], "rgb.tif", "JPEG"),
                      ("webp", ["-c", "webp"], "rgb.tif", "WebP")]


def refusal(kind):
    """The line the page writes for a file of a kind it refuses."""
    return "ERROR - %s Compression Not Supported!" % kind[3]


def compressed(viewer, kinds):
    """The test pictures written again by tiffcp, one file of each kind: its paths."""
    pictures = dict((os.path.basename(p), p) for p in viewer.test_pictures())
    folder = tempfile.mkdtemp(dir=viewer.files)
    made = []
    for name, options, source, *_ in kinds:
        path = os.path.join(folder, "%s_%s" % (name, source))
        subprocess.run(["tiffcp", *options, pictures[source], path], check=True, capture_output=True, timeout=60)
        made.append(path)
    return made


def show_typed(viewer, path):
    """The file put in through the Open input at the mode prompt, then the dialogue typed to
    show it at 0,0 in mode 101h (the native_typed one)."""
    viewer.browser.set_files("#file", [path])
    type_dialogue(viewer, [("101\n", "key"), ("x", "line"), ("0,0\n", "line"), (os.path.basename(path) + "\n", "key")])


def end_with_escape(viewer):
    """Escape at the key ends the viewer: its status and the status line the page shows."""
    b = viewer.browser
    b.type("\x1b")
    b.wait_for("qel.state == 'ended'", what="the end after Escape")
    return b.eval("qel.status"), b.eval("document.getElementById('status').textContent")


def test_extended_codecs(viewer):
    """With the switch on, an LZW, a PackBits and a Group 4 file (from tiffcp), and such files
    in the other layouts, typed at the file prompt show as the native tiffshow --extended shows
    them typed; with it off, each of the first three is the faithful refusal of a compressed
    file (the typed golden's screen), and the page has the native viewer's standard-error line
    for it, which ends in " (--extended shows it)"."""
    failures = []
    kinds = SHOWN_COMPRESSED + SHOWN_LAYOUTS
    for kind, path in zip(kinds, compressed(viewer, kinds)):
        name = os.path.splitext(os.path.basename(path))[0]
        for on in (True, False) if kind in SHOWN_COMPRESSED else (True,):
            viewer.load(extended=on)
            show_typed(viewer, path)
            run, shots = viewer.native_typed(path, ["--extended"] if on else [])
            try:
                if on:
                    check(run.returncode == 0 and len(shots) >= 4, "%s: the native tiffshow --extended: status %d,"
                          " %d screens: %s" % (name, run.returncode, len(shots), run.stderr.decode()))
                    viewer.expect_screen("extended_" + name, shots[3])
                    continue
                viewer.expect_screen("faithful_" + name, viewer.golden("refused_compressed_typed"))
                line = run.stderr.decode()
                check(run.returncode == 3 and line.endswith(" (--extended shows it)\n") and line.count("\n") == 1,
                      "%s: the native faithful tiffshow: status %d, its errors %r" % (name, run.returncode, line))
                status, said = end_with_escape(viewer)
                output = viewer.browser.eval("qel.output()").split("\n")
                check(status == 3 and said.endswith(": " + line.rstrip("\n")) and line.rstrip("\n") in output,
                      "%s: status %r, the page says %r; its text has not the native line %r"
                      % (name, status, said, line))
            except Failure as f:
                failures.append("switch %s: %s" % ("on" if on else "off", f))
    check(not failures, "\n".join(failures))


def bios_font(native):
    """The BIOS font's 8 x 16 glyphs as the native build made them (its font tables): 256 of
    16 rows each, bit 7 leftmost."""
    with open(os.path.join(native, "bios", "font_tables.cpp")) as f:
        tables = f.read()
    face = tables[tables.index("{16, {"):]
    rows = re.findall(r"\{((?:0x[0-9A-Fa-f]{2},){15}0x[0-9A-Fa-f]{2})\}", face)[:256]
    check(len(rows) == 256, "the font tables give %d glyphs of 16 rows" % len(rows))
    return [tuple(int(v, 16) for v in r.split(",")) for r in rows]


def row_text(screen, row, colour, font):
    """A text row of a graphics screen read cell by cell: the one printable character whose
    glyph has its pixels where the cell is of that colour and none where it is black (a pixel
    of another colour, the frame drawn over the text, says nothing), U+FFFD for a cell that is
    none or several."""
    text = ""
    for col in range(screen.width // 8):
        lit, dark = [], []
        for y in range(16):
            pixels = [screen.getpixel((col * 8 + x, row * 16 + y)) for x in range(8)]
            lit.append(sum(0x80 >> x for x, p in enumerate(pixels) if p == colour))
            dark.append(sum(0x80 >> x for x, p in enumerate(pixels) if p == (0, 0, 0)))
        fits = [chr(c) for c in range(0x20, 0x7F)
                if all(g & l == l and g & d == 0 for g, l, d in zip(font[c], lit, dark))]
        text += fits[0] if len(fits) == 1 else "\ufffd"
    return text.rstrip(" ")


def written_over(screen, row, text, colour, font):
    """The screen with the text in the colour in place of the row's message, what row_text
    leaves unread (another colour) kept."""
    out = screen.copy()
    for col in range(screen.width // 8):
        glyph = font[ord(text[col])] if col < len(text) else (0,) * 16
        for y in range(16):
            for x in range(8):
                at = (col * 8 + x, row * 16 + y)
                if out.getpixel(at) in (colour, (0, 0, 0)):
                    out.putpixel(at, colour if glyph[y] & 0x80 >> x else (0, 0, 0))
    return out


def test_extended_refusal(viewer):
    """With the switch on, a Deflate, an LZMA, a ZSTD, a JPEG and a WebP file (from tiffcp),
    which the page cannot decode, are each refused at the file prompt as a compressed file is
    in the faithful mode, with the library's message naming the compression: the typed
    golden's screen with that message in its row (each cell read by the BIOS font), and the
    line on standard error under the file's name, with nothing of the switch."""
    b = viewer.browser
    golden = viewer.golden("refused_compressed_typed").convert("RGB")
    white = (255, 255, 255)
    font = bios_font(viewer.args.native)
    rows = [r for r in range(golden.height // 16) if row_text(golden, r, white, font).startswith("ERROR - ")]
    check(len(rows) == 1 and row_text(golden, rows[0], white, font) ==
          "ERROR - Compressed TIFF data Not Supported ... Yet!", "the golden's message rows: %r" % rows)
    failures = []
    for kind, path in zip(REFUSED_COMPRESSED, compressed(viewer, REFUSED_COMPRESSED)):
        name, message = os.path.basename(path), refusal(kind)
        viewer.load(extended=True)
        show_typed(viewer, path)
        try:
            seen = row_text(viewer.canvas(), rows[0], white, font)
            check(seen == message, "%s: the message row reads %r" % (name, seen))
            viewer.expect_screen("refused_" + kind[0], written_over(golden, rows[0], message, white, font))
            status, said = end_with_escape(viewer)
            line = "tiffshow: %s: %s" % (name, message)
            check(status == 3 and said == "tiffshow ended with status 3: " + line,
                  "%s: status %r, the page says %r" % (name, status, said))
            check(line in b.eval("qel.output()").split("\n"), "the page's text has not %r" % line)
        except Failure as f:
            failures.append(str(f))
    check(not failures, "\n".join(failures))


FIELD_LINES = ("Number of IFDs = ", "TF_")  # the starts of tagdump's eighteen
FILE_PROMPT = "Input full Filename: "


def test_extended_tagdump(viewer):
    """tagdump in the page with the switch on, on a file of each compression of the extended
    mode (from tiffcp), all dropped at once: for each its eighteen field lines byte for byte
    those of the native tagdump --extended, every field decoded, and all it writes and its
    status as the native program's, but for the line naming the compression the page
    refuses."""
    b = viewer.browser
    kinds = SHOWN_COMPRESSED + SHOWN_LAYOUTS + REFUSED_COMPRESSED
    paths = compressed(viewer, kinds)
    viewer.load(extended=True)
    b.eval("document.getElementById('tab-tagdump').click()")
    given = []
    for path in paths:
        with open(path, "rb") as f:
            given.append((os.path.basename(path), f.read()))
    failures = []
    for kind, (name, _), (head, out, err, ended) in zip(kinds, given, tagdump_blocks(b, given)):
        native = viewer.run_native("tagdump", ["--extended", name], folder=os.path.dirname(paths[0]))
        want = native.stdout.decode()
        fields = [line for line in want.split("\n") if line.startswith(FIELD_LINES)]
        if native.returncode != 0 or len(fields) != 18:
            failures.append("%s: the native tagdump --extended: status %d, %d field lines"
                            % (name, native.returncode, len(fields)))
        page_fields = [line for line in out.split("\n") if line.startswith(FIELD_LINES)]
        if page_fields != fields:
            failures.append("%s: the page's field lines:\n%s\nthe native tagdump --extended's:\n%s"
                            % (name, "\n".join(page_fields), "\n".join(fields)))
            continue
        if kind in REFUSED_COMPRESSED:
            want = want.replace(FILE_PROMPT, FILE_PROMPT + refusal(kind) + "\n", 1)
        if (out, err, ended) != (want, native.stderr.decode(), "tagdump ended with status %d" % native.returncode):
            failures.append("%s: the page's output, errors and status:\n%r\nexpected:\n%r"
                            % (name, (out, err, ended), (want, native.stderr.decode(), native.returncode)))
    check(not failures, "\n".join(failures))


def test_no_traces(viewer):
    """Each browser started and closed leaves nothing in the temporary folder, and the tests
    leave no compiled files in the tree."""
    import browser
    tmp = tempfile.gettempdir()
    # What the browsers make there of their own; the other tests' profiles come and go meanwhile,
    # so of those only this test's own are looked for.
    traces = ("org.chromium.", ".org.chromium.", "rust_mozprofile", "mozilla", "Temp-", "firefox",
              ".com.google.Chrome")
    before = set(os.listdir(tmp))
    profiles = []
    for name, kind in browser.browsers().items():
        with kind() as other:
            profiles.append(other.profile)
            other.navigate(viewer.site.url + "index.html")
            other.wait_for("window.qel && qel.state == 'line'", what="%s: the mode prompt" % name)
    viewer.load()
    left = ["%s in %s" % (n, tmp) for n in sorted(set(os.listdir(tmp)) - before) if n.startswith(traces)]
    left += [p for p in profiles if os.path.exists(p)]
    cache = os.path.join(os.path.dirname(os.path.abspath(__file__)), "__pycache__")
    if os.path.exists(cache):
        left.append("%s in the tree" % cache)
    check(not left, "left behind: %s" % ", ".join(left))


TESTS = {
    "GoldenScreens": test_golden_screens,
    "EscapeGivesBanner": test_escape_text,
    "TagdumpOfDroppedFile": test_tagdump_dropped,
    "CtrlCAndClosing": test_ctrl_c_and_closing,
    "RefusedFileScreen": test_refused_file,
    "SamplesAsNative": test_samples,
    "KeysLeftToTheBrowser": test_browser_keys,
    "FitsEveryScreen": test_fit,
    "AwkwardNamesAndSeveralFiles": test_awkward_names,
    "ErrorsShownAfterGraphics": test_errors_shown,
    "LoadingProgressAndFailures": test_loading,
    "TouchTyping": test_touch,
    "ManneredPage": test_manners,
    "ExtendedSwitchRemembered": test_extended_switch,
    "ExtendedCodecsAsNative": test_extended_codecs,
    "ExtendedRefusedOnThePage": test_extended_refusal,
    "ExtendedTagdumpAsNative": test_extended_tagdump,
    "LeavesNoTraces": test_no_traces,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", default="chromium", choices=("chromium", "firefox"))
    for option in ("site", "native", "golden", "out"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("test", choices=sorted(TESTS))
    args = parser.parse_args()
    try:
        import browser
    except ImportError as e:
        print("%s (python3-websocket): the browser tests are skipped" % e)
        return SKIP
    kind = browser.browsers().get(args.browser)
    if not kind:
        print("%s is not installed: the browser tests in it are skipped" % args.browser)
        return SKIP
    with browser.Site(args.site) as site, kind() as b:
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
