#!/bin/bash
# Refreshes translations/FOLDER_zh_CN.ts from the messages in the sources of
# each folder (QCoreApplication::translate, tr): new messages come in as
# unfinished, messages no longer in the sources go. Then write the Chinese of
# each unfinished message into the .ts (any text editor, or Qt Linguist) and
# remove its type="unfinished".
#   --check   change nothing; fail when a message has no Chinese or a .ts is stale
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)

check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

# folder name, then the files it holds (data/ itself without its subfolders)
folder_files() {
  case "$1" in
    data) find data -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) | sort ;;
    *) find "$(folder_path "$1")" \( -name '*.cpp' -o -name '*.h' \) | sort ;;
  esac
}
folder_path() {
  case "$1" in
    workbook | jet | target) echo "data/$1" ;;
    *) echo "$1" ;;
  esac
}

status=0
for folder in app convert data jet target tools workbook; do
  ts=translations/${folder}_zh_CN.ts
  out=$ts
  if [ $check = 1 ]; then
    out=$(mktemp --suffix=.ts)
    cp "$ts" "$out"
  fi
  # No source locations: line numbers in the .ts would conflict on every merge.
  mapfile -t files < <(folder_files "$folder")
  # lupdate's warnings (a tr() it cannot place, say) fail the check.
  if ! "$lupdate" -silent -locations none -no-obsolete -source-language en \
    -target-language zh_CN "${files[@]}" -ts "$out" 2>"$out.log" || [ -s "$out.log" ]; then
    cat "$out.log" >&2
    status=1
  fi
  rm -f "$out.log"
  if [ $check = 1 ]; then
    if ! cmp -s "$ts" "$out"; then
      echo "update-translations: $ts is not up to date; run scripts/update-translations.sh" >&2
      status=1
    fi
    if grep -q 'type="unfinished"' "$out"; then
      echo "update-translations: messages without Chinese in $ts:" >&2
      grep -B2 'type="unfinished"' "$out" | grep '<source>' >&2 || true
      status=1
    fi
    rm -f "$out"
  fi
done
exit $status
