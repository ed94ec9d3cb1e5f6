// The names of the host error numbers the stand-in answers.
#include "calc/CalcError.h"
#include "hostsdk/Errors.h"
#include "hostsdk/Host.h"

namespace hostsim {
namespace {

// Pairs an error code with a readable name.
struct ErrorName {
    FMX_ErrorCode error;
    const char* name;
};

// Host codes and calculation codes are searched together. If two codes have the same value, the
// earlier entry wins.
constexpr ErrorName kErrorNames[] = {
    {fmx::kErrGeneric, "generic error"},
    {fmx::kErrOutOfMemory, "out of memory"},
    {fmx::kErrNotFound, "not found"},
    {fmx::kErrInvalidArgument, "invalid argument"},
    {fmx::kErrFileMissing, "file missing"},
    {fmx::kErrScriptMissing, "script missing"},
    {fmx::kErrSQL, "SQL error"},
    {calc::kCalcError, "calculation error"},
    {calc::kTooFewArguments, "too few arguments"},
    {calc::kTooManyArguments, "too many arguments"},
    {calc::kUnexpectedEnd, "unexpected end of the expression"},
    {calc::kValueExpected, "a value was expected"},
    {calc::kUnterminatedText, "text without its closing quotation mark"},
    {calc::kUnbalancedParenthesis, "unbalanced parenthesis"},
    {calc::kOperatorOrFunctionUnknown, "operator missing or function unknown"},
};

}  // namespace

// Returns nullptr for codes not in the table, so callers must check the result before using it as
// text.
const char* error_name(FMX_ErrorCode error) {
    for (const ErrorName& entry : kErrorNames)
        if (entry.error == error) return entry.name;
    return nullptr;
}

}  // namespace hostsim
