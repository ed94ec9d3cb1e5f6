#!/usr/bin/env bash
# The Maven path end to end, offline: install the runtime and API with their
# sources and javadoc JARs, build the plug-in template with `mvn package`, and
# run the .fmx it writes in the host simulator.
#   maven_template_test.sh SOURCE_DIR WORK_DIR FMXPACK FMHOST JAR_TOOL
set -euo pipefail
source_dir=$1 work=$2 fmxpack=$3 fmhost=$4 jar_tool=$5

# The local repository stays between runs (it holds copies of Debian's Maven
# plug-ins); the artifacts under test never do.
repository=$work/repository
rm -rf "$repository/com/corvane" "$work/java" "$work/template"
# Maven is a short-lived JVM here: a quick start beats peak speed.
export MAVEN_OPTS="-XX:TieredStopAtLevel=1 -XX:+UseSerialGC"
maven() { "$source_dir/scripts/mvn-offline" --quiet -Dmaven.repo.local="$repository" "$@"; }

maven -f "$source_dir/java/pom.xml" -Dambrix.build.directory="$work/java" install
installed=$repository/com/corvane/ambrix/ambrix-child/0.1
for jar in ambrix-child-0.1.jar ambrix-child-0.1-sources.jar ambrix-child-0.1-javadoc.jar; do
  [[ -s $installed/$jar ]] || { echo "FAIL: mvn install left no $jar in $installed"; exit 1; }
done
javadoc_members=$("$jar_tool" tf "$installed/ambrix-child-0.1-javadoc.jar")
grep -qx 'com/corvane/ambrix/api/Plugin.html' <<<"$javadoc_members" ||
  { echo "FAIL: the javadoc JAR lacks the API's pages"; exit 1; }

maven -f "$source_dir/examples/maven-plugin/pom.xml" -Dambrix.build.directory="$work/template" \
  -Dambrix.fmxpack="$fmxpack" package
plugin=$work/template/my-plugin-1.0.fmx
[[ -s $plugin ]] || { echo "FAIL: mvn package wrote no $plugin"; exit 1; }

output=$("$fmhost" "$plugin" strings 'eval MYPL_Upper("louder")' 2>&1) || { echo "$output"; echo "FAIL: fmhost"; exit 1; }
for expected in '128 My Plugin' '131 MYPL1nnYnnn' 'LOUDER'; do
  grep -qxF -- "$expected" <<<"$output" || { echo "$output"; echo "FAIL: no line '$expected'"; exit 1; }
done
echo "the template built with Maven runs in the host simulator"
