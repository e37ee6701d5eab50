#!/bin/sh
# The setup that the demo's update server offers. It installs nothing: it only tells that
# the update check of the demo went the whole way (version, release notes, download,
# signature check, start of the setup). scripts/demo-server.sh puts in the version.
text="Demo-Update {VERSION}: Das Setup wurde nach geprüfter Signatur gestartet. Es wurde nichts installiert."
printf '\n*** %s ***\n\n' "$text"
# Beside the setup, in the download folder, for whoever looks later.
printf '%s %s\n' "$(date '+%d.%m.%Y %H:%M:%S')" "$text" >> Demo-Update.log
