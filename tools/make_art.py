#!/usr/bin/env python3
"""Builds the door's display files: the title screen (ZORVO), the main menu
(MAIN) and the town map (map), each as .ANS (colour, code page 437 art) and
.ASC (plain ASCII for callers without ANSI).

    python3 tools/make_art.py [OUTDIR]      (default: data/ beside tools/)

What every screen keeps to, so that it shows the same on the local screen
and on a caller's terminal:
  - at most 23 rows (the user area) and 79 columns: a character drawn in
    column 80 wraps the cursor at once on some terminals, and a line end
    after the 23rd row would scroll the screen;
  - only codes every ANSI terminal knows: ESC[...m (0, 1, 3x, 4x),
    ESC[row;colH, ESC[nC, ESC[2J; no byte below 32 other than ESC, CR, LF,
    and no code page 437 byte from 128 to 159 (those read as C1 controls on
    some terminals);
  - the last row has no line end, so nothing scrolls.

The game writes over these pictures at fixed places, which stay blank:
  ZORVO  row 20, columns 29-53: "Press Any Key to Continue"
  MAIN   the file ends with the cursor after "Your choice: "
  map    the nine town labels ("Unclaimed", "Captured") in the boxes and
         "Press Any Key to Continue" at row 22, columns 29-53.
"""

import os
import sys

ROWS, COLS = 23, 79
ESC = "\x1b"

# PC colour numbers (0-7 dark, 8-15 bright) to ANSI colour numbers.
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARKGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)


# ---------------------------------------------------------------- canvas --

