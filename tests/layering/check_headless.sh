#!/bin/sh
# Fails when one of the given programs loads Qt Gui or Qt Widgets, directly or through another
# library (ldd lists the whole closure).
status=0
for program in "$@"; do
    if ! libs=$(ldd "$program"); then
        echo "cannot list the libraries of $program"
        status=1
        continue
    fi
    bad=$(printf '%s\n' "$libs" | grep -oE 'libQt6(Gui|Widgets)\.so[^ ]*' | sort -u | tr '\n' ' ')
    if [ -n "$bad" ]; then
        echo "$program loads $bad"
        status=1
    else
        echo "$program: no Qt Gui, no Qt Widgets"
    fi
done
exit $status
