// The session word file (show<node>.dat): this node's accepted words of the
// session, one quoted line each, shown in the turn's summary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "door/session/kit.h"
#include "platform/files.h"

namespace zm {

// Each node keeps its own file, "show" + node + ".dat" (show1.dat for
// node 1), so a node that starts up never empties another node's words and
// the summary only ever shows this caller's words. Bytes of the node id
// other than letters, digits, "-" and "_" become "_".
Text SessionWordFileName(std::string_view node_id);
// Leaves the file existing and empty.
void EmptySessionWordFile(const files::Directory& dir, std::string_view path);
// The line appended for one entry: the entry exactly as typed, in double
// quotes, CR LF. A CR or LF inside the entry (never typed by InputField)
// would split the line, so each becomes a blank.
Text SessionWordLine(std::string_view entry);
// Appends the entry under the sharing rule. Returns false when the rule
// forbids writing.
bool AppendSessionWord(Kit& kit, std::string_view path, std::string_view entry);
// The entries in the order they were written. Each line gives one value:
// between its first and its last double quote (so a quote typed inside an
// entry comes back), or the whole line when it holds fewer than two quotes.
// Empty lines give nothing.
std::vector<Text> ParseSessionWords(std::string_view raw);
std::vector<Text> ReadSessionWords(const files::Directory& dir, std::string_view path);

}  // namespace zm
