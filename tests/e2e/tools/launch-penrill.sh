#!/bin/sh
# Started by WebKitWebDriver in place of penrill: runs it in $PENRILL_CWD (when
# set) and records its exit status in $PENRILL_STATUS_FILE (when set).
[ -n "$PENRILL_CWD" ] && cd "$PENRILL_CWD"
"$PENRILL_BINARY" "$@"
status=$?
[ -n "$PENRILL_STATUS_FILE" ] && echo "$status" > "$PENRILL_STATUS_FILE"
exit "$status"
