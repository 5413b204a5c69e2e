#!/bin/sh
# Lays out or updates a Zorvo Merla door directory.
#
#   make-door-dir [--template DIR] [--zorvo PATH] [--mkwords PATH] [--sample FILE]
#                 [--link] DOOR-DIRECTORY
#
# Copies the art (.ANS/.ASC), help.txt, words.txt, the day word files (*.dat)
# zorvo.cfg.sample and league.cfg.sample from the template directory, and the zorvo and mkwords
# programs (copied, or with --link as symbolic links to PATH). A file the
# sysop may have edited (words.txt, the art, help.txt) that differs from the
# one shipped stays as it is; the new one is written beside it as <name>.new
# and a line says so. When words.txt is kept, so are the day word files made
# from it. Node configurations (zorvo<node>.cfg), scores, bulletins and logs
# are never touched. A last line says what was laid out.
#
# Installed by the Debian package as /usr/share/zorvo/make-door-dir; without
# options the template is then /usr/share/zorvo/door and the programs are
# links to /usr/games/zorvo and /usr/lib/zorvo/mkwords.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
template=$here/door
zorvo=$here/../../games/zorvo
mkwords=$here/../../lib/zorvo/mkwords
sample=
link=
programs_given=
usage() {
  echo "usage: make-door-dir [--template DIR] [--zorvo PATH] [--mkwords PATH] [--sample FILE] [--link] DOOR-DIRECTORY" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --template) [ $# -ge 2 ] || usage; template=$2; shift 2 ;;
    --zorvo) [ $# -ge 2 ] || usage; zorvo=$2; programs_given=1; shift 2 ;;
    --mkwords) [ $# -ge 2 ] || usage; mkwords=$2; programs_given=1; shift 2 ;;
    --sample) [ $# -ge 2 ] || usage; sample=$2; shift 2 ;;
    --link) link=1; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# = 1 ] || usage
door=$1
# The installed programs are linked, so a package update reaches every door.
[ -n "$programs_given" ] || link=1
[ -d "$template" ] || { echo "make-door-dir: no template directory $template" >&2; exit 1; }
[ -n "$sample" ] || sample=$template/zorvo.cfg.sample
verb="Laid out"
[ ! -e "$door/zorvo" ] || verb="Updated"
mkdir -p "$door"

# Replaces DOOR/NAME by SRC whole: written beside it, then renamed.
put() {  # src name
  tmp="$door/.$2.$$"
  cp "$1" "$tmp"
  mv -f "$tmp" "$door/$2"
}

# An edited copy stays; the new one goes beside it. Returns 1 when kept.
put_editable() {  # src name
  if [ -e "$door/$2" ] && ! cmp -s "$1" "$door/$2"; then
    put "$1" "$2.new"
    echo "Kept your $2; the new one is $2.new."
    return 1
  fi
  put "$1" "$2"
}

shown=0
for f in "$template"/*.ANS "$template"/*.ASC "$template"/help.txt; do
  [ -f "$f" ] || continue
  put_editable "$f" "$(basename "$f")" || true
  shown=$((shown + 1))
done

words_kept=
if [ -f "$template/words.txt" ]; then
  put_editable "$template/words.txt" words.txt || words_kept=1
fi
if [ -n "$words_kept" ]; then
  echo "Kept your day word files (ant*.dat, anwd*.dat): run ./mkwords words.txt after editing words.txt."
fi
days=0
for f in "$template"/*.dat; do
  [ -f "$f" ] || continue
  [ -n "$words_kept" ] || put "$f" "$(basename "$f")"
  days=$((days + 1))
done

[ ! -f "$sample" ] || put "$sample" zorvo.cfg.sample
# The league file's sample only: league.cfg itself, which joins a league,
# is the sysop's to make.
[ ! -f "$template/league.cfg.sample" ] || put "$template/league.cfg.sample" league.cfg.sample

for prog in zorvo mkwords; do
  eval src=\$$prog
  if [ -n "$link" ]; then
    ln -sfn "$src" "$door/$prog"
  else
    tmp="$door/.$prog.$$"
    cp "$src" "$tmp"
    chmod 755 "$tmp"
    mv -f "$tmp" "$door/$prog"
  fi
done

how="copies"
[ -z "$link" ] || how="links to $zorvo and $mkwords"
echo "$verb $door: $shown display and help files, words.txt and $days day word files" \
  "(each kept where you edited it, as above), zorvo.cfg.sample, zorvo and mkwords ($how)."
