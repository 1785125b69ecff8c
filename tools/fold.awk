# Folds Markdown to 72 columns (or -v width=N) a paragraph at a time: the
# lines of a paragraph or of a list item are joined, then broken at
# blanks, a list item's further lines indented by two. Headings and
# fenced code blocks stay as they are.
BEGIN { if (!width) width = 72 }
function flush(   words, n, i, line, indent) {
  if (text == "") return
  n = split(text, words, " ")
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
