// The request-length rules used to cut the byte stream of a serial line into
// RTU frames. The frame and its CRC are in rtu/rtu_frame.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Length of the request frame at the start of |buffer|, judged by its function
// code: > 0 the full length, 0 more bytes are needed to tell, -1 the function
// code has no known length (the frame ends at the next line silence).
int ExpectedRequestLength(const uint8_t* buffer, size_t size);

}  // namespace sim
