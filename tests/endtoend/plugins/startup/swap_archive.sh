#!/bin/sh
# swap_archive.sh PLUGIN.fmx ITS.jar OTHER.jar OUT.fmx
# A plug-in file is the wrapper, the split marker, the bridge and the JAR end
# to end: OUT is PLUGIN with its JAR replaced by OTHER, so that archives a
# packer would refuse can still be tried in the host.
set -eu
plugin=$1 jar=$2 other=$3 out=$4
keep=$(( $(stat -c %s "$plugin") - $(stat -c %s "$jar") ))
head -c "$keep" "$plugin" >"$out.part"
cat "$other" >>"$out.part"
mv "$out.part" "$out"
