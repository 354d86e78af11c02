// The host utility library's path, text, file and date helpers, one header
// per concern; this header gathers them for code written against the host's
// one header.
#ifndef VZ_PLATFORM_UTILITY_PATHS_H_
#define VZ_PLATFORM_UTILITY_PATHS_H_

#include "platform/utility/case_folding.h"  // IWYU pragma: export
#include "platform/utility/date_time.h"     // IWYU pragma: export
#include "platform/utility/file_ops.h"      // IWYU pragma: export
#include "platform/utility/guid_text.h"     // IWYU pragma: export
#include "platform/utility/path_text.h"     // IWYU pragma: export

#endif  // VZ_PLATFORM_UTILITY_PATHS_H_
