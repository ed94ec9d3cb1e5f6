// The two code vocabularies are written once in C++ and once in Java; the
// child and the bridge only understand each other while the numbering agrees.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channel/CodeToChild.h"
#include "channel/CodeToParent.h"

namespace corvane {
namespace {

using CodeList = std::vector<std::pair<std::string, int>>;

// The constants of the Java enum `name` in `file`, in their order: each
// `constant(number)` before the first ';' of the enum's body.
CodeList java_enum_constants(const std::string& file, const std::string& name) {
    std::ifstream in(std::string(JAVA_CHILD_SOURCE_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const auto opening = source.find("enum " + name + " {");
    if (opening == std::string::npos) return {};
    const auto end = source.find(';', opening);
    const std::string body = source.substr(opening, end - opening);
    CodeList constants;
    const std::regex constant(R"(\b([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(-?\d+)\s*\))");
    for (std::sregex_iterator at(body.begin(), body.end(), constant), done; at != done; ++at)
        constants.emplace_back((*at)[1].str(), std::stoi((*at)[2].str()));
    return constants;
}

const CodeList& codes_to_parent() {
    static const CodeList codes = {
#define CORVANE_LISTED_CODE(name, value) {#name, value},
        CORVANE_CODES_TO_PARENT(CORVANE_LISTED_CODE, CORVANE_LISTED_CODE)
#undef CORVANE_LISTED_CODE
    };
    return codes;
}

const CodeList& codes_to_child() {
    static const CodeList codes = {
#define CORVANE_LISTED_CODE(name, value) {#name, value},
        CORVANE_CODES_TO_CHILD(CORVANE_LISTED_CODE)
#undef CORVANE_LISTED_CODE
    };
    return codes;
}

TEST(CodeTables, CppAndJavaNumberEveryCodeAlike) {
    struct Vocabulary {
        const char* java_file;
        const char* java_enum;
        const CodeList& cpp;
    };
    for (const Vocabulary& vocabulary : {Vocabulary{"CodeToParent.java", "CodeToParent", codes_to_parent()},
                                         Vocabulary{"CodeToChild.java", "CodeToChild", codes_to_child()}}) {
        SCOPED_TRACE(vocabulary.java_enum);
        const CodeList java = java_enum_constants(vocabulary.java_file, vocabulary.java_enum);
        ASSERT_FALSE(java.empty()) << "no constants read from " << vocabulary.java_file;
        EXPECT_EQ(java, vocabulary.cpp);
    }
}

TEST(CodeTables, PrintedNamesComeFromTheList) {
    EXPECT_EQ(to_string(CodeToParent::register_scroll_event), "CodeToParent::register_scroll_event");
    EXPECT_EQ(to_string(static_cast<CodeToParent>(4000)), "");
}

}  // namespace
}  // namespace corvane
