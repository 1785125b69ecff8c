# Folds Markdown to 72 columns (or -v width=N) a paragraph at a time: the
# lines of a paragraph or of a list item are joined, then broken at
# blanks outside inline code, a list item's further lines indented by
# two: a code span stays on one line, so that it pastes whole. Headings
# and fenced code blocks stay as they are.
BEGIN { if (!width) width = 72 }
# The length of the back-quote run that opens the code span still open
# after `word`, given the one open before it ("open"; 0: none). A span
# closes at the next run of as many back quotes.
function span(word, open,   run) {
  while (match(word, /`+/)) {
    run = RLENGTH
    if (!open) open = run
    else if (run == open) open = 0
    word = substr(word, RSTART + run)
  }
  return open
}
function flush(   words, n, m, i, line, indent, open) {
  if (text == "") return
  n = split(text, words, " ")
  # The words of a code span become one, so that it is never broken.
  m = 0
  for (i = 1; i <= n; i++) {
    if (open) words[m] = words[m] " " words[i]
    else words[++m] = words[i]
    open = span(words[i], open)
  }
  n = m
  indent = substr(text, 1, 2) == "- " ? "  " : ""
  line = words[1]
  for (i = 2; i <= n; i++) {
    if (length(line) + 1 + length(words[i]) > width) {
      print line
      line = indent words[i]
    } else {
      line = line " " words[i]
    }
  }
  print line
  text = ""
}
/^```/ { flush(); fence = !fence; print; next }
fence { print; next }
/^$/ || /^#/ { flush(); print; next }
/^- / { flush() }
{ sub(/^ +/, ""); text = text == "" ? $0 : text " " $0 }
END { flush() }
