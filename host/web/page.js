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
    // Beyond the first six: where the screen lies in the canvas, the arguments each program
    // was last given, the file last named at the file prompt, what failed to load.
    view: null,
    arguments: {tiffshow: null, tagdump: null},
    file: undefined,
    error: undefined,
    progress: null,
    output: () => transcript.text(),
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

  // The shape a 4:3 monitor gave the screen: 640 x 400 filled 640 x 480.
  function shape(p) {
    return p.width === 640 && p.height === 400 ? 480 : p.height;
  }

  // A CSS length of n device pixels that lays out whole: the first length from n / ratio up
  // that is a whole, even number of CSS pixels and a whole number of device pixels (1.25
  // needs multiples of 4, 1.5 of 2); where none is near, the nearest.
  function wholeCss(device, ratio) {
    const first = Math.ceil(device / ratio - 1e-6);
    for (let c = first + (first & 1); c < first + 64; c += 2) {
      if (Math.abs(c * ratio - Math.round(c * ratio)) < 1e-6)
        return c;
    }
    return first;
  }

  // The least whole CSS length that is whole device pixels (1.5: 2, 1.25: 4); 0 if none is
  // near.
  function quantum(ratio) {
    for (let c = 1; c <= 64; ++c) {
      if (Math.abs(c * ratio - Math.round(c * ratio)) < 1e-6)
        return c;
    }
    return 0;
  }

  // How the screen is shown in the page's viewer: the largest whole scale of device pixels
  // that fits (or, with 1:1 pressed, one CSS pixel a screen pixel, rounded to whole device
  // pixels), below 1 a reduced view of the whole screen. The canvas holds the screen at its
  // scale, padded to a size that is whole CSS and device pixels, and is placed on whole
  // device pixels; a focus ring goes round it, outside the screen.
  const RING = 4;  // CSS pixels kept free round the screen for the focus ring
  let actualSize = false;

  function fit(p) {
    const ratio = window.devicePixelRatio || 1;
    const area = $('viewer');
    const room = area.getBoundingClientRect();
    const w = Math.max(1, (area.clientWidth - 2 * RING) * ratio);
    const h = Math.max(1, (area.clientHeight - 2 * RING) * ratio);
    const fits = Math.min(w / p.width, h / shape(p));
    let scale = actualSize ? Math.max(1, Math.round(ratio)) : Math.floor(fits);
    const whole = scale >= 1;
    if (!whole)
      scale = fits;
    // The backing store: the screen's pixels at a whole scale, or at 1:1 for a reduced view.
    const s = whole ? scale : 1;
    const screenW = p.width * s, screenH = p.height * s;
    const deviceW = whole ? screenW : p.width * scale;
    const deviceH = whole ? shape(p) * s : shape(p) * scale;
    const cssW = wholeCss(deviceW, ratio), cssH = wholeCss(deviceH, ratio);
    const padX = whole ? Math.round(cssW * ratio) - screenW : 0;
    const padY = whole && shape(p) === p.height ? Math.round(cssH * ratio) - screenH : 0;
    // Centred in the room, on whole device pixels of the viewport, at a CSS length that lays
    // out exactly (a fraction like 1/3 would not).
    const q = quantum(ratio);
    const snap = q ? (v) => Math.ceil(v / q - 1e-6) * q : (v) => Math.round(v * ratio) / ratio;
    const left = snap(Math.max(room.left + RING, room.left + (room.width - cssW) / 2));
    const top = snap(Math.max(room.top + RING, room.top + (room.height - cssH) / 2));
    return {
      ratio, scale, whole, s, cssW, cssH,
      canvasW: screenW + padX, canvasH: screenH + padY,
      x: padX >> 1, y: padY >> 1,
      left: left - room.left + area.scrollLeft, top: top - room.top + area.scrollTop,
    };
  }

  let image = null;

  function paint(p) {
    shown = p;
    const f = fit(p);
    qel.scale = f.scale;
    qel.view = {x: f.x, y: f.y, width: p.width * f.s, height: p.height * f.s, block: f.s, whole: f.whole,
                ratio: f.ratio};
    if (canvas.width !== f.canvasW || canvas.height !== f.canvasH) {
      canvas.width = f.canvasW;
      canvas.height = f.canvasH;
    }
    canvas.style.width = f.cssW + 'px';
    canvas.style.height = f.cssH + 'px';
    canvas.style.left = f.left + 'px';
    canvas.style.top = f.top + 'px';
    canvas.classList.toggle('reduced', !f.whole);
    $('viewer').classList.toggle('scrolls', actualSize);
    $('actual').hidden = f.whole && !actualSize;
    if (!image || image.width !== f.canvasW || image.height !== f.canvasH)
      image = context.createImageData(f.canvasW, f.canvasH);
    const out = new Uint32Array(image.data.buffer);
    const s = f.s, w = f.canvasW, black = 0xFF000000;
    const padded = w !== p.width * s || f.canvasH !== p.height * s;
    if (padded)
      out.fill(black);
    if (s === 1 && !padded) {
      out.set(p.pixels);
    } else {
      for (let y = 0; y < p.height; ++y) {
        const row = (f.y + y * s) * w + f.x;
        for (let x = 0, at = row; x < p.width; ++x) {
          const c = p.pixels[y * p.width + x];
          for (let k = 0; k < s; ++k)
            out[at++] = c;
        }
        for (let k = 1; k < s; ++k)
          out.copyWithin(row + k * w, row, row + p.width * s);
      }
    }
    context.putImageData(image, 0, 0);
    ++qel.frames;
  }

  // The text screen once the program has ended, as a terminal is left: whatever it wrote
  // after its graphics screen, its errors too, is seen.
  function redraw() {
    const graphics = lastFrame && lastFrame.graphics && qel.state !== 'ended';
    paint(graphics ? graphicsPicture(lastFrame) : textPicture());
  }

  // Text written while the text screen is shown reaches the canvas once the program waits;
  // the page keeps all of it as text too.
  let textDue = false;
  function textWritten() {
    if (textDue)
      return;
    textDue = true;
    setTimeout(() => {
      textDue = false;
      $('transcript').textContent = transcript.text();
      if (!(lastFrame && lastFrame.graphics))
        redraw();
    }, 0);
  }

  // What the program wrote, as text (UTF-8), with the colours' escape sequences left out.
  const transcript = {
    bytes: [],
    reset() { this.bytes = []; },
    text() {
      return new TextDecoder().decode(new Uint8Array(this.bytes)).replace(/\x1b\[[0-9;]*[A-Za-z]/g, '')
        .replace(/\r\n?/g, '\n');
    },
  };

  new ResizeObserver(() => { if (shown) redraw(); }).observe($('viewer'));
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

  // The Ctrl+letters the browser keeps for itself (reload, find, print, save, the address
  // bar, tabs and windows, bookmarks, history, downloads, page info; zoom is Ctrl with no
  // letter, and Ctrl+Shift with any is the browser's too); the others are the control
  // characters the window gives.
  const BROWSER_CTRL = new Set('BDEFGHIJKLNOPQRSTUWY');
  const EXTENDED_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
    'F1', 'F2', 'F3', 'F4', 'F6', 'F7', 'F8', 'F9', 'F10']);

  // The keyboard as the console reads it: a code page 437 byte, KEY_EXTENDED, or KEY_NONE for
  // a key the page leaves to the browser. Arrows and function keys count only where the
  // program waits for a key; F5 and F11 are the browser's always.
  function keyOf(key, ctrl, atKey, shift) {
    switch (key) {
    case 'Enter': return ENTER;
    case 'Backspace': return BS;
    case 'Escape': return ESC;
    default: break;
    }
    const cp = key.codePointAt(0);
    if (key.length === (cp > 0xFFFF ? 2 : 1)) {
      if (ctrl) {
        return !shift && /^[a-z]$/i.test(key) && !BROWSER_CTRL.has(key.toUpperCase())
          ? key.toUpperCase().charCodeAt(0) - 64 : KEY_NONE;
      }
      if (cp < 0x20)
        return KEY_NONE;
      if (byteOf.has(cp))
        return byteOf.get(cp);
      // Before the machine has given its code page, ASCII is ASCII in it.
      return !cp437 && cp < 0x7F ? cp : KEY_NONE;
    }
    return atKey && !ctrl && EXTENDED_KEYS.has(key) ? KEY_EXTENDED : KEY_NONE;
  }

  // The program's side of the keyboard and the screen (library.js calls key, wait, prompt and
  // frame).
  const page = {
    keys: [],
    waiter: null,
    promptText: '',
    line: [],  // the bytes typed into the line being read, for a name typed in its place
    take(k, line) {
      if (!line) {
        this.line = [];
      } else if (k === ENTER) {
        if (this.atFilePromptNow())
          named(this.line);
        this.line = [];
      } else if (k === BS) {
        this.line.pop();
      } else if (k >= 0x20 && k < KEY_EXTENDED) {
        this.line.push(k);
      }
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
      if (this.atFilePrompt() && upcoming.length)
        setTimeout(typeUpcoming, 0);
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
      this.line = [];
    },
    atFilePromptNow() {
      return lastFrame && lastFrame.graphics && this.promptText.trim() === FILE_PROMPT;
    },
    atFilePrompt() {
      return this.waiter && this.waiter.line && this.atFilePromptNow();
    },
  };

  // The files of the program's folder by the names the dialogue types (a space ends a name
  // there, and typed keys are code page 437 while the folder's names are UTF-8): each file
  // given keeps its own name where it is plain, else a plain one made from it.
  const given = new Map();  // the folder's name -> the name the file came with
  function folderName(original) {
    let base = original.normalize('NFD').replace(/[\u0300-\u036f]/g, '')
      .replace(/[^A-Za-z0-9._+-]+/g, '_').replace(/^[-_.]+/, '');
    if (!base || base === '_')
      base = 'file';
    if (base.length > 64)
      base = base.slice(0, 32) + base.slice(-32);
    let name = base;
    for (let n = 2; given.has(name) && given.get(name) !== original; ++n) {
      const dot = base.lastIndexOf('.');
      name = dot > 0 ? base.slice(0, dot) + '_' + n + base.slice(dot) : base + '_' + n;
    }
    return name;
  }

  function listFiles() {
    const list = $('files');
    list.textContent = '';
    for (const name of files.keys()) {
      const li = document.createElement('li');
      const original = given.get(name);
      li.textContent = original && original !== name ? original + ' (as ' + name + ')' : name;
      list.appendChild(li);
    }
  }

  // Names still to be typed, one at each file prompt.
  let upcoming = [];
  function typeName(name) {
    for (let i = 0; i < page.line.length; ++i)
      page.push(BS);
    for (const b of new TextEncoder().encode(name))
      page.push(b);
    page.push(ENTER);
  }

  function typeUpcoming() {
    if (running && page.atFilePrompt() && upcoming.length)
      typeName(upcoming.shift());
  }

  // The name at the file prompt: the title says which file is shown.
  function named(bytes) {
    const name = String.fromCharCode(...bytes).trim();
    qel.file = given.get(name) || name;
    document.title = 'tiffshow: ' + qel.file;
    setStatus('tiffshow: ' + qel.file + (extended() ? ' (extended)' : ''));
  }

  // The extended mode's switch, remembered by the browser; both programs take it as an
  // option.
  const EXTENDED = 'qel-extended';
  function extended() {
    return $('extended').checked;
  }
  function options() {
    return extended() ? ['--extended'] : [];
  }

  let program = null;  // the running tiffshow's module
  let runs = 0;
  let running = false;
  let restart = false;
  let lastError = '';  // the last line the program wrote to standard error
  let errorLine = [];

  function setStatus(text, failed) {
    $('status').textContent = text;
    $('status').classList.toggle('failed', Boolean(failed));
  }

  function ended(status) {
    if (!running)
      return;
    running = false;
    qel.status = status;
    qel.state = 'ended';
    page.waiter = null;
    page.keys = [];
    upcoming = [];
    setStatus('tiffshow ended with status ' + status + (status !== 0 && lastError ? ': ' + lastError : ''),
              status !== 0);
    $('again').disabled = false;
    $('transcript').textContent = transcript.text();
    readyResolve();
    redraw();
    if (restart) {
      restart = false;
      start();
    }
  }

  function intoFolder(m) {
    for (const [name, data] of files)
      m.FS.writeFile(name, data);
  }

  function stderrByte(b) {
    if (b === 10) {
      const line = new TextDecoder().decode(new Uint8Array(errorLine)).trim();
      if (line)
        lastError = line;
      errorLine = [];
    } else {
      errorLine.push(b);
    }
  }

  // The programs' code, fetched once with its progress shown; what fails to load says what.
  const binaries = new Map();
  const KB = (n) => Math.round(n / 1024) + ' KB';

  class LoadError extends Error {}

  async function fetchBytes(name, progress, optional) {
    let r;
    try {
      r = await fetch(name);
    } catch (e) {
      if (location.protocol === 'file:')
        throw new LoadError('The page cannot load ' + name + ' from a file: serve the folder, ' +
                            '`python3 -m http.server`, and open it at http://127.0.0.1:8000/.');
      throw new LoadError('Loading ' + name + ' failed (' + e.message + '): is the site still served?');
    }
    if (!r.ok && optional)
      return null;
    if (!r.ok)
      throw new LoadError(name + ' is missing from the site (HTTP ' + r.status + '): build the site ' +
                          '(cmake --workflow --preset web) and serve build-web/site.');
    const total = Number(r.headers.get('Content-Length')) || 0;
    if (!r.body || !progress)
      return new Uint8Array(await r.arrayBuffer());
    const reader = r.body.getReader();
    const parts = [];
    let got = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done)
        break;
      parts.push(value);
      got += value.length;
      progress(got, total);
    }
    const bytes = new Uint8Array(got);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  // What is loading, by name: [bytes so far, bytes in all], summed on the state line.
  const loading = new Map();
  function loaded(name, got, total) {
    loading.set(name, [got, total]);
    let sum = 0, all = 0;
    for (const [g, t] of loading.values()) {
      sum += g;
      all += t;
    }
    qel.progress = {loaded: sum, total: all};
    if (qel.state === 'loading')
      setStatus('Loading ' + KB(sum) + (all ? ' of ' + KB(all) : '') + '…');
  }

  // A load that failed is tried again at the next run.
  async function binary(name) {
    if (!binaries.has(name)) {
      const wasm = name + '.wasm';
      binaries.set(name, fetchBytes(wasm, (got, total) => loaded(wasm, got, total)).catch((e) => {
        binaries.delete(name);
        throw e;
      }));
    }
    return binaries.get(name);
  }

  function factory(name) {
    const f = window[name === 'tiffshow' ? 'qelTiffshow' : 'qelTagdump'];
    if (typeof f !== 'function')
      throw new LoadError(name + '.js did not load: build the site (cmake --workflow --preset web) and serve it.');
    return f;
  }

  function failed(e) {
    const text = e instanceof LoadError ? e.message : 'tiffshow could not start: ' + e;
    running = false;
    qel.state = 'failed';
    qel.error = text;
    setStatus(text, true);
    $('again').disabled = false;
    readyResolve();
  }

  async function start() {
    $('again').disabled = true;
    qel.state = 'loading';
    qel.status = undefined;
    qel.error = undefined;
    // The first run keeps the promise the page was loaded with; each run again has its own.
    if (runs++ > 0)
      qel.ready = new Promise((resolve) => { readyResolve = resolve; });
    screen.reset();
    transcript.reset();
    lastFrame = null;
    lastError = '';
    errorLine = [];
    page.waiter = null;
    page.line = [];
    document.title = 'tiffshow';
    program = null;
    running = true;
    const args = ['tiffshow', ...options()];
    qel.arguments.tiffshow = args;
    let m;
    try {
      if (typeof WebAssembly !== 'object')
        throw new LoadError('This browser runs no WebAssembly: the viewer needs a browser that does.');
      const make = factory('tiffshow');
      const wasmBinary = await binary('tiffshow');
      setStatus('Starting…');
      m = await make({
        wasmBinary,
        qelPage: page,
        qelOutput: (fd, b) => {
          screen.write(b);
          transcript.bytes.push(b);
          if (fd === 2)
            stderrByte(b);
          textWritten();
        },
        preRun: [(mod) => intoFolder(mod)],
        print: (s) => console.log(s),
        printErr: (s) => console.warn(s),
        quit: (status, toThrow) => { ended(status); throw toThrow; },
      });
    } catch (e) {
      failed(e);
      return;
    }
    program = m;
    learn(m);
    // Keys typed while the page loaded, in the code page it now knows.
    page.keys = early.map(([key, ctrl, atKey]) => keyOf(key, ctrl, atKey)).filter((k) => k !== KEY_NONE);
    early = [];
    // The switch turned while it loaded: this run goes at once, the next has it.
    if (restart)
      page.keys = [KEY_CLOSED];
    redraw();
    setStatus('tiffshow' + (extended() ? ' (extended)' : ''));
    qel.state = 'running';
    // main itself, so that its return (after any number of waits) is heard.
    const bytes = args.map((a) => new TextEncoder().encode(a + '\0'));
    const size = bytes.reduce((n, b) => n + b.length, 0);
    const argv = m._malloc(4 * (args.length + 1) + size);
    let at = argv + 4 * (args.length + 1);
    bytes.forEach((b, i) => {
      m.HEAPU8.set(b, at);
      m.HEAPU32[(argv >> 2) + i] = at;
      at += b.length;
    });
    m.HEAPU32[(argv >> 2) + args.length] = 0;
    const done = (status) => {
      m._fflush(0);
      m._qel_page_show();
      ended(status);
    };
    const stopped = (e) => {
      if (e && e.name === 'ExitStatus') {
        ended(e.status);
      } else {
        console.warn('tiffshow stopped: ' + e);
        lastError = lastError || String(e);
        ended(-1);
      }
    };
    try {
      Promise.resolve(m.ccall('main', 'number', ['number', 'number'], [args.length, argv], {async: true}))
        .then(done, stopped);
    } catch (e) {
      stopped(e);
    }
  }

  // tagdump on each file given, by name, as `tagdump NAME` with no more input, one run a file:
  // its standard output and error as the bytes it wrote, under the file's name, with its
  // status.
  let tagdumpRuns = Promise.resolve();
  function tagdumpOne(name) {
    const out = [], err = [];
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    const args = [...options(), name];
    qel.arguments.tagdump = ['tagdump', ...args];
    return (async () => {
      try {
        const make = factory('tagdump');
        const wasmBinary = await binary('tagdump');
        await make({
          wasmBinary,
          arguments: args,
          qelOutput: (fd, b) => (fd === 2 ? err : out).push(b),
          preRun: [(mod) => intoFolder(mod)],
          print: (s) => console.log(s),
          printErr: (s) => console.warn(s),
          quit: (status, toThrow) => { finish(status); throw toThrow; },
        });
      } catch (e) {
        if (e instanceof LoadError) {
          err.push(...new TextEncoder().encode(e.message + '\n'));
        } else if (!(e && e.name === 'ExitStatus')) {
          console.warn('tagdump stopped: ' + e);
        }
        finish(-1);
      }
      return {status: await finished, out, err};
    })();
  }

  function tagdump(names) {
    tagdumpRuns = tagdumpRuns.then(async () => {
      $('tagdump-hint').hidden = true;
      for (const name of names) {
        const {status, out, err} = await tagdumpOne(name);
        const text = (bytes) => new TextDecoder().decode(new Uint8Array(bytes));
        const block = document.createElement('section');
        block.className = 'tagdump-file';
        const head = document.createElement('h2');
        const original = given.get(name);
        head.textContent = original && original !== name ? original + ' (as ' + name + ')' : name;
        const output = document.createElement('pre');
        output.className = 'output';
        output.textContent = text(out);
        const errors = document.createElement('pre');
        errors.className = 'errors';
        errors.textContent = text(err);
        const said = document.createElement('p');
        said.className = 'ended';
        said.textContent = 'tagdump ended with status ' + status;
        block.append(head, output, errors, said);
        $('tagdump-files').append(block);
        block.scrollIntoView({block: 'nearest'});
        $('tagdump-status').textContent = 'tagdump ' + (original || name) + ': status ' + status;
        ++qel.tagdumpDone;
      }
    });
  }

  let tab = 'tiffshow';
  function showTab(name) {
    tab = name;
    $('tab-tiffshow').setAttribute('aria-pressed', String(name === 'tiffshow'));
    $('tab-tagdump').setAttribute('aria-pressed', String(name === 'tagdump'));
    $('viewer').hidden = name !== 'tiffshow';
    $('touch').classList.toggle('away', name !== 'tiffshow');
    for (const id of ['save', 'again', 'status', 'output'])
      $(id).hidden = name !== 'tiffshow';
    $('tagdump').hidden = name !== 'tagdump';
    if (name === 'tiffshow' && shown)
      redraw();
  }

  // Files given by Open… or a drop: into the program's folder under names the dialogue can
  // type (and the running viewer's), then tagdump on them, or at the file prompt the first
  // typed there and each other at the next file prompts.
  async function give(list) {
    const names = [];
    for (const f of list) {
      const data = new Uint8Array(await f.arrayBuffer());
      const name = folderName(f.name);
      files.set(name, data);
      given.set(name, f.name);
      names.push(name);
      if (program && running)
        program.FS.writeFile(name, data);
    }
    if (!names.length)
      return;
    listFiles();
    if (tab === 'tagdump') {
      tagdump(names);
      return;
    }
    const renamed = names.filter((n) => given.get(n) !== n).map((n) => given.get(n) + ' as ' + n);
    const also = renamed.length ? ' (' + renamed.join(', ') + ')' : '';
    if (running && page.atFilePrompt()) {
      upcoming.push(...names);
      typeUpcoming();
      if (upcoming.length)
        setStatus(upcoming.length + ' more to show, each at the next file prompt' + also);
      else if (also)
        setStatus('Showing ' + renamed[0]);
    } else {
      setStatus((names.length === 1 ? names[0] + ' is' : names.length + ' files are') +
                ' in the folder' + also + ': type the name at the file prompt, or give it there.');
    }
  }

  // The keys go to the program only while the screen has the focus; the browser keeps its
  // own. Keys typed before the program starts are kept for it.
  let early = [];
  canvas.addEventListener('keydown', (e) => {
    if (e.key === 'F12') {
      e.preventDefault();
      save();
      return;
    }
    if (e.altKey || e.metaKey)
      return;
    // Ctrl-C ends nothing in the page: there is no terminal to interrupt the program from.
    if (e.ctrlKey && (e.key === 'c' || e.key === 'C')) {
      e.preventDefault();
      return;
    }
    const atKey = qel.state === 'key';
    const k = keyOf(e.key, e.ctrlKey, atKey, e.shiftKey);
    if (k === KEY_NONE)
      return;
    e.preventDefault();
    if (running && program)
      page.push(k);
    else if (qel.state === 'loading')
      early.push([e.key, e.ctrlKey, atKey]);
  });

  // Touch: a line typed in the field is sent with its Enter; Escape and any key as buttons.
  function showTouch() {
    $('touch').hidden = false;
    if (shown)
      redraw();
  }
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches)
    showTouch();
  document.addEventListener('touchstart', showTouch, {passive: true, once: true});
  function send(keys) {
    for (const k of keys) {
      if (running && program)
        page.push(k);
      else if (qel.state === 'loading')
        early.push([k === ENTER ? 'Enter' : k === ESC ? 'Escape' : String.fromCharCode(k), false, false]);
    }
  }
  $('touch').addEventListener('submit', (e) => {
    e.preventDefault();
    const field = $('line');
    const keys = [];
    for (const c of field.value) {
      const k = keyOf(c, false, false);
      if (k !== KEY_NONE)
        keys.push(k);
    }
    keys.push(ENTER);
    field.value = '';
    send(keys);
  });
  $('escape').addEventListener('click', () => send([ESC]));
  $('anykey').addEventListener('click', () => send([0x20]));

  $('tab-tiffshow').addEventListener('click', () => { showTab('tiffshow'); canvas.focus(); });
  $('tab-tagdump').addEventListener('click', () => showTab('tagdump'));
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    const list = Array.from($('file').files);
    $('file').value = '';
    give(list);
    if (tab === 'tiffshow')
      canvas.focus();
  });
  $('save').addEventListener('click', () => { save(); canvas.focus(); });
  $('again').addEventListener('click', () => { if (!running) start(); canvas.focus(); });
  $('actual').addEventListener('click', () => {
    actualSize = !actualSize;
    $('actual').setAttribute('aria-pressed', String(actualSize));
    redraw();
  });
  $('extended').checked = localStorage.getItem(EXTENDED) === '1';
  $('extended').addEventListener('change', () => {
    localStorage.setItem(EXTENDED, extended() ? '1' : '0');
    // The viewer starts again with the switch: the running one is told its input has ended.
    if (running) {
      restart = true;
      if (program)
        page.push(KEY_CLOSED);
    } else {
      start();
    }
  });
  $('help-button').addEventListener('click', () => {
    const help = $('help');
    help.hidden = !help.hidden;
    $('help-button').setAttribute('aria-expanded', String(!help.hidden));
  });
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
    canvas.focus();
    redraw();
    setStatus('Loading…');
    try {
      const samples = Promise.all(SAMPLES.map((name) => fetchBytes(name, (got, total) => loaded(name, got, total), true)));
      binary('tiffshow').catch(() => {});
      // In their own order, whichever came first.
      (await samples).forEach((data, i) => { if (data) files.set(SAMPLES[i], data); });
    } catch (e) {
      failed(e);
      return;
    }
    listFiles();
    await start();
  }
  load();
})();
