#pragma once
// Serialises a document model as an Office Open XML word-processing package (.docx).
#include <string>

#include "docwriter/document_model.h"

namespace plq {

// The package's bytes. Throws Error.
std::string DocxPackage(const DocumentModel& model);

}  // namespace plq
