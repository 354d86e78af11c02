// The reviewer page's files (HTML, CSS, JavaScript), compiled into the
// service from service/web/ so that an installed service serves them without
// the source tree.
#ifndef VZ_SERVICE_WEB_ASSETS_H_
#define VZ_SERVICE_WEB_ASSETS_H_

#include <cstddef>
#include <string>

namespace vz {
namespace service {

struct WebAsset {
  const char* name;  // file name in service/web/, e.g. "page.js"
  const char* content_type;
  const unsigned char* bytes;
  std::size_t size;
  std::string text() const { return std::string(reinterpret_cast<const char*>(bytes), size); }
};

// The asset of that file name, or null.
const WebAsset* FindWebAsset(const std::string& name);

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_WEB_ASSETS_H_
