#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fmxpack {

// The main section of a JAR manifest: attributes in the order they are
// written. Names compare exactly, as the bridge reads them.
class Manifest {
public:
    // Replaces the value of an attribute in place, or appends it.
    void set(const std::string& name, const std::string& value);
    // Nullptr when the attribute is absent.
    const std::string* find(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }

private:
    std::vector<std::pair<std::string, std::string>> attributes_;
};

// Reads manifest text as the JDK's jar tool does: lines end in LF, CR LF or
// CR; "name: value"; a line starting with a blank continues the value above;
// the first empty line ends the main section. The last line needs no line
// end. Throws pack_error naming source and line for anything else, sections
// after the main one included.
Manifest parse_manifest_text(const std::string& text, const std::string& source);

// Why a value cannot stand in a manifest (it holds a line break or a NUL);
// empty when it can.
std::string manifest_value_problem(const std::string& value);

// The manifest as it is stored in an archive: "Manifest-Version" first, then
// the attributes in order, each line ending in CR LF and holding at most 70
// bytes, so that the bridge's reader with its 72-byte line buffer reads every
// line; longer values go on in continuation lines, never cut inside a UTF-8
// character. An empty line ends the section.
std::string render_manifest(const Manifest& manifest);

}  // namespace fmxpack
