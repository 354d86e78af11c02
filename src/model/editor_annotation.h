// rs::Annotation, the editor annotation record. It is declared by the platform
// utility layer because the host's editor and the document operations are
// built against the same declaration; the model offers it under its own name.
#ifndef VZ_MODEL_EDITOR_ANNOTATION_H_
#define VZ_MODEL_EDITOR_ANNOTATION_H_

#include "platform/utility/editor_annotation.h"

#endif  // VZ_MODEL_EDITOR_ANNOTATION_H_
