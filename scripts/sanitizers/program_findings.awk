# Reads ThreadSanitizer's logs and prints every report that is not the desktop libraries' own; the
# exit status is 1 when it printed any.
#
# The desktop libraries (GLib, GObject, GIO, GDK, GTK, WebKit, JavaScriptCore, fontconfig) are not
# instrumented, so the detector sees their memory accesses only through its interceptors (memcpy,
# free, close, ...). Such an access's stack starts with the interceptor's frames; the first frame
# below them outside the C and C++ run-time libraries (which the program and the libraries both
# call, strdup say) is the function that made the access. A data race is the libraries' own when
# every access of it whose stack is known was made by one of them: they hand data between their
# threads through futexes and atomics the detector cannot see, so each hand-off looks like a race.
# A race with an access made by the program's code (its frame on top, or right under the
# interceptor's) is the program's, whatever library frames lie beneath: the GLib main loop under
# every callback, the WebKit signal under a page's message. Any other kind of report is the
# program's too, unless scripts/sanitizers/tsan.supp suppressed it.
#
# No suppression can draw this line: a `race:` entry matches any frame of any stack of a report
# (the main loop beneath the program's own code included), `race_top:` sees only the interceptor
# on top of every access the libraries make, and most of their functions have no symbol to name.

BEGIN {
  libraries = "^(libglib-2\\.0|libgobject-2\\.0|libgio-2\\.0|libgdk-3|libgtk-3|libwebkit2gtk-4\\.1|libjavascriptcoregtk-4\\.1|libfontconfig)\\.so"
}

function frame_module(line) {
  if (match(line, /\([^ ()]+\+0x[0-9a-f]+\)$/)) {
    line = substr(line, RSTART + 1, RLENGTH - 2)
    sub(/\+0x[0-9a-f]+$/, "", line)
    return line
  }
  return ""
}

/^WARNING: ThreadSanitizer: / {
  in_report = 1
  report = ""
  race = ($0 ~ /: data race \(/)
  known = 0
  theirs = 0
  in_access = 0
}

in_report { report = report $0 "\n" }

in_report && /^  (Previous )?([Aa]tomic )?([Rr]ead|[Ww]rite) of size / {
  in_access = 1
  placed = 0
  next
}

in_report && /^  [^ ]/ { in_access = 0 }

in_report && in_access && !placed && /^    #[0-9]+ / {
  module = frame_module($0)
  if (module ~ /^(libtsan|libc|libstdc\+\+)\.so/) next
  placed = 1
  known++
  if (module ~ libraries) theirs++
}

in_report && /^SUMMARY: ThreadSanitizer: / {
  in_report = 0
  if (!(race && known > 0 && theirs == known)) {
    printf "%s\n", report
    printed++
  }
}

END { exit printed > 0 }
