#include "game/summary.h"

#include <algorithm>

#include "door/input/keys.h"
#include "door/input/line_input.h"
#include "door/output/draw.h"
#include "door/output/output.h"
#include "game/coded_text.h"
#include "game/turn.h"
#include "door/session/text.h"
#include "game/session_words.h"
#include "game/day_words.h"

namespace zm {

namespace {

constexpr int kYes = 1;

void Consolation(Kit& kit) {
  SetColor(kit, 15, 1);
  DrawBox(kit, 20, 10, 58, 14, kBoxStyle, 1);
  PrintCoded(kit, "Better Luck Next Time........", 25, 12, 4, 7);
  PauseSeconds(kit, 2);
}

void ShowSessionWords(Kit& kit, const std::vector<Text>& words) {
  size_t next = 0;
  for (size_t page : PageSizes(words.size(), kWordsPerPage)) {
    SetColor(kit, 15, 1);
    DrawBox(kit, 18, 2, 66, 14, kBoxStyle, 1);
    PrintCoded(kit, "         Your           ", 29, 3, 15, 1);
    PrintCoded(kit, " Words For This Session ", 29, 4, 15, 1);
    PrintCoded(kit, "========================", 29, 5, 15, 1);
    for (size_t k = 0; k < page; ++k, ++next) {
      PrintCoded(kit, BlankControlBytes(UpperAscii(PadToWidth(words[next], kDayRecordSize))), 29,
                 6 + int(k), 15, 4);
    }
    PressAnyKey(kit, 20, 29, "Press Any Key to Continue", true);
  }
}

int Ask(Kit& kit, std::string_view question) {
  SetColor(kit, 15, 1);
  DrawBox(kit, 14, 10, 70, 12, kBoxStyle, 0);
  PrintCoded(kit, question, 15, 11, 15, 1);
  MoveCursor(kit, 16, 30);
  return ChooseOption(kit, "Yes;Quit", 1);
}

void ShowAntonymList(Kit& kit, std::string_view date) {
  const std::vector<Text> antonyms = ReadAntonyms(kit.directory(), DayNumber(date));
  if (antonyms.empty()) {
    PrintCoded(kit, "Sorry, We don't Have Any Scores Yet......", 22, 12, 4, 7);
    PauseSeconds(kit, 2);
    return;
  }
  // From the last record of the file to the first.
  size_t next = antonyms.size();
  for (size_t page : PageSizes(antonyms.size(), kAntonymsPerPage)) {
    SetColor(kit, 15, 1);
    DrawBox(kit, 18, 2, 65, 14, kBoxStyle, 1);
    PrintCoded(kit, "Antonym List For: " + Text(date), 29, 3, 15, 1);
    PrintCoded(kit, "============================", 29, 4, 15, 1);
    for (size_t k = 0; k < page; ++k) {
      PrintCoded(kit, TrimLeadingBlanks(antonyms[--next]), 39, 5 + int(k), 15, 1);
    }
    PressAnyKey(kit, 20, 30, "Press Any Key To Continue", false);
  }
}

}  // namespace

std::vector<size_t> PageSizes(size_t count, size_t per_page) {
  if (per_page == 0) per_page = 1;  // a page holds at least one line
  std::vector<size_t> pages;
  for (size_t left = count; left > 0; left -= std::min(left, per_page)) {
    pages.push_back(std::min(left, per_page));
  }
  return pages;
}

void RunSummary(Kit& kit, std::string_view word_file, const ScoreRecord& record,
                std::string_view date) {
  const std::vector<Text> words = ReadSessionWords(kit.directory(), word_file);
  if (words.empty()) {
    Consolation(kit);
    return;
  }
  ShowSessionWords(kit, words);

  if (Ask(kit, "Would You Like To See How Many Cities You've Conquered?") == kYes) {
    ClearScreen(kit);
    ShowTownMap(kit, record);
  }
  ClearScreen(kit);

  if (Ask(kit, "Would You Like To See The Complete Word List For Today?") != kYes) {
    return;
  }
  ClearScreen(kit);
  ShowAntonymList(kit, date);
}

}  // namespace zm
