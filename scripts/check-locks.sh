#!/usr/bin/env bash
# Fails on a bare mutex or a hand-made condition-variable wait in production code outside server/base/
# and server/net/ that scripts/lock-allowlist.txt does not name. Shared state belongs in Guarded<T>
# (base/Guarded.h), a queue of work in WorkQueue or the main loop; the few that stay bare are listed in
# the allow-list, one line each, "path name: reason", kept sorted.
# Lists entries of the allow-list that no longer match anything (remove them), without failing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
allow=scripts/lock-allowlist.txt

# Declarations of a mutex or condition variable (member, namespace scope or function-static), one per
# line as "path name".
type='((static|mutable|inline|thread_local)\s+)*(std::(recursive_|shared_|timed_|recursive_timed_)?(mutex|condition_variable(_any)?)|(velmar::)?CriticalSection)'
found=$(git ls-files --cached --others --exclude-standard 'server/*.h' 'server/*.cpp' 'annotation/*.h' 'annotation/*.cpp' |
    grep -vE '^server/(base|net)/|/(tests|testing|bench|fuzz)/' |
    xargs grep -HE "^\s*$type\s+[A-Za-z_][A-Za-z0-9_]*\s*(\{\s*\})?\s*[,;]" |
    sed -E 's#//.*##' |
    sed -E "s/^([^:]+):\s*$type\s+/\1 /; s/\{\s*\}//g; s/;.*//" |
    awk '{ path = $1; $1 = ""; n = split($0, names, ","); for (i = 1; i <= n; ++i) { gsub(/[ \t]/, "", names[i]); print path " " names[i] } }' |
    LC_ALL=C sort -u || true)

entries() { grep -vE '^\s*(#|$)' "$allow" || true; }
listed=$(entries | sed -E 's/^([^ ]+) ([^:]+):.*/\1 \2/' | LC_ALL=C sort -u)

status=0
if entries | grep -vqE '^[^ ]+ [A-Za-z_][A-Za-z0-9_]*: .+'; then
    echo "lock check: every line of $allow must read \"path name: reason\":"
    entries | grep -vE '^[^ ]+ [A-Za-z_][A-Za-z0-9_]*: .+'
    status=1
fi
if ! entries | LC_ALL=C sort -c 2>/dev/null; then
    echo "lock check: $allow is not sorted (LC_ALL=C sort)"
    status=1
fi

new=$(LC_ALL=C comm -23 <(printf '%s\n' "$found") <(printf '%s\n' "$listed") | sed '/^$/d')
if [ -n "$new" ]; then
    echo "lock check: bare mutexes or condition variables outside server/base/ and server/net/:"
    printf '%s\n' "$new" | sed 's/^/  /'
    echo "Put the state in Guarded<T> (base/Guarded.h) or the work in a WorkQueue; where it must stay"
    echo "bare, add \"path name: reason\" to $allow."
    status=1
fi
stale=$(LC_ALL=C comm -13 <(printf '%s\n' "$found") <(printf '%s\n' "$listed") | sed '/^$/d')
if [ -n "$stale" ]; then
    echo "lock check: allow-list entries that match nothing any more (remove them from $allow):"
    printf '%s\n' "$stale" | sed 's/^/  /'
fi
[ "$status" -eq 0 ] && echo "lock check: $(printf '%s\n' "$found" | sed '/^$/d' | wc -l) bare locks, all in $allow"
exit "$status"
