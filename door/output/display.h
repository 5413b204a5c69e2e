// Display files and hot-key menus: a menu or picture file (NAME.ANS for ANSI
// and AVATAR callers, NAME.ASC otherwise) or a text sent through the output
// core in 12-byte pieces, so that a valid key noticed between pieces stops
// it at once; plain text files shown page by page with the "More" prompt,
// pause and stop keys. Keys are read through the kit's key input.
#pragma once

#include <string_view>

#include "door/session/kit.h"

namespace zm {

// Display modes of ShowDisplay.
enum DisplayMode : int {
  kTextThenWait = 1,   // a text, then the key wait (unless no valid keys)
  kTextOnly = 2,       // a text, return at once (3 does the same)
  kFileThenWait = 4,   // a display file a valid key stops, then the key wait
  kFileOnly = 5,       // a display file a valid key stops, then return
  kPagedStop = 8,      // a text file by pages, pause and stop keys
  kPagedPause = 9,     // a text file by pages, pause key only
};

// Shows NAME.ANS (ANSI/AVATAR callers, when exactly one file matches) or
// NAME.ASC. `mode` 0 waits for one of `keys`; 1 returns after the file.
// `result` becomes the valid key pressed (upper case), or the whole key list
// in upper case when none was; a missing file leaves it unchanged.
void ShowMenuFile(Kit& kit, std::string_view name, std::string_view keys,
                  Text& result, int mode);

// Shows a text file page by page: with the stop key when `flag` is 0,
// with the pause key only otherwise.
void ShowTextFile(Kit& kit, std::string_view name, int flag);

// Shows a text; with `mode` 0 waits for one of `keys`. `keys` is upper-cased
// and, when a valid key ended the display, holds that key; `result` = keys.
void ShowPrompt(Kit& kit, std::string_view text, Text& keys, Text& result,
                int mode);

// The display routine: `source` is a text (modes 1-3) or a file name
// (4, 5, 8, 9). `keys` is upper-cased; when a valid key ended the display
// it holds that one key.
void ShowDisplay(Kit& kit, std::string_view source, int mode, Text& keys);

// "Data file not found." to both screens, then a pause of NoFileTicks.
void ReportMissingFile(Kit& kit);

// Throws away what is still queued for the caller, so a stopped display
// stops on the caller's screen too.
void DiscardOutput(Kit& kit);

}  // namespace zm
