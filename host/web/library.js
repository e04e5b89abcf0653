// The page's side of the programs' host (page.cpp, stdin.cpp): the keys and the canvas come
// from the page's controller (page.js), handed to the program as Module.qelPage; standard
// output and error go to Module.qelOutput a byte at a time, as a terminal gets them. A program
// without a controller (tagdump in the page) has no keyboard: its input has ended.
mergeInto(LibraryManager.library, {
  $qelPageOutput__deps: ['$TTY'],
  $qelPageOutput__postset:
    'TTY.default_tty_ops.put_char = function(tty, b) { qelPageOutput(1, b); };' +
    'TTY.default_tty1_ops.put_char = function(tty, b) { qelPageOutput(2, b); };',
  $qelPageOutput: function(fd, b) {
    if (b !== null && Module['qelOutput'])
      Module['qelOutput'](fd, b);
  },

  qel_page_key__deps: ['$qelPageOutput'],
  qel_page_key: function(wait_ms, line) {
    var page = Module['qelPage'];
    if (!page)
      return -2;
    var k = page.key(line);
    if (k !== null || wait_ms === 0)
      return k === null ? -1 : k;
    return Asyncify.handleSleep(function(wakeUp) {
      page.wait(line, wait_ms, wakeUp);
    });
  },

  qel_page_frame: function(graphics, mode, width, height, rgba, dac) {
    var page = Module['qelPage'];
    if (!page)
      return;
    page.frame({
      graphics: graphics !== 0,
      mode: mode,
      width: width,
      height: height,
      rgba: HEAPU32.subarray(rgba >> 2, (rgba >> 2) + width * height),  // for this call only
      dac: HEAPU8.slice(dac, dac + 768),
    });
  },

  qel_page_prompt: function(text, length) {
    var page = Module['qelPage'];
    if (page)
      page.prompt(HEAPU8.slice(text, text + length));
  },
});
