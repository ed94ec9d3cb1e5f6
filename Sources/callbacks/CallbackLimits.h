#pragma once

#include <cstdint>
#include <limits>

#include "util/StreamUtils.h"

namespace corvane {

// Amounts the child may ask for in one callback; larger or negative ones end
// the exchange.
constexpr int32_t max_text_read_units = StreamUtils::max_unicode_byte_length / 2;
// Parameters of one SQL statement; a larger count cannot be read on.
constexpr int32_t max_sql_parameter_count = 65535;
// Bytes of container data the child may send or ask for in one callback
// (stream data, a file, an appended piece): any count the wire's 32-bit
// lengths carry; negative ones (and longer files) end the exchange. Memory is
// taken as the bytes arrive, never for the count alone.
constexpr int32_t max_container_byte_count = std::numeric_limits<int32_t>::max();

}  // namespace corvane
