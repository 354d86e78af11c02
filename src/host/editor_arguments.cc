/*
 * Clones the editor commands' arguments through their ordinary constructors, not their copy
 * constructors. A new field that a clone must carry therefore has to be added to the constructor
 * and to the call here.
 */
#include "host/editor_arguments.h"

#include "host/heap_copy.h"

namespace ed {

using wn::detail::NewOrNull;

CAnnotationCommandArgument* CAnnotationCommandArgument::Clone() const {
  return NewOrNull<CAnnotationCommandArgument>(documentPath, annotationId);
}
CAnnotationCommandArgument::~CAnnotationCommandArgument() = default;

// The records are copied whole as they stand at the call, with any content and annotations already
// in them, while editorFlag starts at false.
CAnnotationsCommandArgument* CAnnotationsCommandArgument::Clone() const {
  return NewOrNull<CAnnotationsCommandArgument>(storeFolder, files);
}
CAnnotationsCommandArgument::~CAnnotationsCommandArgument() = default;

CDocumentCommandArgument* CDocumentCommandArgument::Clone() const {
  return NewOrNull<CDocumentCommandArgument>(documentPath);
}
CDocumentCommandArgument::~CDocumentCommandArgument() = default;

CGetCommentsCommandArgument* CGetCommentsCommandArgument::Clone() const {
  return NewOrNull<CGetCommentsCommandArgument>(documentPath);
}
CGetCommentsCommandArgument::~CGetCommentsCommandArgument() = default;

}  // namespace ed
