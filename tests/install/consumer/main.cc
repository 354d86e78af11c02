// A host's first use of the installed component: create an empty store and
// read it back, with no component running.
#include <vuvuzazedod/component/rs_component.h>
#include <vuvuzazedod/platform/framework/text_convert.h>
#include <vuvuzazedod/store/cache.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::wstring path = fw::FromUtf8(std::string(argv[1]) + "/vuvuzaZedod.json");
  rs::cache::SkeletonFile(path);
  web::json::value items;
  if (!rs::cache::ReadJSONFile(path, rs::cache::Element::ReviewItems, &items)) return 1;
  if (!items.is_array() || items.size() != 0) return 1;
  return RSComponent::Instance() == nullptr ? 0 : 1;
}
