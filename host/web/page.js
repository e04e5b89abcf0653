// The page: tiffshow on a canvas with the page's keys, and tagdump on the files given to it.
// The program runs on the page's one thread; its waits for a key or a line sleep (Asyncify)
// until a key comes (library.js). Graphics modes are drawn from the published frame and its
// DAC; the text screen is drawn from what the program wrote to standard output and standard
// error, as a terminal shows it, with the BIOS font and the sixteen text colours.
(function () {
  'use strict';

  const COLS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16;
  const KEY_NONE = -1, KEY_CLOSED = -2, KEY_EXTENDED = 0x100;
  const ESC = 27, BS = 8, ENTER = 13;
  const TEXT_FG = 7, TEXT_BG = 0;  // the terminal's own colours
  const FILE_PROMPT = 'Input full Filename:';

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');

  let readyResolve;
  const qel = {
    state: 'loading',
    status: undefined,
    scale: 1,
    frames: 0,
    tagdumpDone: 0,
    ready: new Promise((resolve) => { readyResolve = resolve; }),
    text: () => screen.lines(),
  };
  window.qel = qel;

  // The files of the program's folder: the samples, then what the user gives, by name.
  const files = new Map();
  const SAMPLES = ['testcard.tif', 'greyramp.tif', 'pattern.tif', 'palette.tif'];

  // What the machine gives the page once: the glyph of each byte and its character.
  let font = null;           // 256 x 16 rows, bit 7 leftmost
  let cp437 = null;          // byte -> code point
  const byteOf = new Map();  // code point -> byte

  function learn(m) {
    if (font)
      return;
    font = m.HEAPU8.slice(m._qel_page_font(), m._qel_page_font() + 256 * 16);
    const at = m._qel_page_cp437() >> 1;
    cp437 = Array.from(m.HEAPU16.subarray(at, at + 256));
    cp437.forEach((cp, b) => { if (!byteOf.has(cp)) byteOf.set(cp, b); });
  }

  // The text screen as a terminal keeps it: 80 x 25 cells, autowrap at the last column, a
  // line feed at the bottom scrolls, LF also returns the carriage (as the terminal's output
  // processing does); UTF-8 decoded; of the escape sequences the colours (SGR) are kept.
  const screen = {
    reset() {
      this.chars = new Uint16Array(COLS * ROWS).fill(32);
      this.fg = new Int8Array(COLS * ROWS).fill(-1);
      this.bg = new Int8Array(COLS * ROWS).fill(-1);
      this.row = 0; this.col = 0; this.pending = false;
      this.curFg = -1; this.curBg = -1;
      this.utf8 = 0; this.need = 0;
      this.esc = 0; this.params = '';
    },
    lineFeed() {
      if (this.row < ROWS - 1) {
        ++this.row;
        return;
      }
      this.chars.copyWithin(0, COLS); this.chars.fill(32, COLS * (ROWS - 1));
      this.fg.copyWithin(0, COLS); this.fg.fill(-1, COLS * (ROWS - 1));
      this.bg.copyWithin(0, COLS); this.bg.fill(-1, COLS * (ROWS - 1));
    },
    put(cp) {
      if (this.pending) {
        this.pending = false;
        this.col = 0;
        this.lineFeed();
      }
      const i = this.row * COLS + this.col;
      this.chars[i] = cp > 0xFFFF ? 0xFFFD : cp;
      this.fg[i] = this.curFg;
      this.bg[i] = this.curBg;
      if (this.col === COLS - 1)
        this.pending = true;
      else
        ++this.col;
    },
    sgr(params) {
      // ANSI colour order back to the CGA order of the text attribute.
      const cga = [0, 4, 2, 6, 1, 5, 3, 7];
      for (const p of (params === '' ? '0' : params).split(';')) {
        const n = p === '' ? 0 : Number(p);
        if (n === 0) { this.curFg = -1; this.curBg = -1; }
        else if (n >= 30 && n <= 37) this.curFg = cga[n - 30];
        else if (n >= 90 && n <= 97) this.curFg = 8 + cga[n - 90];
        else if (n === 39) this.curFg = -1;
        else if (n >= 40 && n <= 47) this.curBg = cga[n - 40];
        else if (n === 49) this.curBg = -1;
      }
    },
    control(b) {
      switch (b) {
      case 10: this.pending = false; this.col = 0; this.lineFeed(); break;
      case 13: this.pending = false; this.col = 0; break;
      case 8: this.pending = false; if (this.col > 0) --this.col; break;
      case 9: this.pending = false; this.col = Math.min(COLS - 1, (this.col + 8) & ~7); break;
      default: break;  // the bell and the rest show nothing
      }
    },
    write(b) {
      if (this.esc === 1) {
        this.esc = b === 0x5B ? 2 : 0;
        this.params = '';
        return;
      }
      if (this.esc === 2) {
        if (b >= 0x40 && b <= 0x7E) {
          this.esc = 0;
          if (b === 0x6D)
            this.sgr(this.params);
        } else {
          this.params += String.fromCharCode(b);
        }
        return;
      }
      if (this.need) {
        if ((b & 0xC0) === 0x80) {
          this.utf8 = this.utf8 << 6 | (b & 0x3F);
          if (--this.need === 0)
            this.put(this.utf8);
          return;
        }
        this.need = 0;
        this.put(0xFFFD);
      }
      if (b === 0x1B) { this.esc = 1; return; }
      if (b < 0x20 || b === 0x7F) { this.control(b); return; }
      if (b < 0x80) { this.put(b); return; }
      if ((b & 0xE0) === 0xC0) { this.utf8 = b & 0x1F; this.need = 1; return; }
      if ((b & 0xF0) === 0xE0) { this.utf8 = b & 0x0F; this.need = 2; return; }
      if ((b & 0xF8) === 0xF0) { this.utf8 = b & 0x07; this.need = 3; return; }
      this.put(0xFFFD);
    },
    lines() {
      const out = [];
      for (let r = 0; r < ROWS; ++r) {
        let s = '';
        for (let c = 0; c < COLS; ++c)
          s += String.fromCharCode(this.chars[r * COLS + c]);
        out.push(s.replace(/ +$/, ''));
      }
      return out;
    },
  };
  screen.reset();

  // The sixteen text colours of the DAC at power-on, until a frame brings the DAC.
  const POWER_ON_DAC = [
    [0, 0, 0], [0, 0, 42], [0, 42, 0], [0, 42, 42], [42, 0, 0], [42, 0, 42], [42, 21, 0], [42, 42, 42],
    [21, 21, 21], [21, 21, 63], [21, 63, 21], [21, 63, 63], [63, 21, 21], [63, 21, 63], [63, 63, 21], [63, 63, 63],
  ].flat();

  const widen = (v) => (v << 2) | (v >> 4);
  const rgba = (dac, i) => (255 << 24 | widen(dac[3 * i + 2]) << 16 | widen(dac[3 * i + 1]) << 8 | widen(dac[3 * i])) >>> 0;

  let lastFrame = null;  // the frame last published
  let store = new Uint32Array(0);  // its pixels
  let shown = null;      // what the canvas shows, one pixel a screen pixel: {width, height, pixels}

  function textPicture() {
    const width = COLS * CELL_W, height = ROWS * CELL_H;
    const pixels = new Uint32Array(width * height);
    const dac = lastFrame ? lastFrame.dac : POWER_ON_DAC;
    const colours = [];
    for (let i = 0; i < 16; ++i)
      colours.push(rgba(dac, i));
    for (let r = 0; r < ROWS; ++r) {
      for (let c = 0; c < COLS; ++c) {
        const i = r * COLS + c;
        const fg = colours[screen.fg[i] < 0 ? TEXT_FG : screen.fg[i]];
        const bg = colours[screen.bg[i] < 0 ? TEXT_BG : screen.bg[i]];
        const b = byteOf.has(screen.chars[i]) ? byteOf.get(screen.chars[i]) : 0x3F;
        for (let y = 0; y < CELL_H; ++y) {
          const bits = font ? font[b * 16 + y] : 0;
          const at = (r * CELL_H + y) * width + c * CELL_W;
          for (let x = 0; x < CELL_W; ++x)
            pixels[at + x] = bits & (0x80 >> x) ? fg : bg;
        }
      }
    }
    return {width, height, pixels};
  }

  // A graphics frame comes with its colours looked up (page.cpp).
  function graphicsPicture(f) {
    return {width: f.width, height: f.height, pixels: f.rgba};
  }

  // The whole scale that fits the page, at the shape a 4:3 monitor gave 640 x 400.
  function shape(p) {
    return p.width === 640 && p.height === 400 ? 480 : p.height;
  }

  function fitScale(p) {
    const area = $('viewer');
    const w = Math.max(1, area.clientWidth), h = Math.max(1, area.clientHeight);
    return Math.max(1, Math.floor(Math.min(w / p.width, h / shape(p))));
  }

  let image = null;

  function paint(p) {
    shown = p;
    const s = fitScale(p);
    qel.scale = s;
    const w = p.width * s, h = p.height * s;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    canvas.style.width = w + 'px';
    canvas.style.height = shape(p) * s + 'px';
    if (!image || image.width !== w || image.height !== h)
      image = context.createImageData(w, h);
    const out = new Uint32Array(image.data.buffer);
    if (s === 1) {
      out.set(p.pixels);
    } else {
      for (let y = 0; y < p.height; ++y) {
        const row = y * s * w;
        for (let x = 0, at = row; x < p.width; ++x) {
          const c = p.pixels[y * p.width + x];
          for (let k = 0; k < s; ++k)
            out[at++] = c;
        }
        for (let k = 1; k < s; ++k)
          out.copyWithin(row + k * w, row, row + w);
      }
    }
    context.putImageData(image, 0, 0);
    ++qel.frames;
  }

  function redraw() {
    paint(lastFrame && lastFrame.graphics ? graphicsPicture(lastFrame) : textPicture());
  }

  // Text written while the text screen is shown reaches the canvas once the program waits.
  let textDue = false;
  function textWritten() {
    if (textDue || (lastFrame && lastFrame.graphics))
      return;
    textDue = true;
    setTimeout(() => {
      textDue = false;
      if (!(lastFrame && lastFrame.graphics))
        redraw();
    }, 0);
  }

  window.addEventListener('resize', () => { if (shown) redraw(); });

  // Save screen and F12: what the canvas shows, one pixel a screen pixel, as 0001.png, ...
  let saved = 0;
  function save() {
    if (!shown)
      return;
    const c = document.createElement('canvas');
    c.width = shown.width;
    c.height = shown.height;
    const cx = c.getContext('2d');
    const img = cx.createImageData(shown.width, shown.height);
    new Uint32Array(img.data.buffer).set(shown.pixels);
    cx.putImageData(img, 0, 0);
    const name = String(++saved).padStart(4, '0') + '.png';
    c.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  }

  // The keyboard as the console reads it: a code page 437 byte, or one other key.
  function keyOf(e) {
    switch (e.key) {
    case 'Enter': return ENTER;
    case 'Backspace': return BS;
    case 'Escape': return ESC;
    case 'Tab': return 9;
    case 'Shift': case 'Control': case 'Alt': case 'AltGraph': case 'Meta': case 'OS': case 'CapsLock':
    case 'NumLock': case 'ScrollLock': case 'Dead': case 'Unidentified': case 'Process': case 'Compose':
      return KEY_NONE;
    default: break;
    }
    const cp = e.key.codePointAt(0);
    if (e.key.length === (cp > 0xFFFF ? 2 : 1)) {
      if (e.ctrlKey && /^[a-z]$/i.test(e.key))
        return e.key.toUpperCase().charCodeAt(0) - 64;
      return byteOf.has(cp) && cp >= 0x20 ? byteOf.get(cp) : KEY_NONE;
    }
    return KEY_EXTENDED;
  }

  // The program's side of the keyboard and the screen (library.js calls key, wait, prompt and
  // frame).
  const page = {
    keys: [],
    waiter: null,
    promptText: '',
    typed: 0,  // characters typed into the line being read, for a name typed in its place
    take(k, line) {
      if (!line || k === ENTER)
        this.typed = 0;
      else if (k === BS)
        this.typed = Math.max(0, this.typed - 1);
      else if (k >= 0x20 && k < KEY_EXTENDED)
        ++this.typed;
      return k;
    },
    key(line) {
      return this.keys.length ? this.take(this.keys.shift(), line) : null;
    },
    wait(line, ms, wakeUp) {
      this.waiter = {line, wakeUp, timer: null};
      if (ms > 0)
        this.waiter.timer = setTimeout(() => this.wake(KEY_NONE), ms);
      qel.state = line ? 'line' : 'key';
      readyResolve();
    },
    wake(k) {
      const w = this.waiter;
      this.waiter = null;
      clearTimeout(w.timer);
      qel.state = 'running';
      w.wakeUp(this.take(k, w.line));
    },
    push(k) {
      if (this.waiter)
        this.wake(k);
      else
        this.keys.push(k);
    },
    frame(f) {
      // The pixels are the program's memory: kept in a store of the page's own.
      if (store.length < f.rgba.length)
        store = new Uint32Array(f.rgba.length);
      const pixels = store.subarray(0, f.rgba.length);
      pixels.set(f.rgba);
      lastFrame = {graphics: f.graphics, mode: f.mode, width: f.width, height: f.height, rgba: pixels, dac: f.dac};
      redraw();
    },
    prompt(bytes) {
      this.promptText = cp437 ? Array.from(bytes, (b) => String.fromCodePoint(cp437[b])).join('') : '';
      this.typed = 0;
    },
    atFilePrompt() {
      return this.waiter && this.waiter.line && lastFrame && lastFrame.graphics &&
        this.promptText.trim() === FILE_PROMPT;
    },
  };

  let program = null;  // the running tiffshow's module
  let runs = 0;
  let running = false;

  function ended(status) {
    if (!running)
      return;
    running = false;
    qel.status = status;
    qel.state = 'ended';
    page.waiter = null;
    page.keys = [];
    $('status').textContent = 'tiffshow ended with status ' + status;
    $('again').disabled = false;
    readyResolve();
    redraw();
  }

  function intoFolder(m) {
    for (const [name, data] of files)
      m.FS.writeFile(name, data);
  }

  async function start() {
    $('again').disabled = true;
    $('status').textContent = 'Starting…';
    qel.state = 'loading';
    qel.status = undefined;
    // The first run keeps the promise the page was loaded with; each run again has its own.
    if (runs++ > 0)
      qel.ready = new Promise((resolve) => { readyResolve = resolve; });
    screen.reset();
    lastFrame = null;
    page.keys = [];
    page.waiter = null;
    running = true;
    const m = await window.qelTiffshow({
      qelPage: page,
      qelOutput: (fd, b) => { screen.write(b); textWritten(); },
      preRun: [(mod) => intoFolder(mod)],
      print: (s) => console.log(s),
      printErr: (s) => console.warn(s),
      quit: (status, toThrow) => { ended(status); throw toThrow; },
    });
    program = m;
    learn(m);
    redraw();
    $('status').textContent = 'tiffshow';
    qel.state = 'running';
    // main itself, with argv[0] only, so that its return (after any number of waits) is heard.
    const name = new TextEncoder().encode('tiffshow\0');
    const argv = m._malloc(8 + name.length);
    m.HEAPU8.set(name, argv + 8);
    m.HEAPU32[argv >> 2] = argv + 8;
    m.HEAPU32[(argv >> 2) + 1] = 0;
    const done = (status) => {
      m._fflush(0);
      m._qel_page_show();
      ended(status);
    };
    const failed = (e) => {
      if (e && e.name === 'ExitStatus')
        ended(e.status);
      else {
        console.warn('tiffshow stopped: ' + e);
        ended(-1);
      }
    };
    try {
      Promise.resolve(m.ccall('main', 'number', ['number', 'number'], [1, argv], {async: true})).then(done, failed);
    } catch (e) {
      failed(e);
    }
  }

  // tagdump on the files given, by name, as `tagdump NAME...` with no more input: its
  // standard output and error as the bytes it wrote.
  let tagdumpRuns = Promise.resolve();
  function tagdump(names) {
    tagdumpRuns = tagdumpRuns.then(async () => {
      const out = [], err = [];
      let finish;
      const finished = new Promise((resolve) => { finish = resolve; });
      try {
        await window.qelTagdump({
          arguments: names,
          qelOutput: (fd, b) => (fd === 2 ? err : out).push(b),
          preRun: [(mod) => intoFolder(mod)],
          print: (s) => console.log(s),
          printErr: (s) => console.warn(s),
          quit: (status, toThrow) => { finish(status); throw toThrow; },
        });
      } catch (e) {
        console.warn('tagdump stopped: ' + e);
        finish(-1);
      }
      await finished;
      const text = (bytes) => new TextDecoder().decode(new Uint8Array(bytes));
      $('tagdump-output').textContent = text(out);
      $('tagdump-errors').textContent = text(err);
      ++qel.tagdumpDone;
    });
  }

  let tab = 'tiffshow';
  function showTab(name) {
    tab = name;
    $('tab-tiffshow').setAttribute('aria-pressed', String(name === 'tiffshow'));
    $('tab-tagdump').setAttribute('aria-pressed', String(name === 'tagdump'));
    $('viewer').hidden = name !== 'tiffshow';
    $('save').hidden = name !== 'tiffshow';
    $('again').hidden = name !== 'tiffshow';
    $('status').hidden = name !== 'tiffshow';
    $('tagdump').hidden = name !== 'tagdump';
    if (name === 'tiffshow' && shown)
      redraw();
  }

  // Files given by Open… or a drop: into the program's folder under their own names (and the
  // running viewer's), then tagdump on them, or the first name typed at the file prompt.
  async function give(list) {
    const names = [];
    for (const f of list) {
      const data = new Uint8Array(await f.arrayBuffer());
      files.set(f.name, data);
      names.push(f.name);
      if (program && running)
        program.FS.writeFile(f.name, data);
    }
    if (!names.length)
      return;
    if (tab === 'tagdump') {
      tagdump(names);
      return;
    }
    if (running && page.atFilePrompt()) {
      const typed = page.typed;
      for (let i = 0; i < typed; ++i)
        page.push(BS);
      for (const b of new TextEncoder().encode(names[0]))
        page.push(b);
      page.push(ENTER);
    }
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'F12') {
      e.preventDefault();
      if (tab === 'tiffshow')
        save();
      return;
    }
    if (tab !== 'tiffshow' || e.altKey || e.metaKey)
      return;
    // Ctrl-C ends nothing in the page: there is no terminal to interrupt the program from.
    if (e.ctrlKey && (e.key === 'c' || e.key === 'C')) {
      e.preventDefault();
      return;
    }
    const k = keyOf(e);
    if (k === KEY_NONE)
      return;
    e.preventDefault();
    if (running)
      page.push(k);
  });

  for (const b of document.querySelectorAll('button'))
    b.addEventListener('click', () => b.blur());
  $('tab-tiffshow').addEventListener('click', () => showTab('tiffshow'));
  $('tab-tagdump').addEventListener('click', () => showTab('tagdump'));
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    const list = Array.from($('file').files);
    $('file').value = '';
    give(list);
  });
  $('save').addEventListener('click', save);
  $('again').addEventListener('click', () => { if (!running) start(); });
  document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dropping'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dropping');
    give(Array.from(e.dataTransfer ? e.dataTransfer.files : []));
  });
  // Closing the page is the end of the input, as closing the window is.
  window.addEventListener('pagehide', () => { if (running && page.waiter) page.push(KEY_CLOSED); });

  async function load() {
    window.focus();
    redraw();
    await Promise.all(SAMPLES.map(async (name) => {
      const r = await fetch(name);
      if (r.ok)
        files.set(name, new Uint8Array(await r.arrayBuffer()));
    }));
    await start();
  }
  load();
})();
