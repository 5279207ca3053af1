#include "docwriter/document_builder.h"

#include "platform/error.h"

namespace plq {

struct DocumentBuilder::Model {};

int ColorIndexOf(std::uint32_t) {
  return 0;
}

DocumentBuilder::DocumentBuilder() : model_(std::make_unique<Model>()) {}
DocumentBuilder::~DocumentBuilder() = default;
void DocumentBuilder::SetDefaultFont(const std::string&) {}
void DocumentBuilder::SetProperties(const DocInfo&) {}
void DocumentBuilder::SetPageSetup(const PageMargins&) {}
void DocumentBuilder::MoveToEnd() {}
void DocumentBuilder::NewParagraph(BuiltinStyle) {}
void DocumentBuilder::SetSpacing(double, double) {}
void DocumentBuilder::SelectionFont(const DocFont&) {}
void DocumentBuilder::Centre() {}
void DocumentBuilder::TypeText(std::string_view) {}
void DocumentBuilder::AddParagraph(std::string_view, const DocFont&, double, double, BuiltinStyle) {
}
void DocumentBuilder::AddFigureCaption(std::string_view) {}
void DocumentBuilder::InsertPicture(const DocPicture&) {}
void DocumentBuilder::AddTable(int, int) {}
double DocumentBuilder::TableWidth() const {
  return 0;
}
void DocumentBuilder::SetCellWidth(int, int, double) {}
void DocumentBuilder::CellText(int, int, std::string_view, const DocFont&) {}
void DocumentBuilder::CellPicture(int, int, const DocPicture&) {}
void DocumentBuilder::SetTableGridlines(bool) {}
void DocumentBuilder::SaveAs(const std::string&) const {
  throw Error("not written yet");
}

}  // namespace plq
