#pragma once

#include <vector>

#include "callbacks/CallbackShapes.h"

namespace corvane {

// The part both SQL callbacks share: the statement, the file it runs
// against and its text parameters, in wire order. The separators of the
// text-result form follow the file name and are read by that handler.
struct SqlRequest {
    Units sql;
    Units file_name;
    std::vector<Units> parameters;

    // Reads the statement and the file name.
    static SqlRequest read_head(FILE_PTR in);
    // Reads the parameter count and the parameters; a negative or too large
    // count ends the exchange.
    void read_parameters(FILE_PTR in);
    // The parameters as the host binds them.
    fmx::DataVectUniquePtr bound_parameters() const;
};

}  // namespace corvane
