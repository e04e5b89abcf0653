// The page's host: the program's display and keyboard in a web page (page.cpp, with the
// page's own script in library.js and page.js).
#pragma once

// The console is reading a line (true) or no longer (false): the page's keys then go to
// that line, and the page says so.
void page_line_wait(bool line);
