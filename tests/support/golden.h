// Golden screens: a snapshot compared, every pixel and every palette entry, with the
// expected one in tests/golden/NAME.png. On a mismatch NAME.actual.png and NAME.diff.png
// (changed pixels in red, the rest dimmed) are written into the build folder and named in
// the failure. With QEL_RECORD=1 the goldens are rewritten from what the test saw, and
// each one that changed is named.
#pragma once
#include "tests/png_read.h"

#include <string>

void expect_golden(const std::string& name, const png_picture& shot);

// The same with the goldens in golden_dir and what a mismatch saw written into out_dir.
void expect_golden_in(const std::string& golden_dir, const std::string& out_dir, const std::string& name,
                      const png_picture& shot);

// The same for a text (the text screen, say): tests/golden/NAME.txt, NAME.actual.txt.
void expect_golden_text(const std::string& name, const std::string& text);
