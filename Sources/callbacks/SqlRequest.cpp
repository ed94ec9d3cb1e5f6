/*
 * Reads the part of a SQL callback that both SQL forms share from the child's stream, and turns
 * its parameters into host values. read_head comes first and reads the statement, then the file
 * name. The handler then reads any separators of its own before calling read_parameters on the
 * same stream. bound_parameters only converts what read_parameters gathered, so it yields an empty
 * vector if it is called before any parameter is read.
 */
#include "callbacks/SqlRequest.h"

#include <fmt/format.h>

#include "callbacks/CallbackLimits.h"
#include "exception/TobrinException.h"

namespace corvane {

SqlRequest SqlRequest::read_head(FILE_PTR in) {
    LogManager::debug("Executing SQL");
    SqlRequest request;
    request.sql = StreamUtils::read_unicode_bytes(in);
    LogManager::debug("Sql: {}", Utf8Of{request.sql});
    request.file_name = StreamUtils::read_unicode_bytes(in);
    LogManager::debug("File name: {}", Utf8Of{request.file_name});
    return request;
}

void SqlRequest::read_parameters(FILE_PTR in) {
    // The count is a big-endian int32. A count of -1 or of max_sql_parameter_count + 1 throws
    // before any parameter is read. Parameters are appended, so a second call adds to those
    // already held.
    const int32_t count = StreamUtils::read32_be(in);
    if (count < 0 || count > max_sql_parameter_count)
        throw tobrin_exception(fmt::format("Invalid SQL parameter count {:d} from child process (at most {:d})", count,
                                           max_sql_parameter_count));
    for (int32_t i = 0; i < count; ++i) parameters.push_back(StreamUtils::read_unicode_bytes(in));
}

fmx::DataVectUniquePtr SqlRequest::bound_parameters() const {
    fmx::DataVectUniquePtr bound;
    // Each parameter becomes a fresh host value bound as text, in the order it was read. It uses
    // that value's own locale.
    for (const Units& parameter : parameters) {
        fmx::DataUniquePtr value;
        value->SetAsText(*make_text(parameter), value->GetLocale(), fmx::Data::kDTText);
        bound->PushBack(*value);
    }
    return bound;
}

}  // namespace corvane
