// rs::Annotation: one annotation as the host's editor shows it. The editor,
// the document operations and the service client are built against this one
// declaration, so the field order and types are part of the exported layout.
#ifndef VZ_PLATFORM_UTILITY_EDITOR_ANNOTATION_H_
#define VZ_PLATFORM_UTILITY_EDITOR_ANNOTATION_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rs {

struct Annotation {
  std::wstring id;               // the annotation's id on the service
  std::int32_t editorValue = 0;  // the editor's own; 0 in every record the component builds
  std::wstring created;          // creation time in client format
  std::wstring text;
  std::wstring author;  // first name, one blank, last name
  std::vector<std::int32_t> startData;
  std::vector<std::int32_t> endData;
  std::int32_t startOffset = 0;
  std::int32_t endOffset = 0;
  std::wstring editorText1;  // the editor's own; empty in records the component builds
  std::wstring editorText2;  // as editorText1

  Annotation() = default;
  // Value constructor: editorValue is 0 and both editor texts are empty.
  Annotation(std::wstring id_, std::wstring text_, std::wstring created_, std::wstring author_,
             std::vector<std::int32_t> startData_, std::int32_t startOffset_,
             std::vector<std::int32_t> endData_, std::int32_t endOffset_)
      : id(std::move(id_)),
        created(std::move(created_)),
        text(std::move(text_)),
        author(std::move(author_)),
        startData(std::move(startData_)),
        endData(std::move(endData_)),
        startOffset(startOffset_),
        endOffset(endOffset_) {}
  Annotation(const Annotation&) = default;
  Annotation& operator=(const Annotation&) = default;
  Annotation(Annotation&&) noexcept = default;
  Annotation& operator=(Annotation&&) noexcept = default;
  ~Annotation() = default;
};

}  // namespace rs

#endif  // VZ_PLATFORM_UTILITY_EDITOR_ANNOTATION_H_
