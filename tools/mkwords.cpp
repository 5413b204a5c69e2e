// mkwords: builds the day word files of the door directory from the sysop's
// word list.
//
//   mkwords [--check] WORDLIST [OUTDIR]
//
// Reads WORDLIST (see data/words.txt for its form), reports every problem
// as "file:line: message", and, when there is no error, writes ant<N>.dat
// and anwd<N>.dat for each day into OUTDIR (by default the directory that
// holds WORDLIST). With --check nothing is written.
// Exit status: 0 done, 1 errors in the list or a file not written, 2 usage.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "game/word_list.h"

namespace {

// Far more than a month of words; a bigger file is the wrong file.
constexpr std::uintmax_t kMaxListBytes = 4u << 20;

int Usage() {
  std::fputs(
      "usage: mkwords [--check] WORDLIST [OUTDIR]\n"
      "  Builds ant<N>.dat and anwd<N>.dat (N = 1 to 31) from WORDLIST into\n"
      "  OUTDIR, by default the directory that holds WORDLIST.\n"
      "  --check  only reads the list and reports its problems\n",
      stderr);
  return 2;
}

bool ReadList(const std::string& path, std::string& text) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    std::fprintf(stderr, "mkwords: %s: %s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  if (size > kMaxListBytes) {
    std::fprintf(stderr, "mkwords: %s: %ju bytes is too large for a word list\n",
                 path.c_str(), size);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "mkwords: %s: cannot be read\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool check_only = false;
  std::string list_path, out_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") {
      check_only = true;
    } else if (arg == "-h" || arg == "--help") {
      return Usage();
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "mkwords: unknown option %s\n", argv[i]);
      return Usage();
    } else if (list_path.empty()) {
      list_path = arg;
    } else if (out_dir.empty()) {
      out_dir = arg;
    } else {
      return Usage();
    }
  }
  if (list_path.empty()) return Usage();
  if (out_dir.empty()) {
    out_dir = std::filesystem::path(list_path).parent_path().string();
    if (out_dir.empty()) out_dir = ".";
  }

  std::string text;
  if (!ReadList(list_path, text)) return 1;
  const zm::WordList list = zm::ParseWordList(text);
  for (const auto& w : list.warnings) {
    std::fprintf(stderr, "%s (warning)\n", zm::FormatProblem(list_path, w).c_str());
  }
  for (const auto& e : list.errors) {
    std::fprintf(stderr, "%s\n", zm::FormatProblem(list_path, e).c_str());
  }
  if (!list.ok()) {
    std::fprintf(stderr, "mkwords: %zu error(s); no file was written\n",
                 list.errors.size());
    return 1;
  }
  if (check_only) {
    std::printf("%s: %zu days, no errors\n", list_path.c_str(), list.days.size());
    return 0;
  }
  std::string error;
  if (!zm::WriteDayWordFiles(list, out_dir, error)) {
    std::fprintf(stderr, "mkwords: %s\n", error.c_str());
    return 1;
  }
  std::printf("mkwords: wrote %zu files for %zu days into %s\n",
              list.days.size() * 2, list.days.size(), out_dir.c_str());
  return 0;
}
