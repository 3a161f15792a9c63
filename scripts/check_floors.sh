#!/usr/bin/env bash
# Fails when a file in src/ includes a folder on its own floor or above: each folder builds only on the floors
# below it, so that a load's data flows one way. A folder may include itself; include/ is open to all.
#
#   scripts/check_floors.sh [ROOT]     (prints every offending include as file:line, then a count)
set -u -o pipefail

ROOT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$ROOT" || exit 2

# folder floor (the table in CONTRIBUTING.md); the host is included as "orv/", the public header as "objimporter/"
FLOORS='
importer 7
writer 7
scene 6
obj 6
material 5
source 4
model 3
memory 2
host 1
'

mapfile -t files < <(find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
awk -v floors="$FLOORS" '
BEGIN {
  n = split(floors, rows, "\n")
  for (i = 1; i <= n; i++) if (split(rows[i], f, " ") == 2) floor[f[1]] = f[2]
  bad = 0
}
FNR == 1 {
  split(FILENAME, parts, "/")
  from = parts[2]
  if (!(from in floor)) { printf "%s: folder src/%s has no floor\n", FILENAME, from; bad++ }
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
  line = $0
  sub(/^[^"]*"/, "", line)
  sub(/".*$/, "", line)
  if (index(line, "/") == 0) next # beside the file itself
  to = line
  sub(/\/.*$/, "", to)
  if (to == "orv") to = "host"
  if (to == "objimporter" || to == from || !(from in floor)) next
  if (!(to in floor)) {
    printf "%s:%d: includes \"%s\": folder %s has no floor\n", FILENAME, FNR, line, to
    bad++
  } else if (floor[to] >= floor[from]) {
    printf "%s:%d: includes \"%s\": %s (floor %d) may not include %s (floor %d)\n", FILENAME, FNR, line, from,
           floor[from], to, floor[to]
    bad++
  }
}
END {
  if (bad) { printf "%d include(s) against the floors\n", bad; exit 1 }
  print "every include in src/ goes down a floor"
}' "${files[@]}"