class Canvas:
    """A 23 x 79 grid of cells (character, foreground 0-15, background 0-7),
    1-based like the screen."""

    def __init__(self):
        self.cells = [[(" ", GREY, BLACK) for _ in range(COLS)]
                      for _ in range(ROWS)]

    def put(self, row, col, ch, fg, bg=None):
        assert 1 <= row <= ROWS and 1 <= col <= COLS, (row, col)
        assert 0 <= fg <= 15 and (bg is None or 0 <= bg <= 7)
        if bg is None:
            bg = self.cells[row - 1][col - 1][2]
        self.cells[row - 1][col - 1] = (ch, fg, bg)

    def get(self, row, col):
        return self.cells[row - 1][col - 1]

    def text(self, row, col, s, fg, bg=None):
        for i, ch in enumerate(s):
            self.put(row, col + i, ch, fg, bg)

    def center(self, row, s, fg, bg=None, left=1, right=COLS):
        self.text(row, left + (right - left + 1 - len(s)) // 2, s, fg, bg)

    def fill(self, top, left, bottom, right, ch, fg, bg):
        for r in range(top, bottom + 1):
            for c in range(left, right + 1):
                self.put(r, c, ch, fg, bg)

    def frame(self, top, left, bottom, right, fg, bg=None, double=True):
        tl, h, tr, v, bl, br = ("╔═╗║╚╝" if double else "┌─┐│└┘")
        self.put(top, left, tl, fg, bg)
        self.put(top, right, tr, fg, bg)
        self.put(bottom, left, bl, fg, bg)
        self.put(bottom, right, br, fg, bg)
        for c in range(left + 1, right):
            self.put(top, c, h, fg, bg)
            self.put(bottom, c, h, fg, bg)
        for r in range(top + 1, bottom):
            self.put(r, left, v, fg, bg)
            self.put(r, right, v, fg, bg)

    def pixels(self, row, col, bitmap, colours, shadow):
        """Draws a bitmap (strings of '#' and '.') with half blocks: two
        pixel rows to a text row, one pixel to a column. colours[i] is the
        colour of pixel row i; a shadow one pixel right and down is drawn in
        `shadow` (0-7, so that it can stand as a background)."""
        height = len(bitmap) + 1
        width = max(len(line) for line in bitmap) + 1
        grid = [[None] * width for _ in range(height + height % 2)]
        for y, line in enumerate(bitmap):
            for x, p in enumerate(line):
                if p == "#" and grid[y + 1][x + 1] is None:
                    grid[y + 1][x + 1] = shadow
        for y, line in enumerate(bitmap):
            for x, p in enumerate(line):
                if p == "#":
                    grid[y][x] = colours[y]
        for ty in range(len(grid) // 2):
            for x in range(width):
                top, bottom = grid[2 * ty][x], grid[2 * ty + 1][x]
                r, c = row + ty, col + x
                if top is None and bottom is None:
                    continue
                if top is None:
                    self.put(r, c, "▄", bottom, self.get(r, c)[2])
                elif bottom is None:
                    self.put(r, c, "▀", top, self.get(r, c)[2])
                elif top == bottom:
                    self.put(r, c, "█", top)
                elif bottom <= 7:
                    self.put(r, c, "▀", top, bottom)
                elif top <= 7:
                    self.put(r, c, "▄", bottom, top)
                else:
                    self.put(r, c, "▀", top, bottom & 7)

    def tall_pixels(self, row, col, bitmap, colours, shadow):
        """Draws a bitmap with one full block per pixel (a pixel twice as
        tall as wide), colours[i] for pixel row i, and a shadow of lower
        half blocks one column right and half a row down."""
        def on(y, x):
            return (0 <= y < len(bitmap) and 0 <= x < len(bitmap[y])
                    and bitmap[y][x] == "#")
        for y in range(len(bitmap) + 1):
            for x in range(len(bitmap[0]) + 1):
                r, c = row + y, col + x
                if on(y, x):
                    self.put(r, c, "█", colours[y])
                elif on(y, x - 1) and on(y - 1, x - 1):
                    self.put(r, c, "█", shadow)
                elif on(y - 1, x - 1):
                    self.put(r, c, "▀", shadow)
                elif on(y, x - 1):
                    self.put(r, c, "▄", shadow)

    # ---- output ----

    def ans(self, tail=""):
        """The ANSI bytes: reset and clear, then the rows, the last one
        without a line end, then `tail` (codes placed after the picture)."""
        out = [ESC + "[0m" + ESC + "[2J" + ESC + "[H"]
        state = [GREY, BLACK]

        def sgr(fg, bg):
            cur_fg, cur_bg = state
            if (fg, bg) == (cur_fg, cur_bg):
                return ""
            parts = []
            if cur_fg >= 8 and fg < 8:
                parts.append("0")  # only a reset takes the bright bit away
                cur_fg, cur_bg = GREY, BLACK
            if fg >= 8 and cur_fg < 8:
                parts.append("1")
            if fg & 7 != cur_fg & 7:
                parts.append("3%d" % PC_TO_ANSI[fg & 7])
            if bg != cur_bg:
                parts.append("4%d" % PC_TO_ANSI[bg])
            state[:] = [fg, bg]
            return ESC + "[" + ";".join(parts) + "m"

        def blank(cell):
            return cell[0] == " " and cell[2] == BLACK

        last_row = max([r for r in range(1, ROWS + 1)
                        if not all(blank(c) for c in self.cells[r - 1])],
                       default=1)
        for r in range(1, last_row + 1):
            cells = self.cells[r - 1]
            end = max([i + 1 for i, c in enumerate(cells) if not blank(c)],
                      default=0)
            i = 0
            while i < end:
                ch, fg, bg = cells[i]
                if blank(cells[i]):
                    run = i
                    while run < end and blank(cells[run]):
                        run += 1
                    if run - i >= 4:
                        out.append(ESC + "[%dC" % (run - i))
                        i = run
                        continue
                if ch == " ":
                    out.append(sgr(state[0], bg) + " ")
                else:
                    out.append(sgr(fg, bg) + ch)
                i += 1
            if r < last_row:
                out.append("\r\n")
        out.append(tail)
        out.append(ESC + "[0m")
        data = "".join(out).encode("cp437")
        check_ans(data)
        return data


def check_ans(data):
    assert data.count(b"\r\n") <= ROWS - 1
    for b in data:
        assert b >= 32 or b in (27, 13, 10), b
        assert not 128 <= b <= 159, b


def plain(lines, end_with_line_end=True):
    """Plain ASCII: the lines, CR LF between them and, when asked, after
    the last one."""
    assert len(lines) <= ROWS - (1 if end_with_line_end else 0)
    for line in lines:
        assert len(line) <= COLS and line.isascii(), line
    text = "\r\n".join(line.rstrip() for line in lines)
    if end_with_line_end:
        text += "\r\n"
    return text.encode("ascii")


# ----------------------------------------------------------------- fonts --

# Big letters, 8 x 9 pixels, for the title screen.
BIG = {
    "Z": ["########", "########", ".....##.", "....##..", "...##...",
          "..##....", ".##.....", "########", "########"],
    "O": [".######.", "########", "##....##", "##....##", "##....##",
          "##....##", "##....##", "########", ".######."],
    "R": ["#######.", "########", "##....##", "##....##", "#######.",
          "######..", "##..##..", "##...##.", "##....##"],
    "V": ["##....##", "##....##", "##....##", "##....##", ".##..##.",
          ".##..##.", "..####..", "..####..", "...##..."],
    "M": ["##....##", "###..###", "########", "##.##.##", "##....##",
          "##....##", "##....##", "##....##", "##....##"],
    "E": ["########", "########", "##......", "##......", "######..",
          "######..", "##......", "########", "########"],
    "L": ["##......", "##......", "##......", "##......", "##......",
          "##......", "##......", "########", "########"],
    "A": ["..####..", ".######.", "##....##", "##....##", "########",
          "########", "##....##", "##....##", "##....##"],
}

# Small letters, 5 x 5 pixels, for the menu banner and the ASCII screens.
SMALL = {
    "Z": ["#####", "...#.", "..#..", ".#...", "#####"],
    "O": [".###.", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "####.", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "M": ["#...#", "##.##", "#.#.#", "#...#", "#...#"],
    "E": ["#####", "#....", "####.", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#####"],
    "A": [".###.", "#...#", "#####", "#...#", "#...#"],
    " ": [".", ".", ".", ".", "."],
}


def word_bitmap(font, word, gap):
    height = len(next(iter(font.values())))
    rows = [""] * height
    for i, letter in enumerate(word):
        for y in range(height):
            rows[y] += ("." * gap if i else "") + font[letter][y]
    return rows


def ascii_word(font, word, gap, pixel="##"):
    blank = " " * len(pixel)
    return [line.replace("#", pixel).replace(".", blank)
            for line in word_bitmap(font, word, gap)]


# ---------------------------------------------------------------- screens --

def title_screen():
    c = Canvas()
    c.frame(1, 1, ROWS, COLS, LBLUE)
    c.center(1, " a door game of opposites ", LCYAN)

    zorvo = word_bitmap(BIG, "ZORVO", 2)
    merla = word_bitmap(BIG, "MERLA", 2)
    left = 1 + (COLS - len(zorvo[0]) - 1) // 2
    c.pixels(3, left, zorvo,
             [WHITE, YELLOW, YELLOW, YELLOW, YELLOW, BROWN, BROWN, RED, RED],
             BLUE)
    c.pixels(9, left, merla,
             [WHITE, LCYAN, LCYAN, LCYAN, LCYAN, CYAN, CYAN, LBLUE, LBLUE],
             BLUE)

    # A few stars around the letters.
    for r, col, ch, fg in [(3, 7, "*", WHITE), (5, 11, "·", DARKGREY),
                           (7, 5, "·", GREY), (10, 70, "*", YELLOW),
                           (4, 72, "·", GREY), (12, 9, "*", LCYAN),
                           (13, 74, "·", DARKGREY), (8, 68, "·", GREY),
                           (2, 40, "·", DARKGREY), (14, 37, "·", DARKGREY)]:
        c.put(r, col, ch, fg)

    c.center(15, "─────────  T h e   W o r d   G a m e   o f   O p p o s i t e s"
             "  ─────────", WHITE)
    for col in range(2, COLS):
        if c.get(15, col)[0] == "─":
            c.put(15, col, "─", BLUE)
    c.center(17, "Each day brings a new word.  Type its opposites, score ten",
             GREY)
    c.center(18, "points a letter, and capture all nine towns to win the round.",
             GREY)
    # Row 20, columns 29-53: the game's "Press Any Key to Continue".
    c.center(22, "One turn a day  ·  up to nine towns  ·  one winner a round",
             DARKGREY)
    for col in range(2, COLS):
        if c.get(22, col)[0] == "·":
            c.put(22, col, "·", LBLUE)
    return c.ans()


def title_screen_ascii():
    lines = [""]
    for line in ascii_word(SMALL, "ZORVO", 1):
        lines.append(" " * 10 + line)
    lines.append("")
    for line in ascii_word(SMALL, "MERLA", 1):
        lines.append(" " * 10 + line)
    lines += [
        "",
        " " * 25 + "The Word Game of Opposites",
        "",
        "      Each day brings a new word.  Type its opposites, score ten",
        "      points a letter, and capture all nine towns to win the round.",
    ]
    # The cursor ends on row 19; the game's prompt follows on row 20.
    return plain(lines)



MENU = [
    ("1", "Play today's turn"),
    ("2", "See the score list"),
    ("3", "See last round's winner"),
    ("4", "Read the help and rules"),
    ("5", "Return to the BBS"),
    # Taken only on a board that is in a league (league.cfg).
    ("6", "See the league standings"),
]


def main_menu():
    c = Canvas()
    c.frame(1, 1, ROWS, COLS, LBLUE)
    banner = word_bitmap(SMALL, "ZORVO MERLA", 2)
    c.tall_pixels(2, 1 + (COLS - len(banner[0]) - 1) // 2, banner,
                  [YELLOW, YELLOW, BROWN, LRED, RED], DARKGREY)

    # The menu panel with its shadow; the screen's name in its top edge.
    top, left, right = 8, 20, 60
    bottom = top + 2 * len(MENU) + 1
    c.fill(top, left, bottom, right, " ", GREY, BLUE)
    c.frame(top, left, bottom, right, LCYAN, BLUE, double=False)
    c.center(top, "[ Main Menu ]", WHITE, BLUE, left, right)
    for col in range(left + 2, right + 3):
        c.put(bottom + 1, col, "▀", DARKGREY, BLACK)
    for row in range(top + 1, bottom + 1):
        c.put(row, right + 1, "█", DARKGREY, BLACK)
        c.put(row, right + 2, "█", DARKGREY, BLACK)
    for i, (key, label) in enumerate(MENU):
        row = top + 2 + 2 * i
        c.text(row, left + 5, " " + key + " ", WHITE, CYAN)
        c.text(row, left + 10, label, WHITE if key != "5" else LCYAN, BLUE)

    prompt = "Your choice: "
    prompt_col = 1 + (COLS - len(prompt) - 2) // 2
    # Below the panel's shadow.
    prompt_row = bottom + 2
    c.text(prompt_row, prompt_col, prompt, YELLOW)
    # After the picture the cursor goes to the blank after the prompt, where
    # the game waits for the key.
    tail = ESC + "[%d;%dH" % (prompt_row, prompt_col + len(prompt))
    return c.ans(tail)


def main_menu_ascii():
    lines = [
        "",
        " " * 27 + "Z O R V O   M E R L A",
        " " * 27 + "---------------------",
        " " * 33 + "Main Menu",
        "",
    ]
    for key, label in MENU:
        lines.append(" " * 24 + key + "   " + label)
        lines.append("")
    lines.append(" " * 24 + "Your choice: ")
    # No line end: the cursor waits after the prompt (the blank stays).
    data = plain(lines, end_with_line_end=False)
    return data + b" "


# ------------------------------------------------------------------- map --

# Town boxes: (number, name, label row, label column, label width). The game
# writes "Unclaimed" (9 characters) or "Captured" (8) at these places; town
# 1 writes "Captured" five columns right of "Unclaimed", so its box is wider.
TOWNS = [
    (1, "Ashbury", 6, 5, 13),
    (2, "Kestrel", 6, 29, 9),
    (3, "Thornby", 6, 49, 9),
    (4, "Duskfen", 10, 60, 9),
    (5, "Saltby", 14, 5, 9),
    (6, "Merla", 12, 35, 9),
    (7, "Wrenby", 20, 5, 9),
    (8, "Oakhold", 20, 25, 9),
    (9, "Emberly", 20, 60, 9),
]

MAP_PROMPT_ROW, PROMPT_LEFT, PROMPT_RIGHT = 22, 29, 53

SEA, LAKE, GRASS, FOREST, HILLS, RIVER, ROAD, BRIDGE = (
    "sea", "lake", "grass", "forest", "hills", "river", "road", "bridge")


def inside(r, c, cr, cc, rr, rc):
    return ((r - cr) / rr) ** 2 + ((c - cc) / rc) ** 2 <= 1.0


def noise(r, c, k=0):
    """A fixed scatter, so that the picture is the same on every run."""
    return (r * 7919 + c * 104729 + k * 31337) % 97


def terrain(r, c):
    # West coast, with a bay between the fifth and the seventh town.
    west = [0, 3, 3, 2, 2, 3, 3, 3, 2, 2, 3, 3, 3, 3, 3, 6, 7, 5, 3, 3, 3, 3]
    if c <= west[r - 1]:
        return SEA
    # North-east coast.
    if (r <= 8 and c >= 74 - (r > 5)) or (r <= 12 and c >= 77) or c >= 78:
        return SEA
    if r == 22 or (r == 21 and 44 <= c <= 56):
        return SEA
    if inside(r, c, 15.6, 39, 1.9, 8.5):
        return LAKE
    if r <= 3 or (r == 4 and (20 <= c <= 26 or 50 <= c <= 58 or 62 <= c <= 72)):
        return GRASS if 30 <= c <= 33 else HILLS
    if 13 <= r <= 18 and inside(r, c, 15.5, 73.5, 3.2, 4):
        return HILLS
    if (inside(r, c, 9.5, 22, 1.8, 9.5) or inside(r, c, 17, 56, 1.7, 8)
            or inside(r, c, 15, 22, 1.6, 5)):
        return FOREST
    return GRASS


RIVERS = [(4, 46), (5, 45), (6, 45), (7, 44), (8, 44), (9, 45), (10, 46),
          (11, 46), (12, 46), (13, 46), (14, 46),
          (18, 41), (19, 42), (20, 42), (21, 43)]

ROADS = ([(6, c) for c in range(19, 28)] + [(6, c) for c in range(39, 48)]
         + [(r, 9) for r in range(8, 12)] + [(12, c) for c in range(9, 34)]
         + [(r, 36) for r in range(8, 11)] + [(8, c) for c in range(53, 65)]
         + [(12, c) for c in range(45, 64)] + [(r, 64) for r in range(12, 19)]
         + [(r, 9) for r in range(16, 19)] + [(20, c) for c in range(15, 24)]
         + [(20, c) for c in range(35, 59)])


def draw_land(c, r, col, kind):
    n = noise(r, col)
    if kind in (SEA, LAKE):
        wave = LBLUE if kind == SEA else LCYAN
        c.put(r, col, "≈" if n % 3 == 0 else " ", wave, BLUE)
    elif kind == RIVER:
        c.put(r, col, "≈", LCYAN, BLUE)
    elif kind == HILLS:
        c.put(r, col, "^", WHITE if n % 2 else GREY, BROWN)
    elif kind == FOREST:
        c.put(r, col, "τ" if n % 3 else "Φ", LGREEN if n % 4 else BLACK, GREEN)
    elif kind == ROAD:
        c.put(r, col, "·", YELLOW, GREEN)
    elif kind == BRIDGE:
        c.put(r, col, "═", BROWN, BLUE)
    else:
        c.put(r, col, '"' if n % 13 == 0 else " ", LGREEN, GREEN)


def town_box(c, number, name, row, col, width):
    top, left, bottom, right = row - 1, col - 1, row + 1, col + width
    c.fill(top, left, bottom, right, " ", WHITE, BLUE)
    c.frame(top, left, bottom, right, YELLOW, BLUE)
    c.center(top, " " + name + " ", WHITE, BLUE, left, right)
    c.center(bottom, " " + str(number) + " ", LCYAN, BLUE, left, right)


def town_map():
    c = Canvas()
    kinds = {}
    for r in range(2, ROWS):
        for col in range(2, COLS):
            kinds[(r, col)] = terrain(r, col)
    for pos in RIVERS:
        kinds[pos] = RIVER
    for pos in ROADS:
        kinds[pos] = BRIDGE if kinds[pos] in (RIVER, LAKE, SEA) else ROAD
    for (r, col), kind in kinds.items():
        draw_land(c, r, col, kind)

    for town in TOWNS:
        town_box(c, *town)

    c.frame(1, 1, ROWS, COLS, BROWN)
    title = "╡ The Realm of Zorvo Merla ╞"
    at = 1 + (COLS - len(title)) // 2
    c.text(1, at, title, YELLOW)
    c.put(1, at, "╡", BROWN)
    c.put(1, at + len(title) - 1, "╞", BROWN)

    # Row 22: the key to the map left and right of the game's prompt.
    c.fill(MAP_PROMPT_ROW, PROMPT_LEFT - 1, MAP_PROMPT_ROW, PROMPT_RIGHT + 1, " ",
           WHITE, BLUE)
    def legend(col, items):
        for symbol, fg, label in items:
            c.put(MAP_PROMPT_ROW, col, symbol, fg, BLUE)
            c.text(MAP_PROMPT_ROW, col + 1, label, GREY, BLUE)
            col += 1 + len(label)
    legend(3, [("^", WHITE, " hills  "), ("τ", LGREEN, " woods ")])
    legend(57, [("≈", LCYAN, " water  "), ("·", YELLOW, " road ")])

    for _, _, row, col, width in TOWNS:
        for k in range(width):
            assert c.get(row, col + k)[0] == " "
    for col in range(PROMPT_LEFT, PROMPT_RIGHT + 1):
        assert c.get(MAP_PROMPT_ROW, col)[0] == " "
    return c.ans()


def town_map_ascii():
    names = ["%d %s" % (n, name) for n, name, *_ in TOWNS]
    lines = [
        " " * 27 + "THE REALM OF ZORVO MERLA",
        "  Your towns, in order:  " + "  ".join(names[:5]),
        " " * 25 + "  ".join(names[5:]),
        "  Each line below is one town: Unclaimed, or Captured once it is yours.",
        "  " + "-" * 75,
    ]
    # Ends on row 5, so the labels that follow fill the rows below.
    return plain(lines)


# ------------------------------------------------------------------ main --

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data")
    files = {
        "ZORVO.ANS": title_screen(),
        "ZORVO.ASC": title_screen_ascii(),
        "MAIN.ANS": main_menu(),
        "MAIN.ASC": main_menu_ascii(),
        "map.ANS": town_map(),
        "map.ASC": town_map_ascii(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print("%-10s %5d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
