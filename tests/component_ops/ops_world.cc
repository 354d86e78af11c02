// The component world of the operations tests: one environment for the whole
// program, set before the first test and restored after the last (which also
// drops the shared client's connection while the HTTP library still exists).
#include "component_ops/ops_fixture.h"

namespace {

::testing::Environment* const g_world = vz_test::ComponentWorld::Install(ops_test::kToken);

}  // namespace
