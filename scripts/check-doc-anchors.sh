#!/bin/sh
# Checks the source anchors of the documentation pages:
#   [`TmplTree.cpp:1114`](../src/framework/TmplTree.cpp#L1114) `TDbTreeQueryTemplate::BuildDetailQuery`
# The linked file must exist and its line must hold the symbol: its last `::` part as a whole
# word, on a line shaped like its definition; the link text must name the same file and line.
#
#   check-doc-anchors.sh [--fix] [doc-folder]
#
# Lists every broken anchor and exits 1. With --fix, a broken anchor whose symbol is defined on
# exactly one line of its file is re-pointed there (link text and #L); the ones it cannot re-point
# are listed and the exit status is 1. The folder defaults to the repository's doc/.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
fix=0
if [ "${1:-}" = "--fix" ]; then
    fix=1
    shift
fi
docdir=${1:-$root/doc}
if [ ! -d "$docdir" ]; then
    echo "check-doc-anchors: no folder $docdir" >&2
    exit 1
fi

status=0
total=0
for page in "$docdir"/*.md; do
    [ -f "$page" ] || continue
    tmp="$page.anchors.$$"
    # The awk program prints the problems to stderr and the count of anchors and of remaining
    # broken ones to stdout; in --fix mode it also writes the re-pointed page to $tmp.
    counts=$(awk -v page="$page" -v fix="$fix" -v out="$tmp" '
function basename(p) { sub(/.*\//, "", p); return p }
function dirname(p) { if (p !~ /\//) return "."; sub(/\/[^\/]*$/, "", p); return p }
function isident(c) { return c ~ /[A-Za-z0-9_]/ }
# True when text holds word as a whole identifier.
function hasword(text, word,    pos, rest, before, after) {
    rest = text
    while ((pos = index(rest, word)) > 0) {
        before = pos > 1 ? substr(rest, pos - 1, 1) : ""
        after = substr(rest, pos + length(word), 1)
        if (!isident(before) && !isident(after)) return 1
        rest = substr(rest, pos + 1)
    }
    return 0
}
# Reads a file once; its line count, or -1 when it cannot be read.
function load(f,    line, n, r) {
    if (f in nlines) return nlines[f]
    n = 0
    while ((r = (getline line < f)) > 0) { n++; text[f, n] = line }
    close(f)
    nlines[f] = (r < 0 && n == 0) ? -1 : n
    return nlines[f]
}
# The code of a line: without a line comment, nothing of an #include.
function code(line) { sub(/\/\/.*/, "", line); return line ~ /^[ \t]*#[ \t]*include/ ? "" : line }
function indented(line) { return line ~ /^[ \t]/ }
function declaration(line) { return line ~ /;[ \t]*(\/\/.*)?$/ }
# True when the line can be where sym is defined: it names sym whole ("Class::name") or it is
# shaped like a definition of the name ("type name(" in a class body), and it is no declaration
# or call ending with ";". A call "x->name(" or a comment naming it does not count.
function holds(line, sym, name) {
    line = code(line)
    if (line == "" || declaration(line)) return 0
    if (hasword(line, sym)) return 1
    return hasword(line, name) && line ~ ("(^|[ \t*&~])" name "[ \t]*\\(")
}
# The single line of f that defines sym, or 0 (none) / -1 (several).
function definition(f, sym,    n, i, name, qual, pat, found, line, pre, from, to, inline) {
    n = load(f)
    name = sym; sub(/.*::/, "", name)
    # "A::B::name" is looked for as "B::name(", a plain name as "name(" or a class head.
    qual = ""
    if (index(sym, "::") > 0) { qual = sym; sub(/::[^:]*$/, "", qual); sub(/.*::/, "", qual) }
    pat = (qual != "" ? qual "::" : "") name "("
    found = 0
    # Definitions out of a class start at the left margin; declarations end with ";".
    for (i = 1; i <= n; i++) {
        line = text[f, i]
        if (indented(line) || declaration(line) || line ~ /^\/\//) continue
        if (index(line, pat) > 0) {
            pre = substr(line, 1, index(line, pat) - 1)
            if (qual == "" && pre != "" && substr(pre, length(pre), 1) !~ /[ *&]/) continue
            if (found) return -1
            found = i
        } else if (qual == "" && line ~ ("^(class|struct|enum|enum class) " name "([ :{]|$)")) {
            if (found) return -1
            found = i
        }
    }
    if (found) return found
    # Then a member defined inside its class body: "type name(" on an indented line.
    from = 1; to = n
    if (qual != "") {
        from = 0
        for (i = 1; i <= n; i++)
            if (text[f, i] ~ ("^(class|struct) " qual "([ :{]|$)") && !declaration(text[f, i])) {
                from = i
                break
            }
        if (!from) return 0
        for (to = from; to < n && text[f, to] !~ /^};/; to++) { }
    }
    inline = "^[ \t]+[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&]" name "\\("
    for (i = from; i <= to; i++) {
        line = text[f, i]
        if (!indented(line) || declaration(line)) continue
        if (line ~ /^[ \t]*(\/\/|return |throw |else |case )/) continue
        if (line !~ inline) continue
        if (found) return -1
        found = i
    }
    return found
}
function problem(msg) { printf "%s:%d: %s\n", page, lineno, msg > "/dev/stderr" }
{
    lineno = NR
    rest = $0
    result = ""
    while (match(rest, /\[`[^`]+:[0-9]+`\]\([^)#]+#L[0-9]+\) ?`[^`]+`/)) {
        anchor = substr(rest, RSTART, RLENGTH)
        result = result substr(rest, 1, RSTART - 1)
        rest = substr(rest, RSTART + RLENGTH)
        anchors++

        label = anchor; sub(/^\[`/, "", label); sub(/`\].*/, "", label)
        labelfile = label; sub(/:[0-9]+$/, "", labelfile)
        labelline = label; sub(/.*:/, "", labelline)
        path = anchor; sub(/^[^(]*\(/, "", path); sub(/#L.*/, "", path)
        target = anchor; sub(/^[^#]*#L/, "", target); sub(/\).*/, "", target)
        sym = anchor; sub(/^[^)]*\) ?`/, "", sym); sub(/`$/, "", sym)
        name = sym; sub(/.*::/, "", name)
        file = (path ~ /^\//) ? path : dirname(page) "/" path

        why = ""
        n = load(file)
        if (n < 0) why = "no file " path
        else if (basename(path) != labelfile) why = "link text names " labelfile ", link " basename(path)
        else if (labelline + 0 != target + 0) why = "link text line " labelline ", link line " target
        else if (target + 0 < 1 || target + 0 > n) why = "line " target " is past the end of " path
        else if (!holds(text[file, target + 0], sym, name)) why = "line " target " of " path " does not hold " name

        if (why != "" && fix && n >= 0) {
            d = definition(file, sym)
            if (d > 0) {
                printf "%s:%d: %s re-pointed to %s:%d\n", page, lineno, sym, path, d > "/dev/stderr"
                anchor = "[`" basename(path) ":" d "`](" path "#L" d ") `" sym "`"
                why = ""
            } else if (d < 0) {
                why = why "; " sym " is defined on several lines"
            } else {
                why = why "; no definition of " sym " found"
            }
        }
        if (why != "") { broken++; problem(anchor ": " why) }
        result = result anchor
    }
    if (fix) print result rest > out
}
END { printf "%d %d\n", anchors + 0, broken + 0 }
' "$page") || { rm -f "$tmp"; exit 1; }
    found=${counts% *}
    bad=${counts#* }
    total=$((total + found))
    [ "$bad" -eq 0 ] || status=1
    if [ "$fix" -eq 1 ] && [ -f "$tmp" ] && ! cmp -s "$tmp" "$page"; then
        cat "$tmp" > "$page"
    fi
    rm -f "$tmp"
done

if [ "$total" -eq 0 ]; then
    echo "check-doc-anchors: no source anchors in $docdir/*.md" >&2
    exit 1
fi
if [ "$status" -eq 0 ]; then
    echo "check-doc-anchors: $total anchors hold"
fi
exit "$status"
