// Arguments of the "ED." commands that the component sends to the host's
// editor, and the per-document record they carry. The component makes each
// one, sends it with DoCommand and reads back what the editor filled in while
// the context still lives. Each Clone returns a new heap object that the
// caller owns, or null when memory runs out; it carries only what the
// component sent, so the fields the editor fills start afresh.
#ifndef VZ_HOST_EDITOR_ARGUMENTS_H_
#define VZ_HOST_EDITOR_ARGUMENTS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/bus/command_manager.h"
#include "platform/utility/editor_annotation.h"

namespace ed {

// One document's share of a CAnnotationsCommandArgument.
struct FileAnnotations {
  std::wstring documentPath;
  std::wstring content;
  std::vector<rs::Annotation> annotations;
};

// "ED.DeleteAnnotation", "ED.RejectAnnotation", "ED.SelectAnnotation": one
// annotation in one document. Clone copies the path and the id only.
class CAnnotationCommandArgument : public hsk::CCommandArgument {
 public:
  CAnnotationCommandArgument(std::wstring path, std::wstring annotation)
      : documentPath(std::move(path)), annotationId(std::move(annotation)) {}
  CAnnotationCommandArgument* Clone() const override;
  ~CAnnotationCommandArgument() override;

  std::wstring documentPath;  // the editor may replace it with the document's current path
  std::wstring annotationId;
  bool editorFlag = false;  // the editor's own
  std::wstring editorText;  // the editor's own
};

// "ED.AddCommentToAnnotation" (the records carry annotations to show) and
// "ED.GetCommentsInFiles" (records with a path only, which the editor fills).
// Clone copies the folder and the records.
class CAnnotationsCommandArgument : public hsk::CCommandArgument {
 public:
  CAnnotationsCommandArgument(std::wstring folder, std::vector<FileAnnotations> records)
      : storeFolder(std::move(folder)), files(std::move(records)) {}
  CAnnotationsCommandArgument* Clone() const override;
  ~CAnnotationsCommandArgument() override;

  std::wstring storeFolder;  // the component's store folder
  std::vector<FileAnnotations> files;
  bool editorFlag = false;  // the editor's own
};

// "ED.SaveAsHTML": the editor saves the document and fills the output text.
// Clone copies the path only.
class CDocumentCommandArgument : public hsk::CCommandArgument {
 public:
  explicit CDocumentCommandArgument(std::wstring path) : documentPath(std::move(path)) {}
  CDocumentCommandArgument* Clone() const override;
  ~CDocumentCommandArgument() override;

  std::wstring documentPath;  // the editor may replace it with the document's current path
  std::wstring outputText;    // the saved HTML
  bool editorFlag = false;    // the editor's own
};

// "ED.GetCommentsInFile": the editor fills the annotations of the document,
// a text and the flag. Clone copies the path only.
class CGetCommentsCommandArgument : public hsk::CCommandArgument {
 public:
  explicit CGetCommentsCommandArgument(std::wstring path) : documentPath(std::move(path)) {}
  CGetCommentsCommandArgument* Clone() const override;
  ~CGetCommentsCommandArgument() override;

  std::wstring documentPath;
  std::vector<rs::Annotation> annotations;
  std::wstring text;
  bool flag = false;
  std::uint8_t editorByte = 0;  // the editor's own
};

}  // namespace ed

#endif  // VZ_HOST_EDITOR_ARGUMENTS_H_
