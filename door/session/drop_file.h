// The BBS drop file: recognised by its name, read into SessionInfo. Eight
// kinds: DORINFO, DOOR.SYS, INFO.BBS, CALLINFO, SF*.DAT, CHAIN.TXT and
// PCBOARD.SYS as DOS BBSes write them, and DOOR32.SYS, which names the link
// (comm type and descriptor) itself.
#pragma once

#include <optional>
#include <string_view>

#include "door/session/kit.h"

namespace zm {

// Fills the drop-file fields of kit.session and DropKind from the file that
// DropFilePath names, or sets the local-mode values when DropFilePath is
// empty. A path that matches no single file, or whose name is of no known
// kind, ends the program at once (SessionEnded) after a line on the local
// console; so does a DOOR32.SYS that names a link this door cannot use. A
// file shorter than its kind reads is Failure(62), Input Past End of File.
void ReadDropFile(Kit& kit);

// The path the drop file is looked up under: DropFilePath as the sysop or
// the BBS wrote it (Kit::drop_file_written), while it is that path.
const Text& DropFileLookupPath(const Kit& kit);

// The start-up's test before ReadDropFile found no file for DropFilePath:
// light red, two bells, "ERROR:  <PATH> Not Found!", 3 seconds, end.
[[noreturn]] void DropFileNotFound(Kit& kit);

// The kind a drop-file path names, from its upper-cased form; the last
// matching test wins. -1 when none matches (an empty path included).
int DropKindForPath(std::string_view path);
const char* DropKindName(int kind);

// What the launch needs to know of a drop file before the session starts:
// its kind, its port (0 reads as local) and what a DOOR32.SYS names. Reads
// the file as ReadDropFile does, prints nothing and never fails: nullopt
// for an empty path; `problem` says, for the log, why a file is missing,
// of no known kind or unreadable (the start-up then says so in its own
// way). A DOOR32.SYS that cannot be read whole still gives the comm type
// and handle of its first two lines when they are whole numbers.
struct DropFilePeek {
  DropFileType kind = kDropNone;
  int port = 0;
  int door32_comm = -1;
  long door32_handle = -1;
  std::string problem;
};
std::optional<DropFilePeek> PeekDropFile(const files::Directory& dir, std::string_view path);

}  // namespace zm
