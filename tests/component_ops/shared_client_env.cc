// The shared service client lives until the program's static objects are
// destroyed, which is after the HTTP library's own thread pool is gone;
// closing a connection then would touch the freed pool. The connection is
// therefore dropped when the tests end, while the pool still exists.
#include <gtest/gtest.h>

#include "platform/client/client.h"

namespace {

class DropSharedConnection : public ::testing::Environment {
 public:
  void TearDown() override { wn::Client::instance().reset(wn::ClientOptions()); }
};

const ::testing::Environment* const kDropSharedConnection =
    ::testing::AddGlobalTestEnvironment(new DropSharedConnection);

}  // namespace
