/*
 * Evaluates a parsed expression tree recursively: std::visit sends each node's content to a
 * handler. Literals become host values, and negations and operator chains go to negate and apply.
 * A call goes first to a function registered with Host, then to a built-in, and otherwise fails as
 * unknown. Failures of plug-in functions become CalcError carrying the function's name, while
 * bad_alloc passes through unchanged.
 */
#include "Interpreter.h"

#include "Builtins.h"
#include "CalcError.h"
#include "Operators.h"
#include "Values.h"

#include <fmt/format.h>

#include <exception>
#include <new>

namespace hostsim::calc {
namespace {

// Merges the lambdas below into one visitor with an overloaded call operator.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// A negative max_args means there is no upper limit. Example: min 1 and max -1 with 0 arguments
// throw kTooFewArguments.
void check_argument_count(const std::string& name, std::size_t given, long min_args, long max_args) {
    if (static_cast<long>(given) < min_args)
        throw CalcError(kTooFewArguments, fmt::format("{} needs at least {} arguments", name, min_args));
    if (max_args >= 0 && static_cast<long>(given) > max_args)
        throw CalcError(kTooManyArguments, fmt::format("{} takes at most {} arguments", name, max_args));
}

}  // namespace

fmx::Data Interpreter::evaluate(const Node& node) const {
    return std::visit(Overloaded{
                          [](const NumberLiteral& literal) {
                              fmx::FixPt number;
                              // Digits that FixPt::AssignText rejects become a CalcError.
                              if (!number.AssignText(literal.digits)) throw CalcError(kCalcError, "bad number");
                              return number_value(number);
                          },
                          [](const TextLiteral& literal) { return text_value(literal.value); },
                          [this](const Negate& negation) { return negate(evaluate(*negation.operand)); },
                          [this](const Chain& chain) { return evaluate_chain(chain); },
                          [this](const Call& call) { return evaluate_call(call); },
                      },
                      node.content);
}

// Folds the chain strictly left to right. Example: first 1 with rest (+,2),(*,3) gives (1+2)*3 =
// 9, so any precedence must come from nested nodes.
fmx::Data Interpreter::evaluate_chain(const Chain& chain) const {
    fmx::Data value = evaluate(*chain.first);
    for (const auto& [op, operand] : chain.rest) value = apply(op, value, evaluate(*operand));
    return value;
}

std::vector<fmx::Data> Interpreter::evaluate_arguments(const Call& call) const {
    std::vector<fmx::Data> values;
    values.reserve(call.arguments.size());
    for (const NodePtr& argument : call.arguments) values.push_back(evaluate(*argument));
    return values;
}

fmx::Data Interpreter::evaluate_call(const Call& call) const {
    // A registered function wins over a built-in of the same name. Its count is checked before any
    // argument is evaluated.
    if (const auto function = Host::instance().find_function(call.name)) {
        check_argument_count(function->name, call.arguments.size(), function->min_args, function->max_args);
        fmx::DataVect parameters;
        for (const fmx::Data& value : evaluate_arguments(call)) parameters.PushBack(value);
        fmx::Data result;
        FMX_ErrorCode error = 0;
        try {
            error = function->entry(function->function_id, env_, parameters, result);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& failure) {
            throw CalcError(kCalcError, fmt::format("{} ended with an exception: {}", function->name, failure.what()),
                            function->name);
        } catch (...) {
            throw CalcError(kCalcError, fmt::format("{} ended with an exception", function->name), function->name);
        }
        // A nonzero answer from the plug-in becomes the CalcError code itself.
        if (error != 0)
            throw CalcError(error, fmt::format("{} answered error {}", function->name, error), function->name);
        return result;
    }
    if (const Builtin* builtin = find_builtin(call.name)) {
        check_argument_count(builtin->name, call.arguments.size(), static_cast<long>(builtin->min_args),
                             static_cast<long>(builtin->max_args));
        return builtin->run(evaluate_arguments(call));
    }
    throw CalcError(kOperatorOrFunctionUnknown, fmt::format("unknown function {}", call.name));
}

}  // namespace hostsim::calc
